/*
 * Holds the layout of the system and user databases as lists of data and turns it into SQL text.
 * The lookups hand out views of these static lists by file; the create functions render single
 * entries, and createStatements and createStatementsForTable gather them in an order SQLite can
 * run, a table before the indexes and triggers on it. No database is opened here. Triggers in the
 * user file copy message rows into MU_MsgIndex, so a renamed message column has to be followed
 * through the table list, the trigger bodies and the indexes.
 */
#include "DatabaseMan/DBSchema.h"

#include <fmt/format.h>

namespace {

using Cols = std::vector<DBColumnDef>;

// ---- system database --------------------------------------------------------------------

const std::vector<DBTableDef>& systemTables()
{
    // The list is built on the first call, with an initialisation that C++ makes thread-safe.
    // SQLite lets NULL into a key column unless the column says not null, hence that declaration
    // on every column named in a key here. The exact word integer matters too: MS_Face has the
    // single key column FaceID declared integer, which makes it the row's rowid and refuses a
    // value that is no integer, while ConfigID of MS_Config is declared int and gets a separate
    // key index.
    static const std::vector<DBTableDef> kTables = {
        {"MS_LoginInfo",
         Cols{{"LoginName", "varchar(100) not null"}, {"Pswd", "varchar(50) not null"},
              {"Account", "varchar(50) null"}, {"JID", "varchar(100) not null"},
              {"OptionValue", "integer null default 0"}, {"Status", "tinyint null default 1"},
              {"Status_Udef", "varchar(255) null"}, {"LastTime", "datetime null"},
              {"SecurityCode", "varchar(50) null"}, {"Name", "text null"}, {"UserPhotoFilePath", "text null"}},
         "PK_MS_LOGININFO", {"LoginName"}},
        {"MS_ControlResponseInfo",
         Cols{{"LoginName", "varchar(100) not null"}, {"InfoID", "integer not null"}, {"InfoValue", "varchar(150) null"}},
         "PK_MS_CONTROLRESPONSEINFO", {"LoginName", "InfoID"}},
        {"MS_WapChannelPresetImg",
         Cols{{"ChannelID", "varchar(100) not null"}, {"ImgIndex", "integer not null"}, {"ImgFile", "varchar(100) null"}},
         "PK_MS_WAPCHANNELPRESETIMG", {"ChannelID", "ImgIndex"}},
        {"MS_Config", Cols{{"ConfigID", "int not null"}, {"ConfigValue", "varchar(150) null"}}, "PK_MS_CONFIG", {"ConfigID"}},
        {"MS_ChannelImg",
         Cols{{"ChannelID", "varchar(100) not null"}, {"ImgIndex", "integer not null"}, {"ImgFile", "varchar(100) null"},
              {"ImgFileSize", "long null"}, {"TmpImgFile", "varchar(100) null"}, {"TransLength", "long null"}},
         "PK_MS_WAPCHANNELIMG", {"ChannelID", "ImgIndex"}},
        {"MS_Face",
         Cols{{"FaceID", "integer not null"}, {"Text", "varchar(50) null"}, {"FileName", "varchar(200) null"},
              {"FileSize", "integer null"}, {"FOrder", "integer null"}},
         "PK_MS_FACE", {"FaceID"}},
        {"MS_Channel",
         Cols{{"ChannelID", "varchar(100) not null"}, {"ChannelType", "smallint null"}, {"Auth", "varchar(20) null"},
              {"Name", "varchar(100) null"}, {"URL", "varchar(255) null"}, {"ImgVer", "varchar(100) null"},
              {"FOrder", "integer null"}},
         "PK_MS_WAPCHANNEL", {"ChannelID"}},
        {"MS_FaceLanguage",
         Cols{{"LanguageID", "integer not null default 1"}, {"FaceID", "integer not null"}, {"FaceName", "varchar(200) null"}},
         "PK_MS_FACELANGUAGE", {"LanguageID", "FaceID"}},
        {"MS_ShortcutChannel",
         Cols{{"ChannelID", "varchar(100) not null"}, {"JID", "varchar(100) not null"}, {"FOrder", "integer null"}},
         "PK_MS_SHORTCUTCHANNEL", {"ChannelID", "JID"}},
    };
    // A reference to the static list, not a copy: the spans from tables() and the pointer from
    // table() point into it. It has to stay constant, because adding an entry at run time could
    // move the elements under them.
    return kTables;
}

// ---- user database ----------------------------------------------------------------------

// The management-notice tables share a head and a tail around their own columns.
DBTableDef cmnTable(std::string_view name, std::string_view keyName, Cols own, bool grouped = true,
                    Cols tail = {{"Url", "text null"}, {"Msg", "text null"}, {"MTime", "datetime null"}})
{
    // The four columns that open every notice table. Mid is also the key set at the end, so one
    // table holds a given notice id at most once, and a second plain insert of the same id fails.
    Cols cols{{"Mid", "varchar(100) not null"}, {"FromJID", "varchar(100) null"}, {"FromName", "varchar(100) null"},
              {"Stamp", "datetime null"}};
    // MU_CMN_MgtForward passes false and has neither group column. Its Status is therefore the
    // fifth column, where the other notice tables have it as the seventh. A statement meant for
    // all notice tables can neither name GroupID or GroupType nor take Status by position.
    if (grouped) {
        cols.push_back({"GroupID", "varchar(100) null"});
        cols.push_back({"GroupType", "integer null default -1"});
    }
    cols.push_back({"Status", "tinyint null default 0"});
    // The own columns sit between Status and the tail. MU_CMN_Affair comes to 4 + 2 + 1 + 5 + 3 =
    // 15 columns, and the ungrouped MU_CMN_MgtForward to 4 + 1 + 4 + 3 = 12. An own column must
    // not repeat a name of the head or tail, since SQLite refuses a table with two columns of one
    // name.
    cols.insert(cols.end(), own.begin(), own.end());
    // MU_CMN_Memo replaces the default tail to put Comment between Msg and MTime, so MTime is
    // still the last column of each notice table.
    cols.insert(cols.end(), tail.begin(), tail.end());
    // The key name is passed in and not built from the table name, because the two do not follow
    // one pattern: MU_CMN_MgtForward has the key PK_MU_MGTFORWARD, without the CMN part.
    return DBTableDef{name, std::move(cols), keyName, {"Mid"}};
}

// Tables come in two main forms. Those with an id from outside name their key apart from the
// columns. The record tables declare RecordID as integer primary key in the column itself and
// leave the key name and key list empty; SQLite then picks the id when NULL is inserted. Without
// autoincrement the highest id can be given out again after its row is deleted, so an index entry
// left behind could come to describe a new message. The delete triggers prevent that. MU_MUCMember
// has no key and relies on its unique index.
const std::vector<DBTableDef>& userTables()
{
    // SQLite uses a declared type to choose a conversion, not to enforce it: varchar(100) does not
    // cap the length. MsgRecordID shows the effect. It is varchar in MU_RecentMsg, so the number
    // 42 is stored there as the text '42', but integer in MU_MsgIndex, where it stays a number
    // like the RecordID it is compared with. A datetime column converts text that looks like a
    // number and leaves a written-out date as text.
    static const std::vector<DBTableDef> kTables = {
        // directory
        {"MU_Company",
         Cols{{"CompanyID", "varchar(100) not null"}, {"Code", "varchar(100) not null"}, {"UserCount", "integer not null"},
              {"FOrder", "integer null"}, {"OrgVersion", "varchar(100) null"}, {"FullName", "varchar(255) null"},
              {"ShortName", "varchar(255) null"}, {"Addr_Street", "varchar(255) null"},
              {"Addr_Locality", "varchar(255) null"}, {"Addr_Region", "varchar(255) null"},
              {"Addr_PCode", "varchar(50) null"}, {"Addr_Ctry", "varchar(255) null"}, {"TelVoice", "varchar(255) null"},
              {"TelFax", "varchar(255) null"}, {"URL", "varchar(255) null"}, {"StorageStatus", "tinyint null"},
              {"StorageRes", "float null"}, {"SmsRes", "integer null"}},
         "PK_MU_COMPANY", {"CompanyID"}},
        {"MU_CompanyResource",
         Cols{{"ResourceID", "varchar(100) not null"}, {"CompanyID", "varchar(100) not null"},
              {"ResourceValue", "varchar(100) not null"}},
         "PK_MU_COMPANYRESOURCE", {"CompanyID", "ResourceID"}},
        {"MU_Config",
         Cols{{"ConfigID", "integer not null"}, {"ConfigValue", "varchar(200) not null"}, {"Description", "varchar(200) null"}},
         "PK_MU_CONFIG", {"ConfigID"}},
        {"MU_Contact",
         Cols{{"UserID", "varchar(100) not null"}, {"DeptID", "varchar(100) not null"},
              {"CompanyID", "varchar(100) not null"}, {"Account", "varchar(100) not null"},
              {"Name", "varchar(100) not null"}, {"Mobile", "varchar(50) null"}, {"EMail", "varchar(100) null"},
              {"FOrder", "integer null"}, {"Status", "tinyint not null default 1"}, {"Signature", "text null"},
              {"Keywords", "text null"}, {"OrderInDept", "integer null"}},
         "PK_MU_CONTACT", {"UserID", "DeptID", "CompanyID"}},
        {"MU_ContactTitle",
         Cols{{"UserID", "varchar(100) not null"}, {"DeptID", "varchar(100) not null"},
              {"TitleID", "varchar(100) not null"}, {"CompanyID", "varchar(100) not null"},
              {"TitleType", "tinyint not null default 1"}},
         "PK_MU_CONTACTTITLE", {"UserID", "DeptID", "CompanyID", "TitleID"}},
        {"MU_Dept",
         Cols{{"DeptID", "varchar(100) not null"}, {"CompanyID", "varchar(100) not null"},
              {"ParentDeptID", "varchar(100) not null"}, {"Version", "varchar(100) null"},
              {"Name", "varchar(100) not null"}, {"UserCount", "integer not null default 0"}, {"FOrder", "integer null"},
              {"Status", "tinyint not null default 1"}, {"ExpandStatus", "tinyint not null default 0"}},
         "PK_MU_DEPT", {"DeptID", "CompanyID"}},
        {"MU_Title",
         Cols{{"TitleID", "varchar(100) not null"}, {"CompanyID", "varchar(100) not null"},
              {"Version", "varchar(100) null"}, {"Name", "text not null"}, {"UserCount", "integer not null default 0"},
              {"FOrder", "integer null"}, {"Status", "tinyint null"}},
         "PK_MU_TITLE", {"TitleID", "CompanyID"}},
        // Version admits NULL: the organisation-group list store binds none.
        {"MU_Group",
         Cols{{"GroupID", "varchar(100) not null"}, {"UserCount", "integer not null default 0"},
              {"Version", "varchar(100) null"}, {"Name", "varchar(100) not null"}, {"FOrder", "integer null"},
              {"Modules", "varchar(100) null"}},
         "PK_MU_GROUP", {"GroupID"}},
        {"MU_GroupContact",
         Cols{{"GroupID", "varchar(100) not null"}, {"UserID", "varchar(100) not null"},
              {"DeptID", "varchar(100) not null"}, {"CompanyID", "varchar(100) not null"},
              {"UserType", "smallint null"}, {"FOrder", "integer null"}},
         "PK_MU_GROUPCONTACT", {"GroupID", "UserID", "DeptID", "CompanyID"}},
        {"MU_unCompany",
         Cols{{"CompanyID", "varchar(100) not null"}, {"Code", "varchar(100) null"}, {"UserCount", "integer null"},
              {"OrgVersion", "varchar(100) null"}, {"FOrder", "integer null"}, {"Status", "tinyint null"},
              {"FullName", "varchar(255) null"}, {"ShortName", "varchar(255) null"},
              {"Addr_Street", "varchar(255) null"}, {"Addr_Locality", "varchar(255) null"},
              {"Addr_Region", "varchar(255) null"}, {"Addr_PCode", "varchar(255) null"},
              {"Addr_Ctry", "varchar(255) null"}, {"TelVoice", "varchar(255) null"}, {"TelFax", "varchar(255) null"},
              {"URL", "varchar(255) null"}},
         "PK_MU_UNCOMPANY", {"CompanyID"}},
        {"MU_unContact",
         Cols{{"UserID", "varchar(100) not null"}, {"DeptID", "varchar(100) not null"},
              {"CompanyID", "varchar(100) not null"}, {"Account", "varchar(100) not null"},
              {"Name", "varchar(100) not null"}, {"Mobile", "varchar(50) null"}, {"EMail", "varchar(100) null"},
              {"FOrder", "integer null"}, {"Status", "tinyint not null default 1"}, {"Signature", "text null"}},
         "PK_MU_UNCONTACT", {"UserID", "DeptID", "CompanyID"}},
        {"MU_vCard",
         Cols{{"JID", "varchar(100) not null"}, {"vCardType", "tinyint not null default 0"},
              {"UnOrgName", "varchar(255) null"}, {"UnOrgDept", "varchar(255) null"},
              {"UnOrgTitle", "varchar(255) null"}, {"Name", "varchar(255) null"}, {"Account", "varchar(100) null"},
              {"Gender", "varchar(20) null"}, {"Mobile", "varchar(50) null"}, {"WorkVoice", "varchar(100) null"},
              {"WorkExt", "varchar(50) null"}, {"WorkEMail", "varchar(100) null"}, {"BindEMail", "tinyint null"},
              {"PhotoType", "varchar(50) null"}, {"PhotoFilePath", "varchar(255) null"}},
         "PK_MU_VCARD", {"JID"}},
        // messages
        {"MU_SUCMsg",
         Cols{{"RecordID", "integer primary key"}, {"Type", "tinyint null"}, {"MsgID", "varchar(100) null"},
              {"Status", "tinyint null"}, {"FromJID", "varchar(100) null"}, {"FromName", "varchar(100) null"},
              {"ToJID", "varchar(100) null"}, {"ToName", "varchar(100) null"}, {"Stamp", "datetime null"},
              {"Face", "tinyint null default 0"}, {"Font", "varchar(100) null"}, {"MTime", "datetime null"},
              {"Msg", "text null"}, {"UserJID", "varchar(100) null"}, {"UserName", "varchar(100) null"}},
         "", {}},
        {"MU_SysMsg",
         Cols{{"RecordID", "integer primary key"}, {"MsgType", "integer null"}, {"MsgSubType", "integer null"},
              {"Mid", "varchar(100) null"}, {"Status", "integer null"}, {"Stamp", "datetime null"},
              {"Subject", "text null"}, {"Msg", "text null"}, {"MTime", "datetime null"}},
         "", {}},
        {"MU_RecentMsg",
         Cols{{"RecordID", "integer primary key"}, {"MsgType", "integer null"}, {"MsgSubType", "integer null"},
              {"UnReadMsgCount", "integer null"}, {"Status", "integer null"}, {"FromJID", "varchar(100) null"},
              {"FromName", "varchar(100) null"}, {"MsgRecordID", "varchar(100) null"}, {"RoomID", "varchar(100) null"},
              {"MsgStamp", "datetime null"}, {"Msg", "text null"}, {"MTime", "datetime null"},
              {"VisibleFlag", "integer null default 1"}},
         "", {}},
        {"MU_MUCRoom",
         Cols{{"RoomID", "varchar(100) not null"}, {"AdminJID", "varchar(100) null"}, {"AdminName", "varchar(100) null"},
              {"MembersUID", "text null"}, {"MembersName", "text null"}, {"StartTime", "datetime null"},
              {"EndTime", "datetime null"}, {"MsgStamp", "datetime null"}, {"Subject", "varchar(255) null"},
              {"MsgID", "varchar(255) null"}, {"Status", "tinyint null"}},
         "PK_MU_MUCROOM", {"RoomID"}},
        {"MU_MUCMember",
         Cols{{"RoomID", "varchar(100) null"}, {"UID", "varchar(100) null"}, {"Name", "varchar(100) null"},
              {"MUCRole", "integer null"}, {"EnterTime", "datetime null"}, {"LeaveTime", "datetime null"},
              {"JID", "varchar null"}, {"Status", "integer null"}},
         "", {}},
        {"MU_MUCMsg",
         Cols{{"RecordID", "integer primary key"}, {"RoomID", "varchar(100) null"}, {"Type", "tinyint null"},
              {"Status", "tinyint null"}, {"MsgID", "varchar(100) null"}, {"FromUID", "varchar(100) null"},
              {"FromName", "varchar(100) null"}, {"TosUID", "text null"}, {"TosName", "text null"},
              {"Face", "tinyint null default 0"}, {"Font", "varchar(100) null"}, {"MTime", "datetime null"},
              {"Msg", "text null"}, {"Stamp", "datetime null"}},
         "", {}},
        // Mid admits NULL: an own broadcast is stored before the server has given it one.
        {"MU_ExtMsg",
         Cols{{"RecordID", "integer primary key"}, {"Mid", "varchar(100) null"}, {"Type", "tinyint null"},
              {"Category", "tinyint null"}, {"Source", "tinyint null"}, {"Multi", "tinyint null"},
              {"NcType", "tinyint null"}, {"Status", "tinyint null"}, {"FromJID", "varchar(100) null"},
              {"FromName", "varchar(100) null"}, {"Stamp", "datetime null"}, {"FormType", "tinyint null"},
              {"RoomID", "varchar(100) null"}, {"Face", "tinyint null default 0"}, {"Font", "varchar(100) null"},
              {"Subject", "varchar(255) null"}, {"Msg", "text null"}, {"Re_Mid", "varchar(100) null"},
              {"Re_Stamp", "datetime null"}, {"Re_FormType", "tinyint null"}, {"Re_RoomID", "varchar(100) null"},
              {"Re_Face", "tinyint null default 0"}, {"Re_Font", "varchar(100) null"}, {"Re_Subject", "text null"},
              {"Re_Msg", "text null"}, {"MTime", "datetime null"}, {"NcStatus", "tinyint null"}},
         "", {}},
        {"MU_MsgTosInfo",
         Cols{{"RecordID", "integer primary key"}, {"MsgType", "integer null"}, {"MsgSubType", "integer null"},
              {"MsgRecordID", "varchar(100) null"}, {"Mid", "varchar(100) null"}, {"ToType", "smallint null"},
              {"CompanyID", "varchar(100) null"}, {"ToID", "varchar(100) null"}, {"ToName", "varchar(100) null"}},
         "", {}},
        // Positions 7 to 11: sender JID, a column the group triggers leave NULL (Subject), sender
        // name, group or room id, sorting time (MsgStamp). Stamp, the message's own time, follows
        // as column 14; every trigger names its columns, so the order binds no statement.
        {"MU_MsgIndex",
         Cols{{"RecordID", "integer primary key"}, {"MsgType", "integer null"}, {"MsgSubType", "integer null"},
              {"MsgRecordID", "integer null"}, {"Mid", "varchar(100) null"}, {"Status", "tinyint null"},
              {"FromJID", "varchar(100) null"}, {"Subject", "text null"}, {"FromName", "varchar(100) null"},
              {"RoomID", "varchar(100) null"}, {"MsgStamp", "datetime null"}, {"Msg", "text null"},
              {"MTime", "datetime null"}, {"Stamp", "datetime null"}},
         "", {}},
        // groups
        {"MU_KVGroup",
         Cols{{"GroupID", "varchar(100) not null"}, {"GroupCode", "varchar(100) null"}, {"Status", "integer null"},
              {"MsgNotifyStatus", "integer null"}, {"GroupName", "varchar(100) null"},
              {"GroupServer", "varchar(100) null"}, {"Title", "text null"}, {"Notice", "text null"},
              {"OwnerName", "varchar(100) null"}, {"OwnerJID", "varchar(100) null"}, {"CreateTime", "datetime null"},
              {"MemberCount", "integer null"}, {"MemberLimit", "integer null"}, {"FileVersion", "varchar(100) null"},
              {"FileLimit", "integer null"}},
         "PK_MU_KVGROUP", {"GroupID"}},
        {"MU_KVGroupMember",
         Cols{{"GroupID", "varchar(100) not null"}, {"JID", "varchar(100) not null"}, {"Name", "varchar(100) null"},
              {"Role", "tinyint null"}},
         "PK_MU_KVGROUP_MEMBER", {"GroupID", "JID"}},
        {"MU_KVGroupMsg",
         Cols{{"RecordID", "integer null primary key"}, {"GroupID", "varchar(100) null"}, {"Type", "tinyint null"},
              {"Status", "tinyint null"}, {"MsgID", "varchar(100) null"}, {"FromJID", "varchar(100) null"},
              {"FromName", "varchar(100) null"}, {"Face", "tinyint null"}, {"Font", "varchar(100) null"},
              {"Stamp", "datetime null"}, {"Msg", "text null"}, {"MTime", "datetime null"}},
         "", {}},
        {"MU_KVGroupNotificationMsg",
         Cols{{"RecordID", "integer primary key"}, {"GroupID", "varchar(100) null"}, {"Mid", "varchar(100) not null"},
              {"ProcessStatus", "integer null"}, {"MsgType", "tinyint null"}, {"Status", "tinyint null"},
              {"FromJID", "varchar(100) null"}, {"FromName", "varchar(100) null"}, {"Msg", "text null"},
              {"Stamp", "datetime null"}, {"MTime", "datetime null"}},
         "", {}},
        // transfer and other
        {"MU_FTTask",
         Cols{{"TaskID", "varchar(100) not null"}, {"SID", "varchar(100) null"}, {"TaskType", "smallint null"},
              {"Status", "smallint null"}, {"FormType", "smallint null"}, {"GroupID", "varchar(200) null"},
              {"RoomID", "varchar(200) null"}, {"SenderJID", "varchar(100) null"}, {"SenderName", "varchar(100) null"},
              {"SendTime", "datetime null"}, {"FileType", "smallint null"}, {"FileName", "varchar(200) null"},
              {"FilePathName", "varchar(500) null"}, {"FileSize", "long null"}, {"FileHash", "varchar(100) null"},
              {"FileModifyTime", "datetime null"}, {"FileNum", "integer null default 1"},
              {"FilePack", "smallint null default 0"}, {"FileDesc", "varchar(500) null"}, {"MTime", "datetime null"}},
         "PK_MU_FTTASK", {"TaskID"}},
        {"MU_FTTask_Image", Cols{{"TaskID", "varchar(100) not null"}, {"ImgID", "varchar(200) null"}},
         "PK_MU_FTTASK_IMAGE", {"TaskID"}},
        {"MU_FTTask_Voice",
         Cols{{"TaskID", "varchar(100) not null"}, {"PlayStatus", "smallint null"}, {"TotalTime", "integer null"}},
         "PK_MU_FTTASK_VOICE", {"TaskID"}},
        {"MU_ShortcutChannel",
         Cols{{"CompanyID", "varchar(100) not null"}, {"ChannelID", "integer not null"}, {"JID", "varchar(100) not null"},
              {"FOrder", "integer null"}},
         "PK_MU_SHORTCUTCHANNEL", {"CompanyID", "ChannelID", "JID"}},
        {"MU_UserLocation",
         Cols{{"recordID", "integer PRIMARY KEY"}, {"uid", "varchar(100)"}, {"cid", "varchar(100)"},
              {"businessType", "smallint"}, {"businessRecordID", "varchar(100)"}, {"locationType", "smallint"},
              {"longitude", "double"}, {"latitude", "double"}, {"altitude", "double"},
              {"horizontalAccuracy", "double"}, {"verticalAccuracy", "double"}, {"speed", "double"},
              {"direction", "double"}, {"timestamp", "datetime"}, {"locationProvider", "integer"},
              {"countryCode", "varchar(50)"}, {"provinceCode", "varchar(50)"}, {"cityCode", "varchar(50)"},
              {"districtCode", "varchar(50)"}, {"telAreaCode", "varchar(50)"}, {"country", "varchar(100)"},
              {"province", "varchar(100)"}, {"city", "varchar(200)"}, {"district", "varchar(200)"},
              {"street", "varchar(200)"}, {"postalCode", "varchar(50)"}, {"text", "varchar(2048)"},
              {"mapThumbnailsFileName", "varchar(200)"}, {"mapURL", "varchar(1024)"}},
         "", {}},
        {"MU_RecentContact",
         Cols{{"JID", "varchar(100) not null"}, {"Name", "varchar(100) not null"}, {"LastTime", "datetime not null"}},
         "PK_MU_RECENTCONTACT", {"JID"}},
        // management-notice layout
        cmnTable("MU_CMN_Affair", "PK_MU_CMN_AFFAIR",
                 {{"AffairID", "varchar(100) null"}, {"Title", "varchar(255) null"}, {"AffType", "tinyint null"},
                  {"AwokeTime", "datetime null"}, {"AheadTime", "tinyint null"}}),
        cmnTable("MU_CMN_Auditing", "PK_MU_CMN_AUDITING",
                 {{"AuditingID", "varchar(100) null"}, {"Action", "integer null"}, {"Result", "text null"},
                  {"Orig_Request", "text null"}, {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_FileCab", "PK_MU_CMN_FILECAB",
                 {{"FileCabID", "varchar(100) null"}, {"Action", "integer null"}, {"CabName", "varchar(255) null"},
                  {"FolderName", "varchar(255) null"}, {"FileName", "varchar(100) null"},
                  {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_Job", "PK_MU_CMN_JOB",
                 {{"TaskID", "varchar(100) null"}, {"TaskName", "varchar(255) null"}, {"Action", "integer null"},
                  {"Subject", "varchar(255) null"}, {"CreatorUID", "varchar(100) null"},
                  {"CreatorName", "varchar(100) null"}, {"ManagerUID", "varchar(100) null"},
                  {"ManagerName", "varchar(100) null"}, {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_MainLine", "PK_MU_CMN_MAINLINE",
                 {{"MainLineID", "varchar(100) null"}, {"MainLineName", "varchar(255) null"},
                  {"CreatorUID", "varchar(100) null"}, {"CreatorName", "varchar(255) null"},
                  {"BuildTime", "datetime null"}, {"Action", "integer null"}, {"Subject", "varchar(255) null"},
                  {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_Memo", "PK_MU_CMN_MEMO",
                 {{"MemoID", "varchar(100) null"}, {"Action", "integer null"}, {"Type", "integer null"},
                  {"CreatorUID", "varchar(100) null"}, {"CreatorName", "varchar(100) null"},
                  {"BuildTime", "datetime null"}, {"UsersID", "text null"}, {"UsersName", "text null"},
                  {"Time", "datetime null"}},
                 true, {{"Url", "text null"}, {"Msg", "text null"}, {"Comment", "text null"}, {"MTime", "datetime null"}}),
        cmnTable("MU_CMN_MyPlan", "PK_MU_CMN_MYPLAN",
                 {{"MyPlanID", "varchar(100) null"}, {"Action", "tinyint null"}, {"Title", "varchar(255) null"},
                  {"PlanTime", "varchar(100) null"}, {"ReviewTime", "datetime null"}}),
        cmnTable("MU_CMN_MyWork", "PK_MU_CMN_MYWORK",
                 {{"MyWorkID", "varchar(100) null"}, {"Type", "varchar(200) null"}, {"Action", "tinyint null"},
                  {"Title", "varchar(255) null"}, {"Priority", "tinyint null"}, {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_Portal", "PK_MU_CMN_PORTAL",
                 {{"ChannelID", "varchar(100) null"}, {"ChannelName", "varchar(255) null"},
                  {"ActionType", "tinyint null"}, {"Title", "varchar(255) null"}, {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_TaskAdmin", "PK_MU_CMN_TASKADMIN",
                 {{"TaskID", "varchar(100) null"}, {"TaskName", "varchar(255) null"}, {"TaskNumber", "varchar(100) null"},
                  {"Title", "integer null"}, {"Subject", "varchar(255) null"}, {"CreateTime", "datetime null"}}),
        cmnTable("MU_CMN_Union", "PK_MU_CMN_UNION",
                 {{"AdminType", "tinyint null"}, {"CreateTime", "datetime null"}, {"SourceCID", "varchar(100) null"},
                  {"SourceName", "varchar(255) null"}, {"TargetCID", "varchar(100) null"},
                  {"TargetName", "varchar(255) null"}, {"UListAdd", "text null"}, {"UListDel", "text null"}}),
        cmnTable("MU_CMN_WorkLog", "PK_MU_CMN_WORKLOG",
                 {{"WorkLogID", "varchar(100) null"}, {"Action", "tinyint null"}, {"LogTime", "datetime null"},
                  {"ReviewTime", "datetime null"}}),
        cmnTable("MU_CMN_MgtForward", "PK_MU_MGTFORWARD",
                 {{"AuthorJID", "varchar(100) null"}, {"AuthorName", "varchar(100) null"}, {"Mod", "integer null"},
                  {"CreateTime", "datetime null"}},
                 false),
    };
    // The order of a key's columns is a choice of its own, because the key's index can be searched
    // from its first column on. MU_CompanyResource lists ResourceID first as a column but
    // CompanyID first in the key, so all resources of one company are found through the key.
    // MU_Contact's key starts with UserID and gives no such help to a search by DeptID alone.
    return kTables;
}

// An index serves conditions on its leading columns, so their order follows the queries. With
// (UserJID, RecordID) the rows of one peer lie together, already sorted by RecordID, and a page of
// them needs no separate sort. (MsgType, MsgRecordID) on MU_MsgIndex matches the where clause of
// the update and delete triggers; without it, a change to one message would scan the whole index
// table.
const std::vector<DBIndexDef>& userIndexes()
{
    // The room-member entry alone sets the fourth value, which makes its index unique. A second
    // row for the same RoomID and JID then conflicts with the first, and a replace removes the old
    // row instead of adding a duplicate. SQLite treats NULLs as different from one another, so
    // rows with a NULL RoomID or JID, which the table admits, do not conflict. Creating the index
    // on a table that already holds duplicates fails.
    static const std::vector<DBIndexDef> kIndexes = {
        {"MU_MsgTosInfo_MsgRecordID", "MU_MsgTosInfo", "MsgRecordID ASC"},
        {"FTTask_Sid", "MU_FTTask", "SID ASC"},
        {"Index_UserLocation_uid", "MU_UserLocation", "uid"},
        {"Index_UserLocation_Business", "MU_UserLocation", "businessType, businessRecordID"},
        // The member replace of the room tables replaces a member's row under this key.
        {"UQ_MU_MUCMEMBER_ROOM_JID", "MU_MUCMember", "RoomID, JID", true},
        // The index triggers find entries by kind and record; the message lookup by Mid.
        {"MU_MsgIndex_Record", "MU_MsgIndex", "MsgType, MsgRecordID"},
        {"MU_MsgIndex_Mid", "MU_MsgIndex", "Mid"},
        // Paging a chat and marking it read filter by peer, newest first; receipts find a row by id.
        {"MU_SUCMsg_UserJID", "MU_SUCMsg", "UserJID, RecordID"},
        {"MU_SUCMsg_MsgID", "MU_SUCMsg", "MsgID"},
        // A peer's unread count (every single-chat row of the lists asks for it) is counted in
        // this index alone, without reading the scattered message rows.
        {"MU_SUCMsg_Unread", "MU_SUCMsg", "UserJID, Status"},
        // A received group or room message is looked up by its id before it is stored.
        {"MU_KVGroupMsg_MsgID", "MU_KVGroupMsg", "MsgID"},
        {"MU_MUCMsg_MsgID", "MU_MUCMsg", "MsgID"},
        // System messages page by stamp; broadcasts and their replies are found by Mid.
        {"MU_SysMsg_Stamp", "MU_SysMsg", "Stamp"},
        {"MU_ExtMsg_Mid", "MU_ExtMsg", "Mid"},
        {"MU_ExtMsg_ReMid", "MU_ExtMsg", "Re_Mid"},
        // The recent list pages shown rows by stamp and finds a conversation by kind and key.
        {"MU_RecentMsg_Visible", "MU_RecentMsg", "VisibleFlag, MsgStamp"},
        {"MU_RecentMsg_Key", "MU_RecentMsg", "MsgType, MsgRecordID"},
    };
    // More indexes make reads cheaper and writes dearer. One insert into MU_SUCMsg updates the
    // three indexes on that table and, through its trigger, adds a row to MU_MsgIndex with two
    // more. Index names share one namespace with the tables of the file, so a new name must differ
    // from both.
    return kIndexes;
}

// Column list of every insert into MU_MsgIndex (the first 13; Stamp is added where known).
#define KV_MSGINDEX_COLS "RecordID,MsgType,MsgSubType,MsgRecordID,Mid,Status,FromJID,Subject,FromName,RoomID,MsgStamp,Msg,MTime"

// Keeps MU_MsgIndex in step with the message tables inside the same statement, so a rollback
// undoes both. A new MU_SUCMsg row with RecordID 42 adds an entry with MsgType 1 and MsgRecordID
// 42; an update of the row rewrites that entry, and a delete removes it. The pair is needed
// because each message table numbers its rows on its own: record 42 may exist as kind 1 and as
// kind 2. A message table without these triggers does not appear in the index.
const std::vector<DBTriggerDef>& userTriggers()
{
    // Insert values match the column list by position: 13 of them, with Stamp as the 14th for
    // kinds 1, 2, 3 and 5. Kinds 6 and 7 leave Stamp NULL, and kind 6 leaves Mid NULL as well, so
    // a search of the index by Mid does not find those group messages. Update triggers of kinds 6
    // and 7 fire when a statement sets Status and copy nothing else. The others fire on any update
    // and search by old.RecordID while writing new.RecordID, so the entry is found even if the id
    // changes.
    static const std::vector<DBTriggerDef> kTriggers = {
        {"FTTask_Delete", "MU_FTTask", "after delete",
         "delete from MU_FTTask_Image where TaskID=old.TaskID; delete from MU_FTTask_Voice where TaskID=old.TaskID;"},
        // user-defined groups (kind 6) and their notices (kind 7)
        {"KVGroupMsg_Insert", "MU_KVGroupMsg", "after insert",
         "insert into MU_MsgIndex(" KV_MSGINDEX_COLS ") values(NULL,6,new.Type,new.RecordID,NULL,new.Status,"
         "new.FromJID,NULL,new.FromName,new.GroupID,new.MTime,new.Msg,new.MTime);"},
        {"KVGroupMsg_Update_Status", "MU_KVGroupMsg", "after update of Status",
         "update MU_MsgIndex set Status=new.Status where MsgType=6 and MsgRecordID=old.RecordID;"},
        {"KVGroupMsg_Delete", "MU_KVGroupMsg", "after delete",
         "delete from MU_MsgIndex where MsgType=6 and MsgRecordID=old.RecordID;"},
        {"KVGroupNotificationMsg_Insert", "MU_KVGroupNotificationMsg", "after insert",
         "insert into MU_MsgIndex(" KV_MSGINDEX_COLS ") values(NULL,7,new.MsgType,new.RecordID,new.Mid,new.Status,"
         "null,null,null,null,new.MTime,new.Msg,new.MTime);"},
        {"KVGroupNotificationMsg_Update_Status", "MU_KVGroupNotificationMsg", "after update of Status",
         "update MU_MsgIndex set Status=new.Status where MsgType=7 and MsgRecordID=old.RecordID;"},
        {"KVGroupNotificationMsg_Delete", "MU_KVGroupNotificationMsg", "after delete",
         "delete from MU_MsgIndex where MsgType=7 and MsgRecordID=old.RecordID;"},
        // single chats (kind 1): the room-id place holds the peer's JID
        {"SUCMsg_Insert", "MU_SUCMsg", "after insert",
         "insert into MU_MsgIndex(" KV_MSGINDEX_COLS ",Stamp) values(NULL,1,new.Type,new.RecordID,new.MsgID,"
         "new.Status,new.FromJID,NULL,new.FromName,new.UserJID,new.MTime,new.Msg,new.MTime,new.Stamp);"},
        {"SUCMsg_Update", "MU_SUCMsg", "after update",
         "update MU_MsgIndex set MsgSubType=new.Type,MsgRecordID=new.RecordID,Mid=new.MsgID,Status=new.Status,"
         "FromJID=new.FromJID,FromName=new.FromName,RoomID=new.UserJID,MsgStamp=new.MTime,Msg=new.Msg,"
         "MTime=new.MTime,Stamp=new.Stamp where MsgType=1 and MsgRecordID=old.RecordID;"},
        {"SUCMsg_Delete", "MU_SUCMsg", "after delete",
         "delete from MU_MsgIndex where MsgType=1 and MsgRecordID=old.RecordID;"},
        // room messages (kind 2)
        {"MUCMsg_Insert", "MU_MUCMsg", "after insert",
         "insert into MU_MsgIndex(" KV_MSGINDEX_COLS ",Stamp) values(NULL,2,new.Type,new.RecordID,new.MsgID,"
         "new.Status,new.FromUID,NULL,new.FromName,new.RoomID,new.MTime,new.Msg,new.MTime,new.Stamp);"},
        {"MUCMsg_Update", "MU_MUCMsg", "after update",
         "update MU_MsgIndex set MsgSubType=new.Type,MsgRecordID=new.RecordID,Mid=new.MsgID,Status=new.Status,"
         "FromJID=new.FromUID,FromName=new.FromName,RoomID=new.RoomID,MsgStamp=new.MTime,Msg=new.Msg,"
         "MTime=new.MTime,Stamp=new.Stamp where MsgType=2 and MsgRecordID=old.RecordID;"},
        {"MUCMsg_Delete", "MU_MUCMsg", "after delete",
         "delete from MU_MsgIndex where MsgType=2 and MsgRecordID=old.RecordID;"},
        // broadcasts (kind 3); MsgStamp follows MTime, which moves forward with the newest reply
        {"ExtMsg_Insert", "MU_ExtMsg", "after insert",
         "insert into MU_MsgIndex(" KV_MSGINDEX_COLS ",Stamp) values(NULL,3,new.Type,new.RecordID,new.Mid,"
         "new.Status,new.FromJID,new.Subject,new.FromName,new.RoomID,new.MTime,new.Msg,new.MTime,new.Stamp);"},
        {"ExtMsg_Update", "MU_ExtMsg", "after update",
         "update MU_MsgIndex set MsgSubType=new.Type,MsgRecordID=new.RecordID,Mid=new.Mid,Status=new.Status,"
         "FromJID=new.FromJID,Subject=new.Subject,FromName=new.FromName,RoomID=new.RoomID,MsgStamp=new.MTime,"
         "Msg=new.Msg,MTime=new.MTime,Stamp=new.Stamp where MsgType=3 and MsgRecordID=old.RecordID;"},
        {"ExtMsg_Delete", "MU_ExtMsg", "after delete",
         "delete from MU_MsgIndex where MsgType=3 and MsgRecordID=old.RecordID;"},
        // system messages (kind 5)
        {"SysMsg_Insert", "MU_SysMsg", "after insert",
         "insert into MU_MsgIndex(" KV_MSGINDEX_COLS ",Stamp) values(NULL,5,new.MsgSubType,new.RecordID,new.Mid,"
         "new.Status,NULL,new.Subject,NULL,NULL,new.MTime,new.Msg,new.MTime,new.Stamp);"},
        {"SysMsg_Update", "MU_SysMsg", "after update",
         "update MU_MsgIndex set MsgSubType=new.MsgSubType,MsgRecordID=new.RecordID,Mid=new.Mid,"
         "Status=new.Status,Subject=new.Subject,MsgStamp=new.MTime,Msg=new.Msg,MTime=new.MTime,Stamp=new.Stamp "
         "where MsgType=5 and MsgRecordID=old.RecordID;"},
        {"SysMsg_Delete", "MU_SysMsg", "after delete",
         "delete from MU_MsgIndex where MsgType=5 and MsgRecordID=old.RecordID;"},
    };
    // The entries' own RecordID is inserted as NULL, so SQLite numbers them apart from the
    // messages. Once a trigger has ended, sqlite3_last_insert_rowid is back at the message's row,
    // and sqlite3_changes does not count what the trigger wrote. When a replace removes a
    // conflicting row, SQLite fires the delete triggers on it only if recursive_triggers is on; a
    // plain delete fires them in any case.
    return kTriggers;
}

#undef KV_MSGINDEX_COLS

}  // namespace

// The span covers a static list, so the caller may keep it. Any value other than System gets the
// user tables. The two lists share no table name, as system names start with MS_ and user names
// with MU_.
std::span<const DBTableDef> DBSchema::tables(DBFile file)
{
    return file == DBFile::System ? std::span<const DBTableDef>(systemTables()) : std::span<const DBTableDef>(userTables());
}

std::span<const DBIndexDef> DBSchema::indexes(DBFile file)
{
    // The system file gets by with its primary keys. An empty span lets callers loop over both
    // files without a special case.
    if (file == DBFile::System) return {};
    // Turns the returned reference into a span. userIndexes() has to go on returning a reference:
    // a span over a vector returned by value would point at freed memory.
    return userIndexes();
}

std::span<const DBTriggerDef> DBSchema::triggers(DBFile file)
{
    // No system table has a trigger, so a delete there leaves rows of other tables alone.
    if (file == DBFile::System) return {};
    return userTriggers();
}

// Searches both files in turn and returns a pointer into the static list, or null for an unknown
// name. The comparison is exact, unlike SQLite's own, which ignores case: "MU_Contact" is found,
// "mu_contact" is not.
const DBTableDef* DBSchema::table(std::string_view name)
{
    for (DBFile file : {DBFile::System, DBFile::User}) {
        for (const DBTableDef& t : tables(file)) {
            if (t.name == name) return &t;
        }
    }
    return nullptr;
}

// Renders one table. MU_FTTask_Image gives "create table if not exists MU_FTTask_Image (TaskID
// varchar(100) not null, ImgID varchar(200) null, constraint PK_MU_FTTASK_IMAGE primary key
// (TaskID))". Since SQLite skips the statement when the name exists, whatever its columns, a
// column added to the lists reaches new files alone; a file made earlier needs an alter table.
std::string DBSchema::createTableSQL(const DBTableDef& table)
{
    std::string sql = fmt::format("create table if not exists {} (", table.name);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        // The separator goes before each column but the first, so no comma is left at the end,
        // which SQLite would reject.
        sql += fmt::format("{}{} {}", i ? ", " : "", table.columns[i].name, table.columns[i].decl);
    }
    // An empty key list means that the key, if there is one, stands in a column's declaration. A
    // constraint added for such a table would be a second primary key, which SQLite refuses. The
    // key name is used here alone, so for those tables it can stay empty.
    if (!table.primaryKey.empty()) {
        sql += fmt::format(", constraint {} primary key (", table.primaryKeyName);
        // Keeps the order of the list, which is also the order of the key's index:
        // MU_KVGroupMember ends in "primary key (GroupID, JID)", so the members of one group are
        // found through it.
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i) {
            sql += fmt::format("{}{}", i ? ", " : "", table.primaryKey[i]);
        }
        sql += ")";
    }
    return sql + ")";
}

// Renders one index, for example "create unique index if not exists UQ_MU_MUCMEMBER_ROOM_JID on
// MU_MUCMember (RoomID, JID)". The column text goes in as written, so it may carry a sort
// direction such as "SID ASC". An existing index is recognised by its name, so one whose columns
// change needs a new name or a drop first.
std::string DBSchema::createIndexSQL(const DBIndexDef& index)
{
    return fmt::format("create {}index if not exists {} on {} ({})", index.unique ? "unique " : "", index.name,
                       index.table, index.columns);
}

// Renders one trigger, for example "create trigger if not exists SysMsg_Delete after delete on
// MU_SysMsg for each row begin ... end". The timing text goes in front of "on" and may therefore
// name a column, as "after update of Status" does. Each statement in the body needs its own
// semicolon, the last one included, because "end" follows directly. The result holds semicolons
// inside, so it must not be split at them before it is run.
std::string DBSchema::createTriggerSQL(const DBTriggerDef& trigger)
{
    return fmt::format("create trigger if not exists {} {} on {} for each row begin {} end", trigger.name,
                       trigger.timing, trigger.table, trigger.body);
}

// Gathers what is needed to create one table again, for use when a single table is missing. For
// MU_SUCMsg that is seven statements: the table, its three indexes and its three triggers. Entries
// are chosen by the table they are attached to, not by those their bodies write to. MU_MsgIndex is
// therefore not part of the result for MU_SUCMsg, and an insert into MU_SUCMsg fails while
// MU_MsgIndex does not exist.
std::vector<std::string> DBSchema::createStatementsForTable(std::string_view name)
{
    std::vector<std::string> out;
    const DBTableDef* t = table(name);
    // An unknown name gives an empty list, not an error, so a caller who must tell the two apart
    // has to test for it.
    if (t == nullptr) return out;
    out.push_back(createTableSQL(*t));
    // Both files are searched because the name does not say which one it belongs to; the file
    // without that table adds nothing.
    for (DBFile file : {DBFile::System, DBFile::User}) {
        for (const DBIndexDef& i : indexes(file)) {
            if (i.table == name) out.push_back(createIndexSQL(i));
        }
        for (const DBTriggerDef& tr : triggers(file)) {
            if (tr.table == name) out.push_back(createTriggerSQL(tr));
        }
    }
    return out;
}

// Gives the full set for a new file. For the system file that is nine create table statements; for
// the user file the tables are followed by 17 indexes and 19 triggers. Every statement says "if
// not exists", so running the set again on a complete file changes nothing, and on an incomplete
// one it adds the missing objects. Tables can come in any order among themselves, since none
// declares a foreign key.
std::vector<std::string> DBSchema::createStatements(DBFile file)
{
    std::vector<std::string> out;
    for (const DBTableDef& t : tables(file)) out.push_back(createTableSQL(t));
    // Indexes and triggers follow the whole table list, because SQLite refuses to create either on
    // a table that does not exist yet.
    for (const DBIndexDef& i : indexes(file)) out.push_back(createIndexSQL(i));
    // Trigger bodies also write to other tables, such as MU_MsgIndex. SQLite looks those names up
    // when a statement would fire the trigger, not when the trigger is created, so a misspelt
    // table in a body shows at the first insert, update or delete and not here.
    for (const DBTriggerDef& tr : triggers(file)) out.push_back(createTriggerSQL(tr));
    return out;
}
