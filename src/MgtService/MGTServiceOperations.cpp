/*
 * Carries out the data operations, from the request body to the caller's answer. A public method
 * builds the JSON body and a Reply holding what the answer will need, and passes both with a table
 * row to runOperation. That queues the request; when the answer comes, it decodes the envelope and
 * gives the row's functions to the service's dispatch. Those functions fill the shared Reply, some
 * also writing to the database or the photo folder, and the last step makes the response from it.
 * Photo requests for a caller's folder are answered from disk when the file is there.
 */
#include <system_error>

#include "CommonKits/Additions/NSDateAddtions.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMOObject/KMOMgtPub.h"
#include "KMOObject/KMOPubDevice.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPMgtPub.h"
#include "KMPObject/KMPPubDevice.h"
#include "MgtPubDB/MgtPubDB.h"
#include "MgtPubDB/MgtPubRecords.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTServiceDelegate.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpTransportCode.h"
#include "PubArith/KArith.h"
#include "platform/foundation/FileManager.h"

// The data operations of the management service. Each is one row of kOperations: its action
// path, whether it refuses to send unless logged in, how its response's code and result are
// made, the delegate operation it calls, and three mappings run by the reply dispatch (common
// block: the reply body into the result; error block; a last step before the response is made).
// A reply of code 0 whose body is not of the operation's reply class gives no result; an empty
// reply runs the common block with no body, which gives each operation's empty answer.

struct MGTService::Reply {
    ns::Value result;                         // the operation's result, null until made
    std::optional<std::string> requestedJID;  // the photo operations
    std::optional<std::filesystem::path> folder;  // the caller's photo folder
};

using BodyPtr = std::shared_ptr<ns::Object>;
using DelegateCall = void (MGTServiceDelegate::*)(int, const std::shared_ptr<MGTHttpRespose>&);

// The steps are plain function pointers and hold no state, so what belongs to one call travels in
// Reply. A null pointer means the step is left out. `action` has to view a null-terminated
// literal, because runOperation passes its data() on as a C string.
struct MGTService::Operation {
    std::string_view action;
    // When set and the user is not logged in, runOperation returns kRefusedNotLoggedIn, queues
    // nothing and does not call the block.
    bool checksStatus;
    bool codeIsTransport;   // the response's code is the transport code (app counters)
    bool resultNeedsReply;  // no result unless a reply was read (transport code 0)
    // Null when the delegate has no operation for this request.
    DelegateCall delegateCall;
    // Runs when the reply succeeded; `body` is null if the reply had none.
    void (*common)(MGTService&, const BodyPtr& body, Reply&);
    // Runs after a transport failure, with envelope code 0, and after an envelope code other than
    // success.
    void (*error)(MGTService&, int code, std::int32_t envelopeCode, Reply&);
    // Runs after either of the two, so it also sees failed replies; `envelope` can be null.
    void (*finish)(MGTService&, const std::shared_ptr<KMPMgt>& envelope, Reply&);
};

