#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"

// Small readers shared by the store's handlers of engine answers. Header-only and internal to
// the store's own source files.
namespace coredata {

// The net center's record of the event a notification carries; null for anything else.
inline std::shared_ptr<NetCenterData> answerOf(const ns::Notification& notification)
{
    return std::dynamic_pointer_cast<NetCenterData>(notification.object);
}

// True when the answer reports success (status and error code both 0).
inline bool succeeded(const NetCenterData& data) { return data.out_status() == 0 && data.out_errorcode() == 0; }

// The answer's result record as T; null when it holds none or another kind.
template <class T>
std::shared_ptr<T> resultOf(const NetCenterData& data)
{
    return std::dynamic_pointer_cast<T>(data.out_pParam());
}

// The text of the request's own argument when it was a plain text (a group id, a file path,
// an action name); empty otherwise.
inline std::string requestTextOf(const NetCenterData& data)
{
    const auto record = std::dynamic_pointer_cast<EIM_StringRecord>(data.in_pParam());
    return record ? record->Text() : std::string();
}

// The first element of a list of shared units whose ObjID is `id`; null when none is.
template <class List>
typename List::value_type findByObjID(const List& list, const std::string& id)
{
    for (const auto& unit : list) {
        if (unit && unit->ObjID() == id) return unit;
    }
    return nullptr;
}

// The non-empty parts of a comma-separated id list, in order.
inline std::vector<std::string> splitIds(std::string_view joined)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const std::size_t comma = std::min(joined.find(',', start), joined.size());
        if (comma > start) parts.emplace_back(joined.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// The ids joined by ",".
inline std::string joinIds(const std::vector<std::string>& ids)
{
    std::string joined;
    for (const auto& id : ids) {
        if (!joined.empty()) joined += ',';
        joined += id;
    }
    return joined;
}

}  // namespace coredata
