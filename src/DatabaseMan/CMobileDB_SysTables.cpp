// System-file tables: device configuration (MS_Config) and the login history (MS_LoginInfo with
// the control-server answers of each login name, MS_ControlResponseInfo).
#include <fmt/format.h>

#include <charconv>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MS_Records.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"

namespace {

constexpr std::string_view kConfigSelectAll = "select * from MS_Config";
constexpr std::string_view kConfigSelectByID = "select ConfigValue from MS_Config where ConfigID=?";
// Replace inserts a new row, or removes one that clashes on a unique key first, so one statement
// serves both the first store and a later change.
constexpr std::string_view kConfigReplace = "replace into MS_Config(ConfigID, ConfigValue) values(?, ?)";

// Replace writes a whole row. Every column that should survive must be in this list, and the nine
// values follow its order.
constexpr std::string_view kLoginReplace =
    "replace into MS_LoginInfo(LoginName,Pswd,Account,JID, Name, OptionValue, UserPhotoFilePath, LastTime, "
    "SecurityCode) values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kControlReplace =
    "replace into MS_ControlResponseInfo(LoginName,InfoID,InfoValue) values(? , ?, ?)";
// Changes four columns of an existing row and leaves Account, JID, Name and the photo path alone.
// Unlike the replace above, it adds nothing when the login name is unknown.
constexpr std::string_view kLoginUpdate =
    "update MS_LoginInfo set Pswd = ?, OptionValue = ?, LastTime = ?, SecurityCode = ? where LoginName = ?";
constexpr std::string_view kLoginDelete = "delete from MS_LoginInfo where LoginName=?";
constexpr std::string_view kControlDelete = "delete from MS_ControlResponseInfo where LoginName=?";
// MS_LoginInfo_QueryData keeps this order, so the login with the latest LastTime comes first in
// its list.
constexpr std::string_view kLoginSelectAll = "select * from MS_LoginInfo Order by LastTime desc";
constexpr std::string_view kControlSelect = "select * from MS_ControlResponseInfo where LoginName=?";
constexpr std::string_view kOptionSelectByJID = "select OptionValue from MS_LoginInfo where JID = ?";
constexpr std::string_view kOptionUpdateByJID = "update MS_LoginInfo set OptionValue = ? where JID = ?";
constexpr std::string_view kAccountUpdateByJID = "update MS_LoginInfo set Account = ? where JID = ?";
constexpr std::string_view kNameUpdateByJID = "update MS_LoginInfo set Name = ? where JID = ?";
constexpr std::string_view kPhotoUpdateByJID = "update MS_LoginInfo set UserPhotoFilePath = ? where JID = ?";
// LastTime is written along with the bits, so this update also moves the login towards the front
// of the history. The update by JID leaves LastTime as it is.
constexpr std::string_view kOptionUpdateByName =
    "update MS_LoginInfo set OptionValue = ?, LastTime = ? where LoginName = ?";
constexpr std::string_view kSecurityUpdateByName = "update MS_LoginInfo set SecurityCode = ? where LoginName = ?";

// OptionValue bits.
constexpr std::uint32_t kOptSavePswd = 1;
// Each flag is its own power of two, so they combine without overlap: all three set give 1 + 2 + 4
// = 7.
constexpr std::uint32_t kOptLastLoginOK = 2;
// optionBits does not produce this flag. It comes from updateOptionRow, or from a caller passing
// ready-made bits to the update by JID.
constexpr std::uint32_t kOptAutoLogin = 4;

// Control-server answer ids (MS_ControlResponseInfo.InfoID).
enum ControlInfo : std::int32_t { kInfoHttp = 1, kInfoTcp = 2, kInfoMgtWap = 3, kInfoMgtWeb = 4, kInfoHttps = 5 };

// Derives the two flags that the login object itself holds. A saved password with login result 1
// gives 1 | 2 = 3; a saved password with any other result gives 1.
std::uint32_t optionBits(const CEIMLoginInfo& info)
{
    std::uint32_t bits = 0;
    if (info.SavePswd()) bits |= kOptSavePswd;
    if (info.LastLoginResult() == 1) bits |= kOptLastLoginOK;
    return bits;
}

// The stored password: the hash when the user saves it, else empty text (never the hash).
std::string storedPassword(const CEIMLoginInfo& info) { return info.SavePswd() ? info.Pswd_Hash() : std::string(); }


// Reads the leading digits and ignores what follows, so "8080abc" gives 8080. Empty text, text
// that starts with a non-digit such as a space, and a number too large for 32 bits give nullopt. A
// leading minus sign is accepted by from_chars.
std::optional<std::int32_t> parsePort(std::string_view text)
{
    std::int32_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc()) return std::nullopt;
    (void)end;
    return port;
}