namespace {

using Reply = MGTService::Reply;

// Every data request carries these two headers of its own (the body is not compressed).
const HttpRequest::Headers kOperationHeaders = {
    {"Content-Type", "application/json; charset=utf-8"},
    {"Content-encoding", "gzip,deflate"},
};

// The one permission that storePermission reads and writes.
constexpr std::uint32_t kPermissionID = 1;
// Asked for as both height and width of a photo.
constexpr std::int32_t kPhotoSize = 70;
// This envelope code and the next make avatarErrorIn delete the photo file; other codes leave it
// in place.
constexpr std::int32_t kPhotoGone = 300;
constexpr std::int32_t kNoPhoto = 301;

// Gives null both for a null body and for a body of another class; replyBody exists for the
// callers that must tell the two apart.
template <class T>
std::shared_ptr<T> bodyAs(const BodyPtr& body)
{
    return std::dynamic_pointer_cast<T>(body);
}

// Null as null; a missing body reads as the class's empty body (as a message to nothing
// would), a body of another class as no body at all (`ok` false).
template <class T>
std::shared_ptr<T> replyBody(const BodyPtr& body, bool& ok)
{
    ok = true;
    // A success without a body still gives an object to read. For the app counters its list is
    // empty, so the caller gets an empty array and not null.
    if (!body) return std::make_shared<T>();
    auto typed = bodyAs<T>(body);
    ok = typed != nullptr;
    return typed;
}

// Looks at the first element only: a null there gives no text even when a later element has some.
std::optional<std::string> operationsFirstText(const std::vector<ns::Value>& list)
{
    if (list.empty() || list[0].isNull()) return std::nullopt;
    return list[0].stringValue();
}

// ---- app counters ----

void appInfoCommon(MGTService&, const BodyPtr& body, Reply& reply)
{
    bool ok = false;
    auto list = replyBody<KMPMgtPubAppList>(body, ok);
    if (!ok) return;
    ns::Array out;
    for (const auto& element : list->appinfo_list()) {
        // Null entries are skipped, so the result can be shorter than the list in the reply.
        if (!element) continue;
        auto info = std::make_shared<KMOMgtPubAppInfo>();
        info->setappID(element->app_id());
        info->setunreadMsgCount(element->msg_unread());
        out.push_back(ns::Value(info));
    }
    reply.result = ns::Value(std::move(out));
}

// ---- user card ----

void vCardCommon(MGTService& service, const BodyPtr& body, Reply& reply)
{
    bool ok = false;
    auto card = replyBody<KMPMgtPubvCard>(body, ok);
    if (!ok) return;
    // The version is looked up under the JID that was asked for, which vCardWithJID left in the
    // Reply, not under one from the answer.
    const std::optional<std::string> stored = service.db()->vCardVersionWithJID(reply.requestedJID);
    // An unchanged card gives no result: with "5" stored and "5" in the reply, the caller gets
    // code 0 and a null outParam. With "6" in the reply, or a version missing on either side, the
    // card is built.
    if (card->ver() && stored && *card->ver() == *stored) return;
    auto out = std::make_shared<KMOMgtPubvCard>();
    // Each part is copied only if the reply has it. A reply without card data still gives a card
    // object, with its fields unset.
    if (const auto& v = card->vcard()) {
        out->setname(v->name());
        out->setaccount(v->account());
        out->setgender(v->gender());
        out->setemail(operationsFirstText(v->emails()));
        // With no part-time titles the field stays unset instead of being given an empty list.
        // Null entries are dropped here as in the phone list below.
        if (!v->parttime_titles().empty()) {
            std::vector<std::shared_ptr<KOMMgtPubvCard_ParttimeTitle>> titles;
            for (const auto& t : v->parttime_titles()) {
                if (!t) continue;
                auto title = std::make_shared<KOMMgtPubvCard_ParttimeTitle>();
                title->settid(t->tid());
                title->settname(t->tname());
                title->setdids(t->dids());
                title->setdnames(t->dnames());
                titles.push_back(std::move(title));
            }
            out->setparttimeTitles(std::move(titles));
        }
        if (const auto& t = v->tel()) {
            auto tel = std::make_shared<KOMMgtPubvCard_Tel>();
            tel->setmobiles(t->mobiles());
            // Unlike the titles, this list is set whenever there is a phone part, even if it is
            // empty.
            std::vector<std::shared_ptr<KOMMgtPubvCard_TelFixed>> fixed;
            for (const auto& f : t->fixed_tel()) {
                if (!f) continue;
                auto entry = std::make_shared<KOMMgtPubvCard_TelFixed>();
                entry->setlandline(f->landline());
                entry->setext(f->ext());
                fixed.push_back(std::move(entry));
            }
            tel->setfixedTel(std::move(fixed));
            out->settel(std::move(tel));
        }
        if (const auto& c = v->company()) {
            auto company = std::make_shared<KOMMgtPubvCard_Company>();
            company->setcid(c->cid());
            company->setfullName(c->full_name());
            company->setshortName(c->short_name());
            out->setcompany(std::move(company));
        }
        if (const auto& d = v->dept()) {
            auto dept = std::make_shared<KOMMgtPubvCard_Dept>();
            dept->setdids(d->dids());
            dept->setnames(d->names());
            out->setdept(std::move(dept));
        }
        if (const auto& t = v->title()) {
            auto title = std::make_shared<KOMMgtPubvCard_Title>();
            title->settid(t->tid());
            title->setname(t->name());
            out->settitle(std::move(title));
        }
    }
    reply.result = ns::Value(out);
}

// ---- server time ----

void serverTimeCommon(MGTService& service, const BodyPtr& body, Reply&)
{
    bool ok = false;
    auto time = replyBody<KMPMgtServerTime>(body, ok);
    // The user can have been cleared while the request was under way.
    if (!ok || !service.user()) return;
    // The time goes into the user's login info, not into the Reply; serverTimeFinish picks it up
    // from there.
    service.user()->info()->setmgtTime(NSDateAddtions::dateSince1970(time->server_time()));
}

// Reads back the time that serverTimeCommon stored. As it also runs after an error, an envelope
// error gives the last time known. After a transport failure runOperation drops the result,
// because this row needs a reply.
void serverTimeFinish(MGTService& service, const std::shared_ptr<KMPMgt>&, Reply& reply)
{
    const auto& user = service.user();
    const std::optional<ns::Date> time = user ? user->info()->mgtTime() : std::nullopt;
    reply.result = time ? ns::Value(*time) : ns::Value();
}

// ---- configuration ----

template <class Part>
void addAddresses(ns::Dictionary& out, const std::shared_ptr<Part>& part, std::string_view name)
{
    // A missing part or empty address leaves its key out, so callers have to test for each key. A
    // help part with only a plain address gives "help_http" and no "help_https".
    if (!part) return;
    if (part->http() && !part->http()->empty()) out.set(std::string(name) + "_http", *part->http());
    if (part->https() && !part->https()->empty()) out.set(std::string(name) + "_https", *part->https());
}

// Uses bodyAs and not replyBody: an empty success must give no result here, since an empty body
// would otherwise write rows without values over the configuration.
void configCommon(MGTService& service, const BodyPtr& body, Reply& reply)
{
    auto cfg = bodyAs<KMPMgtPubCfgInfo>(body);
    if (!cfg) return;
    const auto& url = cfg->url_info();
    const auto personal = url ? url->personal_setting() : nullptr;
    const auto files = url ? url->file_server() : nullptr;
    const auto help = url ? url->help() : nullptr;
    const auto score = url ? url->score() : nullptr;
    const auto http = [](const auto& part) { return part ? part->http() : std::nullopt; };
    const auto https = [](const auto& part) { return part ? part->https() : std::nullopt; };
    // The numbers are the ids under which the values are kept in the database: 2 for the version,
    // then a plain and a secure address for each part. Changing one would stop it matching rows
    // already stored.
    const std::pair<std::int32_t, std::optional<std::string>> rows[] = {
        {2, cfg->version()}, {3, http(personal)}, {4, https(personal)}, {5, http(files)}, {6, https(files)},
        {7, http(help)},     {8, https(help)},    {9, http(score)},     {10, https(score)},
    };
    // A row is written for each id even when its value is missing, whereas the dictionary below
    // leaves missing values out.
    for (const auto& [id, value] : rows) {
        auto row = std::make_shared<MgtPubConfigure>();
        row->setconfigureID(id);
        row->setvalue(value);
        service.db()->configureInsert(row);
    }
    ns::Dictionary out;
    if (cfg->version()) out.set("version", *cfg->version());
    addAddresses(out, personal, "personal_setting");
    addAddresses(out, help, "help");
    addAddresses(out, files, "file_server");
    addAddresses(out, score, "score");
    reply.result = ns::Value(std::move(out));
}

// ---- advert and channel: the reply body itself ----

template <class T>
void bodyCommon(MGTService&, const BodyPtr& body, Reply& reply)
{
    // Without a body of the expected class the result stays null, also after a success.
    if (auto typed = bodyAs<T>(body)) reply.result = ns::Value(typed);
}

// ---- permission ----

void storePermission(MGTService& service, std::int64_t perm)
{
    // Remembers the permission for the current user's JID, which is absent when there is no user.
    const auto& user = service.user();
    const std::optional<std::string> jid = user ? user->JID() : std::nullopt;
    const std::optional<std::string> stored = service.db()->permValueWithPermIDwithJID(kPermissionID, jid);
    // Saves a write when the number is unchanged: stored "3" and a new 3 end here. An empty stored
    // text counts as missing, so a 0 is written and not taken as already there.
    if (stored && !stored->empty() && ns::Value(*stored).intValue() == perm) return;
    service.db()->permInsertWithPermIDwithValuewithJID(kPermissionID, std::to_string(perm), jid);
}

void permCommon(MGTService& service, const BodyPtr& body, Reply& reply)
{
    bool ok = false;
    auto permBody = replyBody<KMPPerm>(body, ok);
    if (!ok) return;
    // A body without the inner part counts as permission 0.
    const std::int64_t perm = permBody->enc() ? permBody->enc()->perm() : 0;
    ns::Dictionary out;
    out.set("perm", perm);
    reply.result = ns::Value(std::move(out));
    storePermission(service, perm);
}

// An authority error does not reach permCommon, and the row has no error function, so it is turned
// into a permission of 0 here. With "3" stored, the caller gets perm 0 beside the error code and
// the database gets "0". Other errors leave the stored value alone and the result null.
void permFinish(MGTService& service, const std::shared_ptr<KMPMgt>& envelope, Reply& reply)
{
    if (!envelope || envelope->code() != kAuthorityError) return;
    ns::Dictionary out;
    out.set("perm", 0);
    reply.result = ns::Value(std::move(out));
    storePermission(service, 0);
}

// ---- recommendation ----

void recommendCommon(MGTService&, const BodyPtr& body, Reply& reply)
{
    bool ok = false;
    auto recommend = replyBody<KMRecd_RecommendPhone>(body, ok);
    if (!ok) return;
    ns::Dictionary out;
    // Without a phone number in the reply the caller gets an empty dictionary, not null.
    if (recommend->dest_phone()) out.set("dest_phone", *recommend->dest_phone());
    reply.result = ns::Value(std::move(out));
}

// ---- photos ----

// "<folder>/<name>.jpg" when the name (from a peer) is one safe path component; else none.
std::optional<std::filesystem::path> photoFile(const std::filesystem::path& folder,
                                               const std::optional<std::string>& name)
{
    // The photo paths read, written and deleted in these operations are made here, so they pass
    // the same test and agree on the name: folder "P" and name "u1" give "P/u1.jpg".
    if (!name || !ns::FileManager::isSafePathComponent(*name)) return std::nullopt;
    return folder / (*name + ".jpg");
}

// Replaces the photo file with the decoded picture; the old file stays when the text does not
// decode or the write fails. The path written, or none.
std::optional<std::string> writePhoto(const std::filesystem::path& folder, const std::optional<std::string>& name,
                                      const std::string& pictureText)
{
    const std::optional<std::filesystem::path> file = photoFile(folder, name);
    if (!file) return std::nullopt;
    // Decoded before the disk is touched, so a text that does not decode creates no folder.
    const std::optional<KArith::Bytes> bytes = KArith::dataWithBase64EncodedString(pictureText);
    if (!bytes) return std::nullopt;
    std::error_code ec;
    // The error is not looked at: without the folder the write below fails and reports it.
    std::filesystem::create_directories(folder, ec);
    // The call returns an error, so a true value means that the write failed.
    if (ns::FileManager::writeFileAtomically(*file, *bytes)) return std::nullopt;
    return file->string();
}

// A missing file or a failed removal is ignored; the error_code form does not throw for either.
void removePhoto(const std::filesystem::path& folder, const std::optional<std::string>& name)
{
    const std::optional<std::filesystem::path> file = photoFile(folder, name);
    std::error_code ec;
    if (file) std::filesystem::remove(*file, ec);
}

// Makes the photo record and writes the picture file. `body` must not be null. The file name is a
// separate argument because the two callers name their files differently: one by the JID in the
// reply, the other by the JID asked for.
std::shared_ptr<KMOMgtPubUserPhoto> photoFromReply(const std::shared_ptr<KMPMgtPubUserPhoto>& body,
                                                   const std::filesystem::path& folder,
                                                   const std::optional<std::string>& fileName)
{
    auto photo = std::make_shared<KMOMgtPubUserPhoto>();
    photo->setjid(body->jid());
    photo->setver(body->ver());
    if (const auto& picture = body->photo()) {
        // Without picture text no file is written and the path stays unset, though the size is
        // still copied. The path is also empty when writePhoto fails, so a path in the record
        // means that the file was written.
        if (picture->photo() && !picture->photo()->empty())
            photo->setphotoFilePath(writePhoto(folder, fileName, *picture->photo()));
        photo->setphotoHeight(picture->photo_h());
        photo->setphotoWidth(picture->photo_w());
    }
    return photo;
}

// Stores the picture in the service's own folder and then the record in the database. The record
// goes in last because it holds the path that the write gave.
void avatarCommon(MGTService& service, const BodyPtr& body, Reply& reply)
{
    auto typed = bodyAs<KMPMgtPubUserPhoto>(body);
    if (!typed) return;
    auto photo = photoFromReply(typed, service.userPhotoFolder(), typed->jid());
    service.db()->userPhotoInsert(photo);
    reply.result = ns::Value(photo);
}

// Writes to the caller's folder and leaves the database alone. The file is named after the JID
// asked for, since that is the name avatarWithJIDrelativePath looks for on the next call.
void folderAvatarCommon(MGTService&, const BodyPtr& body, Reply& reply)
{
    auto typed = bodyAs<KMPMgtPubUserPhoto>(body);
    if (!typed || !reply.folder) return;
    reply.result = ns::Value(photoFromReply(typed, *reply.folder, reply.requestedJID));
}

// An error still gives a photo, holding nothing but the JID, so the caller can tell whose request
// failed. The file goes only for the two codes: 300 for "u1" deletes "u1.jpg", while a final token
// refusal or a transport failure keeps the old picture.
void avatarErrorIn(const std::filesystem::path& folder, std::int32_t envelopeCode, Reply& reply)
{
    auto photo = std::make_shared<KMOMgtPubUserPhoto>();
    photo->setjid(reply.requestedJID);
    reply.result = ns::Value(photo);
    if (envelopeCode == kPhotoGone || envelopeCode == kNoPhoto) removePhoto(folder, reply.requestedJID);
}

void avatarError(MGTService& service, int, std::int32_t envelopeCode, Reply& reply)
{
    avatarErrorIn(service.userPhotoFolder(), envelopeCode, reply);
}

void folderAvatarError(MGTService&, int, std::int32_t envelopeCode, Reply& reply)
{
    if (reply.folder) avatarErrorIn(*reply.folder, envelopeCode, reply);
}

// Positions in kOperations, so both must keep the same order; the compiler does not check it.
// kPerm is 7 and picks the eighth row, "perm/PermRequest.json".
enum OperationIndex {
    kAppInfo, kVCard, kServerTime, kConfig, kAdvert, kChannel, kFeedback, kPerm, kRecommend, kAvatar, kFolderAvatar,
};

}  // namespace

