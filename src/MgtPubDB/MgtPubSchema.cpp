/*
 * Lists nine tables as constant data, each entry giving the table's name, its columns with their
 * SQL types, the name of its primary key and the key's columns. The key decides which rows can
 * stand side by side: with ChannelID and JID together as the key, two users may each hold channel
 * 5, while a second row for the same user and channel replaces the first under "replace into". A
 * part-time row is keyed by all three of its columns, so one jid can have several.
 */
#include "MgtPubDB/MgtPubSchema.h"

#include <vector>

#include "DatabaseMan/DBSchema.h"

namespace {

// Columns the statements of MgtPubDB name; the keys make its "replace into" statements replace.
const std::vector<DBTableDef> kMgtPubTables = {
    {"MGT_Configure", {{"cfgID", "integer not null"}, {"cfgValue", "text"}}, "PK_MGT_CONFIGURE", {"cfgID"}},
    {"MGT_LoginInfo",
     {{"loginName", "text not null"},
      {"pswd", "text"},
      {"account", "text"},
      {"jid", "text"},
      {"name", "text"},
      {"lastTime", "real"},
      {"OptionValue", "integer"}},
     "PK_MGT_LOGININFO",
     {"loginName"}},
    {"MGT_UserPhoto",
     {{"jid", "text not null"}, {"name", "text"}, {"version", "text"}, {"photoType", "text"}, {"photoFilePath", "text"}},
     "PK_MGT_USERPHOTO",
     {"jid"}},
    {"MGT_vCard",
     {{"jid", "text not null"},
      {"companyID", "text"},
      {"deptID", "text"},
      {"titleID", "text"},
      {"version", "text"},
      {"name", "text"},
      {"gender", "text"},
      {"account", "text"},
      {"email", "text"},
      {"mobile", "text"},
      {"workVoice", "text"},
      {"workExt", "text"}},
     "PK_MGT_VCARD",
     {"jid"}},
    {"MGT_vCard_PartTime",
     {{"jid", "text not null"}, {"deptID", "text"}, {"titleID", "text"}},
     "PK_MGT_VCARD_PARTTIME",
     {"jid", "deptID", "titleID"}},
    {"MGT_Company",
     {{"companyID", "text not null"},
      {"code", "text"},
      {"fullName", "text"},
      {"shortName", "text"},
      {"addrStreet", "text"},
      {"addrLocality", "text"},
      {"addrRegion", "text"},
      {"addrPcode", "text"},
      {"addrCtry", "text"},
      {"telVoice", "text"},
      {"telFax", "text"},
      {"url", "text"}},
     "PK_MGT_COMPANY",
     {"companyID"}},
    {"MGT_Dept",
     {{"deptID", "text not null"}, {"companyID", "text"}, {"parentDeptID", "text"}, {"name", "text"}},
     "PK_MGT_DEPT",
     {"deptID"}},
    {"MGT_Title", {{"titleID", "text not null"}, {"companyID", "text"}, {"name", "text"}}, "PK_MGT_TITLE", {"titleID"}},
    {"MGT_ShortcutChannel",
     {{"CompanyID", "text"}, {"ChannelID", "integer not null"}, {"JID", "text not null"}, {"FOrder", "integer"}},
     "PK_MGT_SHORTCUTCHANNEL",
     {"ChannelID", "JID"}},
};

}  // namespace

std::span<const DBTableDef> mgtPubTemplateTables()
{
    // The span points into the vector and copies nothing, so it stays valid until statics are
    // destroyed at exit. The vector is filled during static initialization; a static initializer
    // in another file must not rely on it.
    return kMgtPubTables;
}