// "host:port" split at the first ":"; nullopt without one. A port that does not read as a
// number counts as 0.
std::optional<std::pair<std::string, std::int32_t>> splitHostPort(const std::string& value)
{
    // The first colon decides. "a:80:90" gives host "a", and the port text "80:90" reads as 80
    // because parsing stops at the second colon.
    const auto colon = value.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::pair{value.substr(0, colon), parsePort(std::string_view(value).substr(colon + 1)).value_or(0)};
}

// Puts one stored answer into the login object and is the reading side of insertLoginRows. An
// unknown id is ignored, and an HTTP or TCP value without a colon leaves the host and port already
// in the object unchanged.
void applyControlAnswer(CEIMLoginInfo& info, std::int32_t id, const std::string& value)
{
    switch (id) {
    case kInfoHttp:
        if (auto hp = splitHostPort(value)) {
            info.setHttp_ServerHost(hp->first);
            info.setHttp_ServerPort(hp->second);
        }
        break;
    case kInfoTcp:
        if (auto hp = splitHostPort(value)) {
            info.setTcp_ServerHost(hp->first);
            info.setTcp_ServerPort(hp->second);
        }
        break;
    // The two management addresses are kept as whole text, with no split into host and port.
    case kInfoMgtWap: info.setMgtWapAddress(value); break;
    case kInfoMgtWeb: info.setMgtWebAddress(value); break;
    case kInfoHttps: {
        // Read as the address "https://<value>": host, and the port when one is given.
        std::string_view rest = value;
        // Everything from the first slash on is cut before the colon search, so a colon inside a
        // path cannot be taken for the port separator. "host:8443/a:b" becomes "host:8443".
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
        const auto colon = rest.rfind(':');
        // Without a colon the position is npos, which substr takes as "to the end", so the whole
        // text becomes the host.
        info.setHttps_ServerHost(std::string(rest.substr(0, colon)));
        // Port 0 stands for no port given as well as for one that cannot be read. Unlike the HTTP
        // and TCP cases, host and port are set here even when there is no colon.
        info.setHttps_ServerPort(colon == std::string_view::npos ? 0 : parsePort(rest.substr(colon + 1)).value_or(0));
        break;
    }
    default: break;
    }
}

}  // namespace

// ---- MS_Config ------------------------------------------------------------------------------

bool CMobileDB::MS_Config_QueryData(std::vector<T_MS_Config>* list)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::System, [&](DBWork& w) {
        // Rows are added behind what the list already holds. The value is passed on as read,
        // without the empty-text default that login rows get.
        DBResultSet rs = w.query(kConfigSelectAll);
        while (rs.next()) list->push_back(T_MS_Config{rs.intForColumn("ConfigID"), rs.stringForColumn("ConfigValue")});
    });
}

std::optional<std::string> CMobileDB::MS_Config_QueryDataByID(std::int32_t configID)
{
    // Stays empty when the id has no row or the read fails.
    std::optional<std::string> value;
    (void)inDatabase(DBFile::System, [&](DBWork& w) {
        DBResultSet rs = w.query(kConfigSelectByID, {configID});
        if (rs.next()) value = rs.stringForColumnIndex(0);
    });
    return value;
}

bool CMobileDB::MS_Config_UpdateData(const T_MS_Config& config)
{
    return inTransaction(DBFile::System, [&](DBWork& w) { (void)MS_Config_InsertDataPrivatewith(config, w); });
}

// Needs a DBWork from the caller and returns the result of the statement itself.
// MS_Config_UpdateData drops that result and reports its transaction instead.
bool CMobileDB::MS_Config_InsertDataPrivatewith(const T_MS_Config& config, DBWork& work)
{
    return work.update(kConfigReplace, {config.configid, config.strval});
}

// ---- MS_LoginInfo -----------------------------------------------------------------------------