namespace {

// Waiting requests point to these rows, so the table has to live as long as the program. The
// feedback row has no steps, and its caller learns the outcome from the codes alone. The last two
// rows send the same action and differ in where the photo goes and in whether the delegate hears
// of it.
const MGTService::Operation kOperations[] = {
    // action                                  status  code=transport  result needs reply
    {"common/GetAppInfo.json", false, true, true, nullptr, appInfoCommon, nullptr, nullptr},
    {"common/GetUserInfo.json", false, false, true, &MGTServiceDelegate::requestVCardwithObject, vCardCommon, nullptr,
     nullptr},
    {"common/GetServerTime.json", true, false, true, &MGTServiceDelegate::requestServerTimewithObject,
     serverTimeCommon, nullptr, serverTimeFinish},
    {"common/GetCfgInfo.json", true, false, false, nullptr, configCommon, nullptr, nullptr},
    {"advert/GetImageAdDetailRequest.json", true, false, false, nullptr, bodyCommon<KMPAdvertImageListDetail>,
     nullptr, nullptr},
    {"channel/GetChannelDetailRequest.json", true, false, false, nullptr, bodyCommon<KMPChannelListDetail>, nullptr,
     nullptr},
    {"feedback/UploadFeedbackRequest.json", true, false, false, nullptr, nullptr, nullptr, nullptr},
    {"perm/PermRequest.json", true, false, false, nullptr, permCommon, nullptr, permFinish},
    {"recommend/RecommendPhone.json", true, false, false, nullptr, recommendCommon, nullptr, nullptr},
    {"common/GetUserHeadPic.json", true, false, true, &MGTServiceDelegate::requestAvatarwithObject, avatarCommon,
     avatarError, nullptr},
    {"common/GetUserHeadPic.json", true, false, true, nullptr, folderAvatarCommon, folderAvatarError, nullptr},
};

}  // namespace

