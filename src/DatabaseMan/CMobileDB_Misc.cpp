// Web-app channel shortcuts (MU_ShortcutChannel), location fixes of chat messages
// (MU_UserLocation) and the room administrator's JID.
#include <fmt/format.h>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMUserLocation.h"

namespace {

// Stores and reads rows of the user database through the inTransaction and inDatabase wrappers:
// writes use the first, reads the second. Each method first turns away missing arguments, then
// hands the wrapper a lambda that binds values to the placeholders of one of the statements below,
// strictly by position. The bool a caller gets is the wrapper's, since the results of the single
// updates are dropped. The last method touches no database and only cuts up a room ID string.
constexpr std::string_view kShortcutReplace =
    "replace into MU_ShortcutChannel(CompanyID, ChannelID, JID, FOrder) values(?, ?, ?, ?)";
// Placeholder order differs between these statements: here the channel comes before the JID, in
// kShortcutDelete the JID comes first. The argument lists must follow suit.
constexpr std::string_view kShortcutOrder = "update MU_ShortcutChannel set FOrder = ? where ChannelID = ? and JID = ?";
constexpr std::string_view kShortcutDelete = "delete from MU_ShortcutChannel where JID = ? and ChannelID = ?";
constexpr std::string_view kShortcutDeleteAll = "delete from MU_ShortcutChannel where JID = ?";
constexpr std::string_view kShortcutSelect = "select * from MU_ShortcutChannel where JID = ?";
// Passed as a channel ID to the delete method, this stands for every shortcut of the JID.
constexpr std::int32_t kAllChannels = -1;

// The 28 columns must stay in step with the 28 values bound in the insert method; a column added
// here needs its value at the same position there.
constexpr std::string_view kLocationInsert =
    "insert into MU_UserLocation(uid, cid, businessType, businessRecordID, locationType, longitude, latitude, "
    "altitude, horizontalAccuracy, verticalAccuracy, speed, direction, timestamp, locationProvider, countryCode, "
    "provinceCode, cityCode, districtCode, telAreaCode, country, province, city, district, street, postalCode, "
    "text, mapThumbnailsFileName, mapURL) values(?, ?, ?, ?, ?,?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?)";
// The business type is part of the match, so rows of another type that carry the same record ID
// keep it.
constexpr std::string_view kLocationMove =
    "update MU_UserLocation set businessRecordID = ? where businessRecordID = ? and businessType = ?";
constexpr std::string_view kLocationSelect =
    "select * from MU_UserLocation where businessType = ? and businessRecordID = ? limit 1";
constexpr std::string_view kLocationClear = "delete from MU_UserLocation";

}  // namespace

// ---- shortcuts ------------------------------------------------------------------------------

bool CMobileDB::MU_ShortcutChannel_ReplaceData(const T_MU_ShortcutChannel* shortcut)
{
    if (shortcut == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kShortcutReplace, {shortcut->companyID, shortcut->channelID, shortcut->JID, shortcut->fOrder});
    });
}

bool CMobileDB::MU_ShortcutChannel_UpdateFOrderwithChannelIDwithJID(std::int32_t order, std::int32_t channelID,
                                                                    const std::optional<std::string>& jid)
{
    if (!jid) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kShortcutOrder, {order, channelID, jid}); });
}

// Channel 7 removes one channel's shortcut for the JID; channel -1 removes all of that JID's
// shortcuts. Other JIDs are untouched in both cases.
bool CMobileDB::MU_ShortcutChannel_DeleteWithChannelIDwithJID(std::int32_t channelID,
                                                              const std::optional<std::string>& jid)
{
    if (!jid) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        if (channelID == kAllChannels)
            (void)w.update(kShortcutDeleteAll, {jid});
        else
            (void)w.update(kShortcutDelete, {jid, channelID});
    });
}

// Rows are appended, so whatever the list already holds stays in front. The select has no "order
// by": a caller that needs the display order must sort by fOrder.
bool CMobileDB::MU_ShortcutChannel_QueryDatawithJID(std::vector<T_MU_ShortcutChannel>* list,
                                                    const std::optional<std::string>& jid)
{
    if (list == nullptr || !jid) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kShortcutSelect, {jid});
        while (rs.next()) {
            T_MU_ShortcutChannel s;
            s.channelID = rs.intForColumn("ChannelID");
            s.fOrder = rs.intForColumn("FOrder");
            s.companyID = rs.stringForColumn("CompanyID");
            s.JID = rs.stringForColumn("JID");
            list->push_back(std::move(s));
        }
    });
}

