// Pushed "tavor:ft" sets: a file offered to the user (event 90) and a recipient's result for a
// file the user sent (event 87). Nothing is sent back; the transfer and the answer to the
// sender are requests of their own.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {


using engine::attr;
using engine::textOf;

using Op = CXmlNodeOperat;

// Translates the `type` attribute of `form`. A missing or unlisted kind counts as a plain file, so
// such an offer is still reported.
std::int32_t sendTypeOf(const std::optional<std::string>& kind)
{
    if (!kind) return kFTSendFile;
    if (*kind == "uface") return kFTSendEmoticon;
    if (*kind == "simg") return kFTSendImage;
    if (*kind == "audio") return kFTSendVoice;
    if (*kind == "video") return kFTSendVideo;
    return kFTSendFile;
}

// Number of files and packing flag of a `file` element (0 when absent).
void readCounts(const tagXmlNode* file, std::int32_t* num, std::int8_t* pack)
{
    const auto n = attr(file, "num");
    // The packing flag is narrowed to eight bits: 1 stays 1, while 256 would become 0.
    const auto p = attr(file, "pack");
    *num = n ? engine::int32Value(*n) : 0;
    *pack = static_cast<std::int8_t>(p ? engine::int32Value(*p) : 0);
}

// The recipients of an offered file: the own company first (whole company, or its lists),
// the strangers, then one element per partner company in document order.
void readFileRecipients(const tagXmlNode* receiver, CEIMToInfo& to)
{
    // The own company gets an entry even when the offer names none of its members.
    auto own = std::make_shared<CEIMToElementInfo>();
    own->setCompanyType(kToOwnCompany);
    const auto company = engine::childTextIfAny(receiver, "company");
    // Only the low byte of a pure integer decides: "1" gives 1 and addresses the whole company,
    // while "0" and "256" both give 0. Missing or non-numeric text also leads to the lists, which
    // are ignored when the whole company is addressed.
    if (company && KArith::isPureInt(*company) && (engine::intValue(*company) & 0xff) != 0) {
        own->setToCompany(true);
    } else {
        own->setToCompany(false);
        engine::readRecipientLists(receiver, *own);
    }
    // This is a copy, so the additions reach `to` only through setToElementList at the end;
    // elements already there stay in front.
    auto list = to.ToElementList();
    list.push_back(own);
    if (auto strangers = engine::childTextIfAny(receiver, "none")) to.setToStrangers(*strangers);
    // `receiver` is dereferenced here, so the caller must pass a non-null node, as newFile does.
    for (const tagXmlNode* buddy : receiver->child) {
        if (buddy == nullptr || buddy->name != "buddy") continue;
        auto partner = std::make_shared<CEIMToElementInfo>();
        partner->setToCompany(false);
        partner->setCompanyType(kToPartnerCompany);
        partner->setCompanyID(attr(buddy, "id").value_or(std::string()));
        engine::readRecipientLists(buddy, *partner);
        list.push_back(std::move(partner));
    }
    to.setToElementList(std::move(list));
}

