#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CEIMContact;
class DBResultSet;

namespace dbrow {

// The comma-separated parts of `joined`, as a room-id list column stores them: a trailing comma
// adds no empty part, and an empty text gives one empty part.
std::vector<std::string> splitAll(const std::string& joined);

// The photo file name of a stored photo path column: its last component, only when that is one
// safe path component (ns::FileManager::isSafePathComponent); nullopt for NULL, for a path that
// ends in "/", ".", ".." or holds control characters. The name is later joined to the photo
// folder, so nothing else may pass.
std::optional<std::string> photoFileName(const DBResultSet& rs);

// Fills the person fields that MU_Contact and MU_unContact rows share: ObjID from UserID, the
// JID "UserID@CompanyID", Account, Name, FOrder, Mobile and Status. Missing text reads as "".
// The photo and the table's own columns are left to the caller.
void readPersonColumns(const DBResultSet& rs, CEIMContact& c);

// Puts a message read from a newest-first page in front of `list`, so the list ends up oldest
// first, and marks whether its time is shown: always for the first row read (the list was
// empty), otherwise when both times are known and it is more than `interval` seconds later than
// the row at the list's end. Msg is a chat message type with MTime() and setDispTime(bool).
template <class Msg>
void prependWithDispTime(std::vector<std::shared_ptr<Msg>>& list, std::shared_ptr<Msg> m, double interval)
{
    bool show = list.empty();
    if (!show) {
        const auto last = list.back()->MTime();
        const auto mine = m->MTime();
        show = mine && last && mine->timeIntervalSince1970() - last->timeIntervalSince1970() > interval;
    }
    m->setDispTime(show);
    list.insert(list.begin(), std::move(m));
}

}  // namespace dbrow
