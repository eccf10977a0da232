// The service's callbacks turned into application notifications, from the one table of
// ZKAppDelegateCallbackTable.h, and the service's questions about what is on screen.
#include <cstdint>
#include <string_view>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/ZKAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// What a callback of the table hands on; see ZK_CALLBACK_NOTICES.
struct NoticeArgs {
    // May stay null; the unread count is then given as 0.
    KovaltService* service = nullptr;
    std::shared_ptr<ns::Object> object = nullptr;
    std::shared_ptr<CEIMMUCRoom> room = nullptr;
    // Its meaning depends on the row's NoticeObject: a code, a room status, a list type or a
    // broadcast's record ID.
    std::int64_t number = 0;
    // The default -1 matches no form type and none of the kinds that sound, so a callback without
    // a kind cannot trigger either by accident.
    int kind = -1;
    bool flag = false;
    ns::Value list = {};
    std::string text = {};
};

// Wraps a typed list as a plain value array. The pointers are copied and the objects shared, so a
// receiver sees the same items as the service.
template <class T>
ns::Value listValue(const std::vector<std::shared_ptr<T>>& items)
{
    ns::Array list;
    list.reserve(items.size());
    for (const auto& item : items) list.emplace_back(item);
    return ns::Value(std::move(list));
}

// The table is expanded here for the row numbers and again below for the data. Both follow the
// table's order, so kRow_X is the index of X's entry in kNotices.
enum NoticeRow : std::size_t {
#define ZK_NOTICE_ROW(V, P, A, R) kRow_##V,
    ZK_CALLBACK_NOTICES(ZK_NOTICE_ROW)
#undef ZK_NOTICE_ROW
};

// Holds one entry per table row, with the callback's name made from the same token as its row
// number.
constexpr CallbackNotice kNotices[] = {
#define ZK_NOTICE_DATA(V, P, A, R) {.callback = #V, KS_PARAMS R},
    ZK_CALLBACK_NOTICES(ZK_NOTICE_DATA)
#undef ZK_NOTICE_DATA
};

std::shared_ptr<ns::Object> noticeNumber(std::int64_t value) { return std::make_shared<AppNumber>(value); }

// The object (and user information) of a notification.
std::pair<std::shared_ptr<ns::Object>, ns::Value> payload(NoticeObject what, const NoticeArgs& args)
{
    // Each case reads only the fields its kind needs, so a table row must name a kind whose fields
    // its callback fills in.
    switch (what) {
    case NoticeObject::None:
        return {};
    case NoticeObject::Argument:
        return {args.object, {}};
    case NoticeObject::Code:
        return {noticeNumber(args.number), {}};
    case NoticeObject::UnreadCount:
        // Asked from the service at the moment of posting, not handed on by the callback.
        return {noticeNumber(args.service ? args.service->fetchMUCMessageUnreadCount() : 0), {}};
    case NoticeObject::RoomCreated:
    case NoticeObject::RoomClosed: {
        auto info = CEIMUIRoomInfo::itemWithRoomstatus(std::dynamic_pointer_cast<CEIMMUCRoom>(args.object),
                                                       static_cast<int>(args.number));
        // Opening and closing share one payload type; this flag tells the receiver which of the
        // two happened.
        info->create = what == NoticeObject::RoomCreated;
        return {info, {}};
    }
    case NoticeObject::MemberEntered:
    case NoticeObject::MemberLeft: {
        // Without a room the notice carries an empty room ID.
        auto info = CEIMUIMUCInfo::itemWithContactroomID(std::dynamic_pointer_cast<CEIMContact>(args.object),
                                                         args.room ? args.room->RoomID() : std::string());
        info->enter = what == NoticeObject::MemberEntered;
        return {info, {}};
    }
    case NoticeObject::SingleChatPage:
        return {ZKLoadInfo::objectWithTypeallLoadedobject(1, args.flag, args.list), {}};
    case NoticeObject::RoomPage:
    case NoticeObject::MessageList: {
        auto info = CEIMUILoadInfo::itemWithTypeisAllLoaded(
            what == NoticeObject::RoomPage ? 1 : static_cast<int>(args.number), args.flag);
        info->userInfo = args.list;
        return {info, {}};
    }
    case NoticeObject::BroadcastStatus:
        return {CEIMUIBrtStatus::itemWithRecordIDsucceed(args.number, args.flag), {}};
    case NoticeObject::Photo:
        return {PhotoInfo::itemWithPathwithSuccess(args.text, args.flag), {}};
    case NoticeObject::TaskWithCode: {
        ns::Dictionary info;
        // The one kind that also fills the user information: the task itself is the object and its
        // code travels beside it.
        info.set("code", ns::Value(args.number));
        return {args.object, ns::Value(std::move(info))};
    }
    }
    return {};
}