namespace {

// The login's row and its control-server answers.
void insertLoginRows(const CEIMLoginInfo& info, DBWork& w)
{
    // The login name ties the two tables together: the login row and all five answers are stored
    // under it.
    const std::string& name = info.LoginName();
    (void)w.update(kLoginReplace, {name, storedPassword(info), info.Account(), info.JID(), info.Name(),
                                   optionBits(info), info.UserPhotoFilePath(), DBStoredTextOfNow(), info.securityCode()});
    // All five answers are written even when the object has no servers. An empty host with port 0
    // is stored as ":0", which applyControlAnswer reads back as an empty host and port 0. The ids
    // must match the cases there.
    const std::pair<std::int32_t, std::string> answers[] = {
        {kInfoHttp, fmt::format("{}:{}", info.Http_ServerHost(), info.Http_ServerPort())},
        {kInfoTcp, fmt::format("{}:{}", info.Tcp_ServerHost(), info.Tcp_ServerPort())},
        {kInfoMgtWap, info.MgtWapAddress()},
        {kInfoMgtWeb, info.MgtWebAddress()},
        {kInfoHttps, fmt::format("{}:{}", info.Https_ServerHost(), info.Https_ServerPort())},
    };
    for (const auto& [id, value] : answers) (void)w.update(kControlReplace, {name, id, value});
}

// Rebuilds OptionValue from the object and the argument instead of adding to the stored bits. With
// a saved password, login result 1 and autoLogin true it writes 3 | 4 = 7; with autoLogin false it
// writes 3, which clears a stored auto-login flag.
void updateOptionRow(const CEIMLoginInfo& info, bool autoLogin, DBWork& w)
{
    const std::uint32_t bits = optionBits(info) | (autoLogin ? kOptAutoLogin : 0);
    (void)w.update(kOptionUpdateByName, {bits, DBStoredTextOfNow(), info.LoginName()});
}

}  // namespace

bool CMobileDB::MS_LoginInfo_InsertData(const CEIMLoginInfo* info)
{
    if (info == nullptr) return false;
    // The login row and its five answers go through one transaction.
    return inTransaction(DBFile::System, [&](DBWork& w) { insertLoginRows(*info, w); });
}

bool CMobileDB::MS_LoginInfo_InsertDataAndOptionValue(const CEIMLoginInfo* info, bool autoLogin)
{
    if (info == nullptr) return false;
    return inTransaction(DBFile::System, [&](DBWork& w) {
        // The rows must be written first. updateOptionRow only changes an existing row, and the
        // insert writes OptionValue without the auto-login flag, so the opposite order would lose
        // that flag.
        insertLoginRows(*info, w);
        updateOptionRow(*info, autoLogin, w);
    });
}

// Stores the password by the same rule as the insert (the hash only when saved): the typed
// password is never written to the file.
bool CMobileDB::MS_LoginInfo_UpdateData(const CEIMLoginInfo* info)
{
    if (info == nullptr) return false;
    // Only the login row is touched; the stored control-server answers stay as they are.
    // OptionValue is rebuilt by optionBits, so it is written without the auto-login flag.
    return inTransaction(DBFile::System, [&](DBWork& w) {
        (void)w.update(kLoginUpdate,
                       {storedPassword(*info), optionBits(*info), DBStoredTextOfNow(), info->securityCode(), info->LoginName()});
    });
}

bool CMobileDB::MS_LoginInfo_DeleteData(const std::optional<std::string>& loginName)
{
    if (!loginName) return false;
    // The answers are found by login name alone, so both tables are cleared together; otherwise
    // answers would remain for a login that is gone.
    return inTransaction(DBFile::System, [&](DBWork& w) {
        (void)w.update(kLoginDelete, {loginName});
        (void)w.update(kControlDelete, {loginName});
    });
}

bool CMobileDB::MS_LoginInfo_QueryData(std::vector<std::shared_ptr<CEIMLoginInfo>>* list)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::System, [&](DBWork& w) {
        // Logins are collected here first and reach the caller's list only in the second loop,
        // once their answers have been applied.
        std::vector<std::shared_ptr<CEIMLoginInfo>> found;
        {
            // The enclosing block ends this result set before the queries for each login start on
            // the same DBWork.
            DBResultSet rs = w.query(kLoginSelectAll);
            while (rs.next()) {
                auto info = std::make_shared<CEIMLoginInfo>();
                const auto bits = static_cast<std::uint32_t>(rs.longForColumn("OptionValue"));
                info->setLoginName(rs.stringForColumn("LoginName").value_or(""));
                // This is whatever storedPassword wrote: the hash, or empty text when the user did
                // not save the password.
                info->setPswd_Hash(rs.stringForColumn("Pswd").value_or(""));
                info->setAccount(rs.stringForColumn("Account").value_or(""));
                info->setJID(rs.stringForColumn("JID").value_or(""));
                info->setName(rs.stringForColumn("Name").value_or(""));
                info->setsecurityCode(rs.stringForColumn("SecurityCode").value_or(""));
                info->setSavePswd((bits & kOptSavePswd) != 0);
                // One bit cannot hold every result. A set bit reads back as 1 and a clear one as
                // 2, so a login stored with result 0 returns as 2.
                info->setLastLoginResult((bits & kOptLastLoginOK) != 0 ? 1 : 2);
                info->setUserPhotoFilePath(rs.stringForColumn("UserPhotoFilePath").value_or(""));
                info->setLastTime(UTCToLocalDate(rs.stringForColumn("LastTime")));
                found.push_back(std::move(info));
            }
        }
        for (auto& info : found) {
            DBResultSet rs = w.query(kControlSelect, {info->LoginName()});
            while (rs.next()) {
                // Columns are read by position: 1 is the answer id and 2 its value. A change to
                // the column order of MS_ControlResponseInfo would break this, since the query
                // selects every column.
                const auto value = rs.stringForColumnIndex(2);
                // A null value is skipped, so the object keeps what it had for that answer.
                if (value) applyControlAnswer(*info, rs.intForColumnIndex(1), *value);
            }
            list->push_back(std::move(info));
        }
    });
}