// Queues one request and prepares its answer. kQueued says only that the request was accepted;
// success or failure comes later through the block. `operation` must be a row of the static table,
// as its address is kept until the answer.
std::int32_t MGTService::runOperation(const Operation& operation, std::optional<std::string> body, MGTBlock block,
                                      std::shared_ptr<Reply> reply)
{
    checkThread(operation.action.data());
    if (operation.checksStatus && status() != kLoggedIn) return kRefusedNotLoggedIn;
    // The waiting request does not keep the service alive. If the service is gone when the answer
    // comes, the answer is dropped.
    std::weak_ptr<MGTService> weak = std::static_pointer_cast<MGTService>(shared_from_this());
    const Operation* op = &operation;
    // Can run twice for one request: a first token refusal returns from the dispatch without an
    // answer, and the handler runs again after the renewal. So it must not move the block or the
    // Reply out of its captures.
    auto handler = [weak, op, reply, block = std::move(block)](int code, std::optional<ns::Value> json) {
        auto self = weak.lock();
        if (!self) return;
        const std::shared_ptr<KMPMgt> envelope = json ? dictionaryToKPMClass(*json) : nullptr;
        MGTService& service = *self;
        // Stays empty when the row has no such step; the dispatch tests for that before calling.
        CommonBlock common;
        if (op->common) common = [&service, op, reply](const BodyPtr& b) { op->common(service, b, *reply); };
        ErrorBlock error;
        if (op->error)
            error = [&service, op, reply](int c, std::int32_t e) { op->error(service, c, e, *reply); };
        // Captures locals by reference, which holds only because the dispatch calls it before
        // returning or not at all. It must not be stored for later.
        const NotificationBlock notification = [&service, op, reply, &block, &envelope, code] {
            if (op->finish) op->finish(service, envelope, *reply);
            // After a transport failure without an envelope this is 0 for most rows, so a caller
            // has to check the transport code before reading 0 as success. The app counters repeat
            // the transport code here.
            const std::int32_t responseCode = op->codeIsTransport ? code : (envelope ? envelope->code() : 0);
            // Drops what a step made without a reply, such as the bare photo of avatarErrorIn or
            // the old time of serverTimeFinish.
            ns::Value out = op->resultNeedsReply && code != kHttpReplyRead ? ns::Value() : reply->result;
            const auto response = MGTHttpRespose::objectWithCodeoutParam(responseCode, std::move(out));
            if (block) block(code, response);
            // The delegate is the one set when the answer arrives, not when the request was
            // queued.
            if (op->delegateCall && service.delegate_) (service.delegate_->*op->delegateCall)(code, response);
        };
        service.performWithObjectwithCodecommonBlockerrorBlocknotificationsHandlerBlock(envelope, code, common, error,
                                                                                         notification);
    };
    requestWithUseractionrequestIDbodyheadwithKMOObjectusingBlock(user_, std::string(operation.action), std::nullopt,
                                                                  std::move(body), kOperationHeaders, nullptr,
                                                                  std::move(handler));
    return kQueued;
}

