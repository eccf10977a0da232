// The cache of fetched contact cards (MU_vCard), one row per JID.

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMvCard.h"

namespace {

// Fifteen placeholders: JID and vCardType, the ten fields of kTextColumns, then BindEMail and the
// two photo columns.
constexpr std::string_view kReplaceCard =
    "replace into MU_vCard(JID, vCardType, UnOrgName, UnOrgDept, UnOrgTitle, Name, Account, Gender, Mobile, "
    "WorkVoice, WorkExt, WorkEMail, BindEMail, PhotoType, PhotoFilePath) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kUpdateAccount = "update mu_vCard set Account = ? where JID = ?";
constexpr std::string_view kUpdatePhoto = "update mu_vCard set PhotoType = ?, PhotoFilePath = ? where JID = ?";
constexpr std::string_view kSelectCard = "select * from MU_vCard where JID=?";
constexpr std::string_view kCountCard = "select count(*) as count from MU_vCard where JID=?";

// The card's text columns with their fields, in statement order after vCardType.
struct TextColumn {
    std::string_view column;
    const std::string& (*get)(const CEIMvCard&);
    void (*set)(CEIMvCard&, std::string);
};
// The name serves as column text, getter and setter at once, so Mobile needs Mobile() and
// setMobile() on the card.
#define KV_VCARD_COLUMN(N)                                                                           \
    TextColumn{#N, [](const CEIMvCard& c) -> const std::string& { return c.N(); },                   \
               [](CEIMvCard& c, std::string v) { c.set##N(std::move(v)); }}
// The order has to match kReplaceCard, which is bound by position; the query reads by column name
// and does not depend on it.
const TextColumn kTextColumns[] = {
    KV_VCARD_COLUMN(UnOrgName), KV_VCARD_COLUMN(UnOrgDept), KV_VCARD_COLUMN(UnOrgTitle),
    KV_VCARD_COLUMN(Name),      KV_VCARD_COLUMN(Account),   KV_VCARD_COLUMN(Gender),
    KV_VCARD_COLUMN(Mobile),    KV_VCARD_COLUMN(WorkVoice), KV_VCARD_COLUMN(WorkExt),
    KV_VCARD_COLUMN(WorkEMail),
};
#undef KV_VCARD_COLUMN

// The stored photo: none for an empty file name.
std::optional<std::string> photoOrNone(const std::string& text)
{
    // The nullopt is stored as NULL, which is also what the people queries' left join yields for a
    // person without a card.
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

// Writes the whole row, so a card already stored under the JID loses all its old values. A photo
// path set earlier through MU_vCard_UpdatePhotoTypephotoFilePathByJID is gone if this card has
// none.
bool CMobileDB::MU_vCard_InsertData(const std::shared_ptr<CEIMvCard>& card)
{
    if (!card) return false;
    // The arguments are appended strictly in statement order: 2 + 10 + 1 + 2 makes the 15 that the
    // binding insists on.
    std::vector<DBValue> args{card->JID(), card->vCardType()};
    for (const auto& col : kTextColumns) args.emplace_back(col.get(*card));
    args.emplace_back(card->BindEMail() ? 1 : 0);
    args.emplace_back(photoOrNone(card->PhotoType()));
    args.emplace_back(photoOrNone(card->PhotoFilePath()));
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.db().executeUpdate(kReplaceCard, std::span<const DBValue>(args));
        (void)w.check();
    });
}

// Only an existing row is changed; for a JID that is not cached, no card is created.
bool CMobileDB::MU_vCard_UpdateAccountforJID(const std::optional<std::string>& account,
                                            const std::optional<std::string>& jid)
{
    if (!jid) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateAccount, {account, jid}); });
}

// Both photo columns are written together, so passing one of them as nullopt does not keep its old
// value. Texts are passed on as they are, without photoOrNone. A JID that is not cached gets no
// row.
bool CMobileDB::MU_vCard_UpdatePhotoTypephotoFilePathByJID(const std::optional<std::string>& photoType,
                                                          const std::optional<std::string>& photoFilePath,
                                                          const std::optional<std::string>& jid)
{
    if (!jid) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kUpdatePhoto, {photoType, photoFilePath, jid}); });
}

// A missing JID is refused rather than read as "all cards", unlike the company and people queries.
// Cards found are appended to the list.
bool CMobileDB::MU_vCard_QueryDatadataList(const std::optional<std::string>& jid,
                                          std::vector<std::shared_ptr<CEIMvCard>>& list)
{
    if (!jid) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectCard, {jid});
        while (rs.next()) {
            auto card = std::make_shared<CEIMvCard>();
            card->setJID(rs.stringForColumn("JID").value_or(""));
            card->setvCardType(rs.intForColumn("vCardType"));
            for (const auto& col : kTextColumns) col.set(*card, rs.stringForColumn(col.column).value_or(""));
            card->setPhotoType(rs.stringForColumn("PhotoType").value_or(""));
            card->setBindEMail(rs.intForColumn("BindEMail") != 0);
            // The path goes through the same helper as the people's photos; when it gives no name,
            // the card keeps its default path.
            if (auto name = dbrow::photoFileName(rs)) card->setPhotoFilePath(*name);
            list.push_back(std::move(card));
        }
    });
}

// Returns -1 for a missing JID only. The count starts at 0, so a read that yields no row looks
// like a card that is not cached.
std::int32_t CMobileDB::MU_vCard_QueryCountByJID(const std::optional<std::string>& jid)
{
    if (!jid) return -1;
    std::int32_t count = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kCountCard, {jid});
        // Read by name, so the alias in kCountCard must stay "count".
        if (rs.next()) count = rs.intForColumn("count");
    });
    return count;
}
