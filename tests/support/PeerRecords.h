#pragma once

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace kvtest {

// How many of the elements or requests it received each loopback peer keeps for inspection.
// 0 (no limit) unless set: a test reads back everything its peers saw. The sandbox program,
// which runs for hours, sets a limit so that its peers keep only the newer records.
inline std::atomic<std::size_t>& peerRecordLimit()
{
    static std::atomic<std::size_t> limit{0};
    return limit;
}

// Appends `record` to a peer's records; at the limit the older half is dropped first. Returns
// how many records were dropped (callers that keep a record's position shift it by that).
template <class T>
std::size_t keepRecord(std::vector<T>& records, T record)
{
    std::size_t dropped = 0;
    const std::size_t limit = peerRecordLimit().load();
    if (limit > 0 && records.size() >= limit) {
        dropped = records.size() - limit / 2;
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    records.push_back(std::move(record));
    return dropped;
}

}  // namespace kvtest
