/*
 * Helpers that turn columns of a result set's current row into file names, list parts and contact
 * fields.
 */
#include "DatabaseMan/DBRowHelpers.h"

#include <sstream>

#include <cstdint>
#include <string>

#include "DatabaseMan/DBDriver/DBResultSet.h"
#include "EIMObject/CEIMContact.h"
#include "platform/foundation/FileManager.h"

namespace dbrow {

std::optional<std::string> photoFileName(const DBResultSet& rs)
{
    const auto path = rs.stringForColumn("PhotoFilePath");
    if (!path) return std::nullopt;
    const auto slash = path->find_last_of('/');
    // With "a/b/c.jpg" the part after the last slash, "c.jpg", goes on to the check; text without
    // a slash goes whole.
    std::string name = ns::FileManager::safePathComponent(slash == std::string::npos ? *path : path->substr(slash + 1));
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::string> splitAll(const std::string& joined)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(joined);
    while (std::getline(in, part, ',')) parts.push_back(part);
    // getline yields nothing for "", hence the single empty part; "a,,b," gives "a", "" and "b".
    if (parts.empty()) parts.emplace_back();
    return parts;
}

void readPersonColumns(const DBResultSet& rs, CEIMContact& c)
{
    const std::string uid = rs.stringForColumn("UserID").value_or("");
    c.setObjID(uid);
    // With both columns NULL the JID comes out as "@", not empty.
    c.setJID(uid + "@" + rs.stringForColumn("CompanyID").value_or(""));
    c.setAccount(rs.stringForColumn("Account").value_or(""));
    c.setName(rs.stringForColumn("Name").value_or(""));
    c.setFOrder(rs.intForColumn("FOrder"));
    c.setMobile(rs.stringForColumn("Mobile").value_or(""));
    c.setStatus(static_cast<std::int16_t>(rs.intForColumn("Status")));
}

}  // namespace dbrow