std::int32_t MGTService::appInfoWithIDsusingBlock(const std::vector<std::string>& appIDs, MGTBlock block)
{
    KMPMgtPubAppList_RT body;
    std::vector<ns::Value> ids(appIDs.begin(), appIDs.end());
    body.setapp_ids(std::move(ids));
    return runOperation(kOperations[kAppInfo], JSONString(body), std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::vCardWithJIDusingBlock(const std::optional<std::string>& jid, MGTBlock block)
{
    KMPMgtPubvCard_RT body;
    body.setjid(jid);
    body.setphoto(1);
    auto reply = std::make_shared<Reply>();
    // Kept because the comparison with the stored card version happens only when the answer comes.
    reply->requestedJID = jid;
    return runOperation(kOperations[kVCard], JSONString(body), std::move(block), std::move(reply));
}

// Tests the login itself, ahead of runOperation, because here a refusal is also answered: block
// and delegate get kRefusedNotLoggedIn in place of a transport code, before the call returns. The
// object argument is ignored.
std::int32_t MGTService::serverTimeusingBlock(const std::shared_ptr<ns::Object>&, MGTBlock block)
{
    if (status() != kLoggedIn) {
        const auto response = MGTHttpRespose::objectWithCodeoutParam(0, {});
        if (block) block(kRefusedNotLoggedIn, response);
        if (delegate_) delegate_->requestServerTimewithObject(kRefusedNotLoggedIn, response);
        return kRefusedNotLoggedIn;
    }
    return runOperation(kOperations[kServerTime], std::nullopt, std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::configWithVersionusingBlock(const std::optional<std::string>& version, MGTBlock block)
{
    KMPMgtPubCfgInfo_RT body;
    body.setversion(version);
    return runOperation(kOperations[kConfig], JSONString(body), std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::advertWithScreenTypedisplayPositionversionadvertIDsusingBlock(
    const std::optional<std::string>& screenType, std::int32_t displayPosition, const std::optional<std::string>& version,
    const std::vector<ns::Value>& advertIDs, MGTBlock block)
{
    KMPAdvertImageListDetail_RT body;
    body.setscreen_type(screenType);
    body.setdisplay_position(displayPosition);
    body.setver(version);
    body.setadvert_ids(advertIDs);
    return runOperation(kOperations[kAdvert], JSONString(body), std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::channelDetailWithScreenTypechannelVersionchannelIDsusingBlock(
    const std::optional<std::string>& screenType, const std::optional<std::string>& channelVersion,
    const std::vector<ns::Value>& channelIDs, MGTBlock block)
{
    KMPChannelListDetail_RT body;
    body.setscreen_type(screenType);
    body.setchannels_ver(channelVersion);
    body.setchannelids(channelIDs);
    return runOperation(kOperations[kChannel], JSONString(body), std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::feedbackWithObjectwithAppVerusingBlock(const std::shared_ptr<KMOFeedback>& feedback,
                                                               const std::optional<std::string>& appVersion,
                                                               MGTBlock block)
{
    KMPFeedbackUpload_RT body;
    body.setapp_ver(appVersion);
    // Without feedback only the app version is sent. Feedback without a device still sends a
    // device object, with its fields unset.
    if (feedback) {
        body.setcontent(feedback->content());
        auto device = std::make_shared<KMPPubDeviceInfo>();
        if (const auto& d = feedback->device()) {
            device->setmodel(d->model());
            device->setmanufacturers(d->manufacturers());
            device->setos_ver(d->osVersion());
            device->setnetwork_carrier(d->networkCarrier());
            device->setnetwork_type(d->networkType());
            device->setproxy_address(d->proxyAddress());
            device->setproxy_port(d->proxyPort());
            auto screen = std::make_shared<KMPPubDeviceScreen>();
            screen->setwidth(d->screenWidth());
            screen->setheight(d->screenHeight());
            device->setscreen(std::move(screen));
        }
        body.setdevice(std::move(device));
    }
    return runOperation(kOperations[kFeedback], JSONString(body), std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::permUsingBlock(MGTBlock block)
{
    return runOperation(kOperations[kPerm], std::nullopt, std::move(block), std::make_shared<Reply>());
}

std::int32_t MGTService::recommendWithPhoneNumberusingBlock(const std::optional<std::string>& phoneNumber,
                                                           MGTBlock block)
{
    KMRecd_RecommendPhone_RT body;
    body.setdest_phone(phoneNumber);
    return runOperation(kOperations[kRecommend], JSONString(body), std::move(block), std::make_shared<Reply>());
}

// ---- database pass-throughs ----

std::optional<std::string> MGTService::permValueWithPermIDwithJID(std::uint32_t permID,
                                                                  const std::optional<std::string>& jid)
{
    return db_->permValueWithPermIDwithJID(permID, jid);
}

// Writes in any case, unlike storePermission, which skips an unchanged value.
void MGTService::updatePermValuewithPermIDwithJID(const std::optional<std::string>& value, std::uint32_t permID,
                                                  const std::optional<std::string>& jid)
{
    db_->permInsertWithPermIDwithValuewithJID(permID, value, jid);
}

void MGTService::shortcutChannelInsert(const std::shared_ptr<MgtPubShortcutChannel>& channel)
{
    db_->shortcutChannelInsert(channel);
}

void MGTService::shortcutChannelQueryDatawithJID(std::vector<std::shared_ptr<MgtPubShortcutChannel>>* out,
                                                 const std::optional<std::string>& jid)
{
    db_->shortcutChannelQueryDatawithJID(out, jid);
}

std::int32_t MGTService::shortcutChannelForderWithChannelIDwithJID(std::int32_t channelID,
                                                                   const std::optional<std::string>& jid)
{
    return db_->shortcutChannelForderWithChannelIDwithJID(channelID, jid);
}

void MGTService::shortcutChannelDeleteWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid)
{
    db_->shortcutChannelDeleteWithChannelIDwithJID(channelID, jid);
}

void MGTService::shortcutChannelUpdateOrderwithChannelIDwithJID(std::int32_t order, std::int32_t channelID,
                                                                const std::optional<std::string>& jid)
{
    db_->shortcutChannelUpdateOrderwithChannelIDwithJID(order, channelID, jid);
}

// ---- avatars ----

std::filesystem::path MGTService::userPhotoFolder() const
{
    // Only names the folder; writePhoto creates it with the first picture.
    return documents_ / "Kovalt" / "MGTPub" / "UserPhoto";
}

std::int32_t MGTService::avatarWithJIDdataFromNetusingBlock(const std::optional<std::string>& jid, bool dataFromNet,
                                                            MGTBlock block)
{
    // The user offers no photo dictionary ("avatarDictionary" names no field of MGTUser), so
    // no answer comes from memory and nothing is remembered there.
    const ns::Value dictionary = user_ ? user_->valueForKey("avatarDictionary") : ns::Value();
    if (!dataFromNet && jid && dictionary.isDictionary()) {
        if (const ns::Value* entry = dictionary.dictionary().find(*jid)) {
            auto photo = entry->objectAs<KMOMgtPubUserPhoto>();
            if (!photo) {
                photo = std::make_shared<KMOMgtPubUserPhoto>();
                photo->setjid(jid);
            }
            const auto response = MGTHttpRespose::objectWithCodeoutParam(0, ns::Value(photo));
            if (block) block(kHttpReplyRead, response);
            if (delegate_) delegate_->requestAvatarwithObject(kHttpReplyRead, response);
            return kQueued;
        }
    }
    // Refused by the return value alone, without calling the block, and before the database is
    // asked for a version.
    if (status() != kLoggedIn) return kRefusedNotLoggedIn;
    KMPMgtPubUserPhoto_RT body;
    body.setphoto_h(kPhotoSize);
    body.setphoto_w(kPhotoSize);
    body.setjid(jid);
    // The stored photo's version goes along only when the caller asks for data from the net.
    if (dataFromNet) body.setver(db_->userPhotoVersionWithJID(jid));
    auto reply = std::make_shared<Reply>();
    reply->requestedJID = jid;
    return runOperation(kOperations[kAvatar], JSONString(body), std::move(block), std::move(reply));
}

// Looks on disk first, so a photo already in the folder needs no login and no request. It is not
// refreshed while the file stays there. A JID that photoFile rejects is still asked for, but its
// picture is not written.
std::int32_t MGTService::avatarWithJIDrelativePathusingBlock(const std::optional<std::string>& jid,
                                                             const std::optional<std::string>& folder, MGTBlock block)
{
    // The return value is the only sign of a missing folder; the block is not called.
    if (!folder) return kRefusedNotLoggedIn;
    const std::optional<std::filesystem::path> file = photoFile(*folder, jid);
    std::error_code ec;
    if (file && std::filesystem::exists(*file, ec)) {
        auto photo = std::make_shared<KMOMgtPubUserPhoto>();
        photo->setjid(jid);
        photo->setphotoFilePath(file->string());
        // Runs before the method returns, so the caller must be ready for the answer by then. This
        // photo has no version or size, only JID and path.
        if (block) block(kHttpReplyRead, MGTHttpRespose::objectWithCodeoutParam(0, ns::Value(photo)));
        return kQueued;
    }
    if (status() != kLoggedIn) {
        // The response is null here, unlike in the other answers, so the block has to test it
        // before use.
        if (block) block(kRefusedNotLoggedIn, nullptr);
        return kRefusedNotLoggedIn;
    }
    KMPMgtPubUserPhoto_RT body;
    body.setphoto_h(kPhotoSize);
    body.setphoto_w(kPhotoSize);
    body.setjid(jid);
    auto reply = std::make_shared<Reply>();
    reply->requestedJID = jid;
    // The answer comes long after the argument is gone, so the folder travels in the Reply for
    // both folderAvatarCommon and folderAvatarError.
    reply->folder = std::filesystem::path(*folder);
    return runOperation(kOperations[kFolderAvatar], JSONString(body), std::move(block), std::move(reply));
}

// Looks only on disk and sends nothing. The owner's JID is ignored, as all photos share one
// folder. A rejected name and a missing file both give no path.
std::optional<std::string> MGTService::avatarFilePathWithJIDwithOwnerJID(const std::optional<std::string>& jid,
                                                                         const std::optional<std::string>&)
{
    const std::optional<std::filesystem::path> file = photoFile(userPhotoFolder(), jid);
    std::error_code ec;
    if (!file || !std::filesystem::exists(*file, ec)) return std::nullopt;
    return file->string();
}