void post(const char* name, NoticeObject what, const NoticeArgs& args)
{
    auto [object, info] = payload(what, args);
    ns::NotificationCenter::defaultCenter().postNotificationName(name, std::move(object), std::move(info));
}

// Posts what `row` says for a callback that handed on `args`.
void postNotices(const CallbackNotice& row, const NoticeArgs& args)
{
    bool other = false;
    if (row.branch == NoticeBranch::ByCode) other = args.number != 0;
    if (row.branch == NoticeBranch::ByFormType) {
        // On a ByFormType row, kind 2 takes the other name and kinds 0 and 1 the main one. A kind
        // such as 5 posts nothing at all.
        if (args.kind != 0 && args.kind != 1 && args.kind != 2) return;
        other = args.kind == 2;
    }
    // The other branch ends here, without a sound or a second notification, even if the row has no
    // other name.
    if (other) {
        if (row.otherName) post(row.otherName, row.otherObject, args);
        return;
    }
    if (row.name) post(row.name, row.object, args);
    // The selective setting sounds for kinds 1, 3 and 5, so kind 2 stays silent. The sound does
    // not depend on the row having a main name.
    const bool sounds = row.sound == NoticeSound::AfterName ||
                        (row.sound == NoticeSound::ForChatBroadcastOrSystem &&
                         (args.kind == 1 || args.kind == 3 || args.kind == 5));
    if (sounds) playSound();
    // Goes out last, so observers of the main name have been notified before those of the second.
    if (row.thenName) post(row.thenName, row.thenObject, args);
}

}  // namespace

// Turns each table row into a delegate method that packs its own parameters into NoticeArgs and
// posts what the row says. A callback's signature, arguments and notifications thus stay together
// in the table.
#define ZK_DEFINE_NOTICE_CALLBACK(V, P, A, R) \
    void ZKAppDelegate::V(KS_PARAMS P) { postNotices(kNotices[kRow_##V], NoticeArgs{KS_PARAMS A}); }
ZK_CALLBACK_NOTICES(ZK_DEFINE_NOTICE_CALLBACK)
#undef ZK_DEFINE_NOTICE_CALLBACK

std::span<const CallbackNotice> ZKAppDelegate::callbackNotices() { return kNotices; }

// ---------------------------------------------------------------- questions

std::optional<std::string> ZKAppDelegate::kovaltServicetranslateString(KovaltService&, const std::string& key)
{
    return stringWithKey(key);
}

namespace {

// Whether the detail on screen is a `screenClass` whose userInfo's `key` is `value`. The first
// controller of the home screen's detail column decides, whatever is pushed above it.
bool showsConversation(std::string_view screenClass, std::string_view key, const std::string& value)
{
    const auto screen = ZKHomeViewController::shownDetailRoot();
    // The class name is compared exactly, so a subclass with a name of its own does not count.
    if (!screen || screen->className() != screenClass) return false;
    const ns::Value shown = screen->valueForKeyPath("userInfo." + std::string(key));
    // A missing value or one that is not a string counts as another conversation. With RoomID "r1"
    // on screen, only a question about "r1" gets true.
    return shown.isString() && shown.string() == value;
}

}  // namespace

bool ZKAppDelegate::kovaltServiceisCurrentSUCView(KovaltService&, const std::string& peerJid)
{
    return showsConversation("ZKSucViewController", "JID", peerJid);
}

bool ZKAppDelegate::kovaltServiceisCurrentMUCView(KovaltService&, const std::string& roomId)
{
    return showsConversation("ZKMucViewController", "RoomID", roomId);
}

bool ZKAppDelegate::kovaltServiceisCurrentExtmsgView(KovaltService&, const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    // The screen is matched by the message this one replies to, not by its own Mid. A message that
    // quotes nothing is therefore never current.
    const auto quoted = brtMsg ? brtMsg->ReBrtMsg() : nullptr;
    return quoted && showsConversation("BrtMsgViewController", "Mid", quoted->Mid());
}