// A file offered to the user: dropped silently when a required part is missing.
void newFile(const tagXmlNode* query)
{
    // Every required part is checked before the record is made, so no half-filled offer is
    // reported: the sid, the texts of sender and form, the stamp, and four attributes of `file`.
    const auto sid = engine::childTextIfAny(query, "sid");
    if (!sid) return;
    const tagXmlNode* sender = Op::XmlGetChildNodeTag(query, "sender");
    if (sender == nullptr || !sender->text) return;
    const tagXmlNode* form = Op::XmlGetChildNodeTag(query, "form");
    if (form == nullptr || !form->text) return;
    const auto stamp = engine::childTextIfAny(query, "stamp");
    if (!stamp) return;
    const tagXmlNode* file = Op::XmlGetChildNodeTag(query, "file");
    const auto name = attr(file, "name");
    const auto size = attr(file, "size");
    const auto hash = attr(file, "hash");
    const auto date = attr(file, "date");
    // Only the name must be non-empty; size, hash and date just have to be present.
    if (!name || name->empty() || !size || !hash || !date) return;

    auto info = std::make_shared<EIM_FT_NewRecvFileInfo>();
    info->setsid(*sid);
    info->setsenderJID(*sender->text);
    if (auto senderName = attr(sender, "name")) info->setsenderName(*senderName);
    // A `muc` form without `roomid` cannot be tied to a room, so it falls through to kFTFormMan
    // like any other form text.
    const auto room = attr(form, "roomid");
    if (*form->text == "chat") {
        info->setformType(kFTFormChat);
    } else if (*form->text == "muc" && room) {
        info->setformType(kFTFormMuc);
        info->setroomID(*room);
    } else {
        info->setformType(kFTFormMan);
    }
    info->setsendType(sendTypeOf(attr(form, "type")));
    if (auto image = attr(form, "imgid")) info->setimageID(*image);
    // Both times of an offer go through IsoToUnixTime, whereas notify uses IsoToLocalTime, so the
    // times in the two records are not interchangeable.
    info->setsendTime(KArith::IsoToUnixTime(*stamp));
    // The record must already hold a file info when constructed, as it is filled in place here.
    auto fileInfo = info->fileInfo();
    fileInfo->setname(*name);
    fileInfo->setsize(engine::int32Value(*size));
    fileInfo->sethash(*hash);
    fileInfo->setmodifyTime(KArith::IsoToUnixTime(*date));
    if (auto desc = engine::childTextIfAny(file, "desc")) fileInfo->setdesc(*desc);
    // `receiver` is optional: without it the recipients stay as constructed and the offer is still
    // reported.
    if (const tagXmlNode* receiver = Op::XmlGetChildNodeTag(query, "receiver")) {
        readFileRecipients(receiver, *info->ToInfo());
    }
    std::int32_t num = 0;
    std::int8_t pack = 0;
    readCounts(file, &num, &pack);
    info->setfileNum(num);
    info->setpack(pack);
    engine::report(kEventFTNewFile, std::move(info));
}

// A recipient's result for a file the user sent: dropped silently when a required part is
// missing.
void notify(const tagXmlNode* query)
{
    // The same check before building as in newFile, but with lighter demands: an empty file name
    // passes, and a missing size is stored as 0.
    const auto sid = engine::childTextIfAny(query, "sid");
    if (!sid) return;
    const auto receiver = engine::childTextIfAny(query, "receiver");
    if (!receiver) return;
    const auto stamp = engine::childTextIfAny(query, "stamp");
    if (!stamp) return;
    const auto status = attr(Op::XmlGetChildNodeTag(query, "status"), "type");
    if (!status) return;
    const tagXmlNode* file = Op::XmlGetChildNodeTag(query, "file");
    const auto name = attr(file, "name");
    const auto hash = attr(file, "hash");
    const auto date = attr(file, "date");
    if (!name || !hash || !date) return;

    auto info = std::make_shared<EIM_FT_RecvStatusInfo>();
    info->setsid(*sid);
    info->setreceiverJID(*receiver);
    info->setrecvTime(KArith::IsoToLocalTime(*stamp));
    // A status other than these two becomes kFTRecvOther, so an unlisted result is reported
    // instead of dropped.
    if (*status == "success") {
        info->setstatus(kFTRecvSuccess);
    } else if (*status == "cancel") {
        info->setstatus(kFTRecvCancel);
    } else {
        info->setstatus(kFTRecvOther);
    }
    auto fileInfo = info->fileInfo();
    fileInfo->setname(*name);
    const auto size = attr(file, "size");
    fileInfo->setsize(size ? engine::int32Value(*size) : 0);
    fileInfo->sethash(*hash);
    fileInfo->setmodifyTime(KArith::IsoToLocalTime(*date));
    if (auto desc = engine::childTextIfAny(file, "desc")) fileInfo->setdesc(*desc);
    std::int32_t num = 0;
    std::int8_t pack = 0;
    readCounts(file, &num, &pack);
    info->setfileNum(num);
    info->setpack(pack);
    engine::report(kEventFTRecvStatus, std::move(info));
}

}  // namespace

// Chooses the handler by the action's type and ignores types other than `notify` and `push`. Both
// handlers receive a non-null `query`, since the action was found inside it.
void CNetDataProcess::ProTavor_FRUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    const auto action = attr(Op::XmlGetChildNodeTag(query, "action"), "type");
    if (!action) return;
    if (*action == "notify") {
        notify(query);
    } else if (*action == "push") {
        newFile(query);
    }
}