std::uint32_t CMobileDB::MS_LoginInfo_QueryOptionValueForJID(const std::optional<std::string>& jid)
{
    // 0 is returned when no login has this JID or the read fails, the same as a row with no flags
    // set. The bits are returned raw and include the auto-login flag, which MS_LoginInfo_QueryData
    // does not put in its objects.
    std::uint32_t bits = 0;
    (void)inDatabase(DBFile::System, [&](DBWork& w) {
        DBResultSet rs = w.query(kOptionSelectByJID, {jid});
        if (rs.next()) bits = static_cast<std::uint32_t>(rs.longForColumnIndex(0));
    });
    return bits;
}

// Overwrites the bits exactly as given, so a caller changing one flag must first read the others
// with MS_LoginInfo_QueryOptionValueForJID and keep them.
bool CMobileDB::MS_LoginInfo_UpdateForJIDoptionValue(const std::optional<std::string>& jid, std::uint32_t optionValue)
{
    if (!jid) return false;
    return inTransaction(DBFile::System, [&](DBWork& w) { (void)w.update(kOptionUpdateByJID, {optionValue, jid}); });
}

bool CMobileDB::MS_LoginInfo_UpdateAccountforJID(const std::optional<std::string>& account,
                                                 const std::optional<std::string>& jid)
{
    // Only the JID is required. An absent account is still handed to the update, unlike the name
    // and photo path below, where an absent value stops the write.
    if (!jid) return false;
    return inTransaction(DBFile::System, [&](DBWork& w) { (void)w.update(kAccountUpdateByJID, {account, jid}); });
}

bool CMobileDB::MS_LoginInfo_UpdateNamewithJID(const std::optional<std::string>& name,
                                               const std::optional<std::string>& jid)
{
    // An absent name leaves the stored one untouched; an empty but present name is written.
    if (!name || !jid) return false;
    return inTransaction(DBFile::System, [&](DBWork& w) { (void)w.update(kNameUpdateByJID, {name, jid}); });
}

bool CMobileDB::MS_LoginInfo_UpdatePhotoFilePathwithJID(const std::optional<std::string>& path,
                                                        const std::optional<std::string>& jid)
{
    // As with the name, an absent path writes nothing, while empty text replaces the stored path.
    if (!path || !jid) return false;
    return inTransaction(DBFile::System, [&](DBWork& w) { (void)w.update(kPhotoUpdateByJID, {path, jid}); });
}

bool CMobileDB::MS_LoginInfo_UpdateNameAndPhotoFilePathwithJID(const std::optional<std::string>& name,
                                                               const std::optional<std::string>& path,
                                                               const std::optional<std::string>& jid)
{
    // All three values must be present. With one of them missing neither column changes, so a
    // caller with only a name or only a path needs the single-column method.
    if (!name || !path || !jid) return false;
    // One transaction holds both updates, so name and photo path are written together.
    return inTransaction(DBFile::System, [&](DBWork& w) {
        (void)w.update(kNameUpdateByJID, {name, jid});
        (void)w.update(kPhotoUpdateByJID, {path, jid});
    });
}

bool CMobileDB::MS_LoginInfo_UpdateOptionValueatConnectES(const CEIMLoginInfo* info, bool autoLogin)
{
    if (info == nullptr) return false;
    // The row must already exist under this login name, because only an update is run. It also
    // sets LastTime to now.
    return inTransaction(DBFile::System, [&](DBWork& w) { updateOptionRow(*info, autoLogin, w); });
}

bool CMobileDB::MS_LoginInfo_UpdateSecurityCodeforLoginName(const std::optional<std::string>& code,
                                                            const std::optional<std::string>& loginName)
{
    // Only the login name is required, and an absent code is passed on to the update. LastTime
    // does not change, so the order of the history stays the same.
    if (!loginName) return false;
    return inTransaction(DBFile::System, [&](DBWork& w) { (void)w.update(kSecurityUpdateByName, {code, loginName}); });
}