// ---- location fixes -------------------------------------------------------------------------

bool CMobileDB::MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
    const CEIMUserLocation* l, const std::optional<std::string>& uid, const std::optional<std::string>& cid,
    std::int32_t businessType, const std::optional<std::string>& businessRecordID)
{
    if (l == nullptr || !uid || !cid || !businessRecordID) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kLocationInsert,
                       {uid, cid, businessType, businessRecordID, l->locationType(), l->longitude(), l->latitude(),
                        l->altitude(), l->horizontalAccuracy(), l->verticalAccuracy(), l->speed(), l->direction(),
                        LocalDateToUTC(l->timestamp()), l->locationProvider(), l->countryCode(), l->provinceCode(),
                        l->cityCode(), l->districtCode(), l->telAreaCode(), l->country(), l->province(), l->city(),
                        l->district(), l->street(), l->postalCode(), l->text(), nullptr, nullptr});
    });
}

// Moves a stored fix from one record ID to another, leaving all its other columns as they were.
bool CMobileDB::MU_UserLocation_UpdateBusinessRecordIDwithOldBusinessRecordIDwithBusinessType(
    const std::optional<std::string>& recordID, const std::optional<std::string>& oldRecordID, std::int32_t businessType)
{
    if (!recordID || !oldRecordID) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kLocationMove, {recordID, oldRecordID, businessType}); });
}

// Returns nullptr when the ID is missing, when no row matches or when the read fails; the
// wrapper's result is dropped, so a caller cannot tell these apart.
std::shared_ptr<CEIMUserLocation> CMobileDB::MU_UserLocation_QueryDatawithBusinessRecordID(
    std::int32_t businessType, const std::optional<std::string>& businessRecordID)
{
    if (!businessRecordID) return nullptr;
    std::shared_ptr<CEIMUserLocation> l;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kLocationSelect, {businessType, businessRecordID});
        // Leaves only the lambda. The object is created after this test, so the pointer stays null
        // when there is no row.
        if (!rs.next()) return;
        l = std::make_shared<CEIMUserLocation>();
        // Turns a column without a value into an empty string, for the setters below that are
        // given plain text. The location provider bypasses it and keeps the difference between
        // absent and empty.
        const auto text = [&](std::string_view column) { return rs.stringForColumn(column).value_or(""); };
        l->setlocationType(rs.intForColumn("locationType"));
        l->setlongitude(rs.doubleForColumn("longitude"));
        l->setlatitude(rs.doubleForColumn("latitude"));
        l->setaltitude(rs.doubleForColumn("altitude"));
        l->sethorizontalAccuracy(rs.doubleForColumn("horizontalAccuracy"));
        l->setverticalAccuracy(rs.doubleForColumn("verticalAccuracy"));
        l->setspeed(rs.doubleForColumn("speed"));
        l->setdirection(rs.doubleForColumn("direction"));
        // Undoes the LocalDateToUTC of the insert; changing one conversion without the other would
        // shift times read back.
        l->settimestamp(UTCToLocalDate(rs.stringForColumn("timestamp")));
        l->setlocationProvider(rs.stringForColumn("locationProvider"));
        l->setcountryCode(text("countryCode"));
        l->setprovinceCode(text("provinceCode"));
        l->setcityCode(text("cityCode"));
        l->setdistrictCode(text("districtCode"));
        l->settelAreaCode(text("telAreaCode"));
        l->setcountry(text("country"));
        l->setprovince(text("province"));
        l->setcity(text("city"));
        l->setdistrict(text("district"));
        l->setstreet(text("street"));
        l->setpostalCode(text("postalCode"));
        l->settext(text("text"));
    });
    return l;
}

bool CMobileDB::MU_UserLocation_ClearData()
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kLocationClear); });
}

// ---- room administrator ---------------------------------------------------------------------

std::optional<std::string> CMobileDB::extractAdminJIDFromRoomID(const std::optional<std::string>& roomID)
{
    if (!roomID) return std::nullopt;
    const auto dot = roomID->find('.');
    const auto at = roomID->find('@');
    const auto underscore = roomID->rfind('_');
    if (dot == std::string::npos || at == std::string::npos || underscore == std::string::npos) return std::nullopt;
    // Without this test the unsigned length at - underscore - 1 would wrap to a huge number and
    // substr would run to the end of the string.
    if (underscore > at) return std::nullopt;  // no user id stands between the last "_" and the first "@"
    return fmt::format("{}@{}", roomID->substr(underscore + 1, at - underscore - 1), roomID->substr(dot + 1));
}
