// The service's callbacks as the screens see them: the notification names and payloads, the
// message sound, the service's questions about the conversation on screen, and the menu entry
// that follows its contact.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <array>
#include <functional>
#include <set>
#include <thread>
#include <typeinfo>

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
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMUIMenuItem.h"
#include "app/ZKAppDelegate.h"
#include "platform/audio/SystemSound.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using apptest::Recorder;
using Check = std::function<void(const ns::Notification&)>;

// A notification expected: its name and what its object and user information must be.
struct Post {
    // Compared exactly, and at the same position in the order of posting, so a callback with two
    // posts must make them in the listed order.
    std::string name;
    Check check;
};

// For notifications that carry only their name: both the object and the user information must be
// empty.
Check none()
{
    return [](const ns::Notification& n) {
        EXPECT_EQ(n.object, nullptr);
        EXPECT_TRUE(n.userInfo.isNull());
    };
}

// Compares pointers, not contents, so the very object given to the callback must arrive. The
// lambda holds its own reference and keeps the object alive until the check runs.
Check is(std::shared_ptr<ns::Object> object)
{
    return [object](const ns::Notification& n) {
        EXPECT_EQ(n.object, object);
        EXPECT_TRUE(n.userInfo.isNull());
    };
}

// The object is exactly a `T` (not a subclass) and `fields` holds for it.
template <class T>
Check as(std::function<void(const T&)> fields)
{
    // The cast alone would let a subclass through; the typeid comparison then rules it out. The
    // ASSERT leaves only this lambda, before the null object would be dereferenced, and the
    // calling test goes on.
    return [fields](const ns::Notification& n) {
        const auto object = std::dynamic_pointer_cast<T>(n.object);
        ASSERT_NE(object, nullptr) << (n.object ? n.object->className() : "nil");
        EXPECT_TRUE(typeid(*object) == typeid(T)) << object->className();
        fields(*object);
    };
}

Check number(std::int64_t value)
{
    // For codes and counts, which travel boxed in an AppNumber because a notification's object
    // must be an ns::Object.
    return as<AppNumber>([value](const AppNumber& n) { EXPECT_EQ(n.value, value); });
}

// The objects of a page or list, in order.
std::vector<ns::Object*> objectsOf(const ns::Value& list)
{
    // Raw pointers are enough because the results are only compared by identity while the test
    // still owns the objects. Order and repeats are kept, and a value that is not an array gives
    // an empty list, which then fails against the expected one.
    std::vector<ns::Object*> out;
    if (list.isArray()) {
        for (const auto& item : list.array()) out.push_back(item.object().get());
    }
    return out;
}

// Gives each test a new delegate, while the service, the core and the sound state are shared by
// the process. That is why the constructor and the destructor both reset shared state. No
// application is launched: the tests call the delegate directly.
class AppCallbacks : public ::testing::Test {
protected:
    AppCallbacks()
    {
        // The test's own thread becomes the main thread, which the later checks of work from other
        // threads depend on. The default member initializers run before this body, so delegate_
        // already exists here.
        dispatch::setMainThread();
        GlobalCore::sharedInstance().resetForTesting();
        // Set after the reset, so that the reset cannot undo it; the sound counts in the callback
        // test need the voice on.
        GlobalCore::sharedInstance().setVoice(true);
        resetSoundForTesting();
        playSound();  // makes the sound
        // Forgets the play just made, so that it is not counted as a callback's sound.
        audio::SystemSound::clearPlayed();
    }
    ~AppCallbacks() override
    {
        ui::Application::shared().reset();
        // Work still queued for the main thread runs here, while delegate_ is alive, and not in
        // the middle of a later test.
        dispatch::drainMain();
        GlobalCore::sharedInstance().resetForTesting();
    }

    std::shared_ptr<ZKAppDelegate> delegate_ = std::make_shared<ZKAppDelegate>();
    // A reference to the one shared service: what a test changes in it outlasts the fixture.
    KovaltService& service_ = KovaltService::sharedKovaltService();
};

std::shared_ptr<CEIMMUCRoom> makeRoom(const std::string& id)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(id);
    return room;
}

std::shared_ptr<CEIMContact> makeContact(const std::string& jid)
{
    auto contact = std::make_shared<CEIMContact>();
    contact->setJID(jid);
    return contact;
}

// Only the form type is set, as the delegate's choice of notification is tested by it alone. The
// test passes 0 to 4, so the narrowing cast loses nothing.
std::shared_ptr<CEIMFTTask> makeTask(int formType)
{
    auto task = std::make_shared<CEIMFTTask>();
    task->setFormType(static_cast<std::int16_t>(formType));
    return task;
}

// Every callback of the delegate's table, each with its notifications (names, objects and user
// information) and the sounds it plays; some callbacks more than once, for their branches.
TEST_F(AppCallbacks, EveryCallbackPostsItsNotifications)
{
    using D = ZKAppDelegate;
    using Call = std::function<void(D&, KovaltService&)>;
    // One call of one callback with everything expected from it. The same callback may have
    // several rows, told apart by the label in the failure trace.
    struct Case {
        // A view, not a copy: the rows pass string literals, which outlive both the table and the
        // set of covered names.
        std::string_view callback;
        std::string label;
        Call call;
        // In posting order; an empty list demands that the callback posts nothing at all.
        std::vector<Post> posts;
        int sounds = 0;
    };
    // These objects are shared by the calls and the checks below, so that a check can ask for the
    // same object and not merely an equal one.
    const auto suc = std::make_shared<CEIMSUCMsg>();
    const auto muc = std::make_shared<CEIMMUCMsg>();
    const auto brt = std::make_shared<CEIMBrtMsg>();
    const auto sys = std::make_shared<CEIMSysMsg>();
    const auto recent = std::make_shared<CEIMRecentMsg>();
    const auto room = makeRoom("r1");
    const auto contact = makeContact("a@x");
    const auto card = std::make_shared<CEIMvCard>();
    const auto company = std::make_shared<CEIMLocCompany>();
    const auto partner = std::make_shared<CEIMunCompany>();
    const auto partners = std::make_shared<KSUnCorp>();
    const auto recentOf = [](int type) {
        auto r = std::make_shared<CEIMRecentMsg>();
        r->setMsgType(type);
        return r;
    };
    // The inner lambda copies the room, status and flag, because the check runs long after this
    // helper has returned. The flag is what tells a created room from a closed one, as both use
    // the same payload type.
    const auto roomInfo = [room](int status, bool create) {
        return as<CEIMUIRoomInfo>([=](const CEIMUIRoomInfo& i) {
            EXPECT_EQ(i.room, room);
            EXPECT_EQ(i.status, status);
            EXPECT_EQ(i.create, create);
        });
    };
    // Entering and leaving share one payload type and differ in the flag; the room is named by its
    // id, "r1", and not passed as an object.
    const auto memberInfo = [contact](bool enter) {
        return as<CEIMUIMUCInfo>([=](const CEIMUIMUCInfo& i) {
            EXPECT_EQ(i.contact, contact);
            EXPECT_EQ(i.roomID, "r1");
            EXPECT_EQ(i.enter, enter);
        });
    };
    // The path is compared as a plain string, so a callback given no path must deliver an empty
    // one, as the row for the deleted photo expects.
    const auto photo = [](const std::string& path, bool success) {
        return as<PhotoInfo>([=](const PhotoInfo& p) {
            EXPECT_EQ(p.photoPath, path);
            EXPECT_EQ(p.success, success);
        });
    };
    // Progress and result both post the task itself. With no code, as for progress, the user
    // information must be empty; with a code, here 7, it must be a dictionary holding that number
    // under "code".
    const auto transfer = [](const std::shared_ptr<CEIMFTTask>& task, std::optional<int> code) {
        return Check([=](const ns::Notification& n) {
            EXPECT_EQ(n.object, task);
            if (!code) {
                EXPECT_TRUE(n.userInfo.isNull());
                return;
            }
            ASSERT_TRUE(n.userInfo.isDictionary());
            const ns::Value* value = n.userInfo.dictionary().find("code");
            // The lookup gives a pointer that is null for a missing key, so this must stop the
            // check before the value is read.
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->intValue(), *code);
        });
    };
    // The count is fetched when the check runs, not when the table is built, so the posted number
    // is held against the service's state right after the callback. Wrapping it in a Check puts
    // that call off until then.
    const auto unread = Check([this](const ns::Notification& n) {
        number(service_.fetchMUCMessageUnreadCount())(n);
    });

    // Not const, because the rows for recent messages and file transfers are appended by the loops
    // below.
    std::vector<Case> cases = {
        // Messages: a room message sounds between its two posts, a new recent message of a
        // chat, broadcast or system message sounds with no post, a management notice (4) and
        // a room's entry (2) do not.
        {"kovaltServicedidReceiveSUCMsg", "", [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveSUCMsg(s, suc); },
         {{"kUpdateReceiveSucMsgNotification", is(suc)}}},
        {"kovaltServicedidReceiveMUCMsg", "", [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveMUCMsg(s, muc); },
         {{"kUpdateReceiveMucMsgNotification", is(muc)}, {"kUpdateTabMucUnreadCountNotification", unread}}, 1},
        {"kovaltServicedidReceiveExgmsg", "", [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveExgmsg(s, brt); },
         {{"kUpdateReceiveBrtMsgNotification", is(brt)}}},
        {"kovaltServiceextMsgsentStatus", "", [](D& d, KovaltService& s) { d.kovaltServiceextMsgsentStatus(s, 42, true); },
         {{"kUpdateSendBrtStatusNotification", as<CEIMUIBrtStatus>([](const CEIMUIBrtStatus& b) {
               EXPECT_EQ(b.recordID, 42);
               EXPECT_TRUE(b.succeed);
           })}}},
        {"kovaltServicedidReceiveUnionSystemMsg", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveUnionSystemMsg(s, sys); },
         {{"kReceiveKovaltSystemMsg", is(sys)}}},
        {"kovaltServicedidReceiveKovaltSystemMsg", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveKovaltSystemMsg(s, sys); },
         {{"kReceiveKovaltSystemMsg", is(sys)}}},
        {"kovaltServicedidReceiveOrgUpdateSystemMsg", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveOrgUpdateSystemMsg(s, sys); },
         {{"kReceiveOrgUpdateSystemMsg", is(sys)}}},
        {"kovaltServicedidReceiveMemoSystemMsg", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveMemoSystemMsg(s, sys); },
         {{"kReceiveMemoSystemMsg", is(sys)}}},
        {"kovaltServicedidSendMessage", "", [&](D& d, KovaltService& s) { d.kovaltServicedidSendMessage(s, recent); },
         {{"kDidSendMessage", none()}}},
        {"kovaltServicemessageStatusChanged", "",
         [&](D& d, KovaltService& s) { d.kovaltServicemessageStatusChanged(s, recent); },
         {{"kMessageStatusChanged", none()}}},
        {"kovaltServicedidUpdateRecentMsgList", "",
         [](D& d, KovaltService& s) { d.kovaltServicedidUpdateRecentMsgList(s, nullptr); },
         {{"kDidUpdateRecentMsgList", none()}}},
        {"kovaltServicedidLoadSUCMsgListisAllLoaded", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidLoadSUCMsgListisAllLoaded(s, {suc}, true); },
         {{"kUpdateSucMessageNotification", as<ZKLoadInfo>([&](const ZKLoadInfo& i) {
               // The callback has no type argument, so the 1 must come from the delegate; the row
               // for the general message list passes 3 and expects it back unchanged.
               EXPECT_EQ(i.type, 1);
               EXPECT_TRUE(i.allLoaded);
               EXPECT_EQ(objectsOf(i.userInfo), std::vector<ns::Object*>{suc.get()});
           })}}},
        {"kovaltServicedidLoadMUCMsgListisAllLoaded", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidLoadMUCMsgListisAllLoaded(s, {muc, muc}, false); },
         {{"kUpdateMucMessageNotification", as<CEIMUILoadInfo>([&](const CEIMUILoadInfo& i) {
               EXPECT_EQ(i.type, 1);
               EXPECT_FALSE(i.allLoaded);
               // The same message is passed twice to show that the page is handed on as it is: two
               // entries, with the repeat kept.
               EXPECT_EQ(objectsOf(i.userInfo), (std::vector<ns::Object*>{muc.get(), muc.get()}));
           })}}},
        {"kovaltServicedidUpdateMessageListmsgListisAllLoaded", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidUpdateMessageListmsgListisAllLoaded(s, 3, {recent}, true); },
         {{"kUpdateMessageDataSourceNotification", as<CEIMUILoadInfo>([&](const CEIMUILoadInfo& i) {
               // Here the type is the callback's own argument, passed through to the payload.
               EXPECT_EQ(i.type, 3);
               EXPECT_TRUE(i.allLoaded);
               EXPECT_EQ(objectsOf(i.userInfo), std::vector<ns::Object*>{recent.get()});
           })}}},
        // Rooms: a room closed by the user and by someone else look the same.
        {"kovaltServiceroomCreatedstatus", "", [&](D& d, KovaltService& s) { d.kovaltServiceroomCreatedstatus(s, room, 5); },
         {{"kUpdateMucRoomCreateRetNotification", roomInfo(5, true)}}},
        {"kovaltServiceroomClosedbyCurrentContactstatus", "by the user",
         [&](D& d, KovaltService& s) { d.kovaltServiceroomClosedbyCurrentContactstatus(s, room, true, 6); },
         {{"kUpdateMucRoomCloseNotification", roomInfo(6, false)}}},
        {"kovaltServiceroomClosedbyCurrentContactstatus", "by another",
         [&](D& d, KovaltService& s) { d.kovaltServiceroomClosedbyCurrentContactstatus(s, room, false, 6); },
         {{"kUpdateMucRoomCloseNotification", roomInfo(6, false)}}},
        {"kovaltServicecurrentContactInvitedToRoom", "",
         [&](D& d, KovaltService& s) { d.kovaltServicecurrentContactInvitedToRoom(s, room); },
         {{"kUpdateMeInvitedNotification", is(room)}}},
        {"kovaltServicecurrentContactJoinRoomstatus", "",
         [&](D& d, KovaltService& s) { d.kovaltServicecurrentContactJoinRoomstatus(s, room, 3); },
         {{"kUpdateMeInvitedNotification", is(room)}}},
        {"kovaltServiceotherContactenterRoom", "",
         [&](D& d, KovaltService& s) { d.kovaltServiceotherContactenterRoom(s, contact, room); },
         {{"kUpdateEnterMucRoomNotification", memberInfo(true)}}},
        {"kovaltServiceotherContactquitRoom", "",
         [&](D& d, KovaltService& s) { d.kovaltServiceotherContactquitRoom(s, contact, room); },
         {{"kUpdateExitMucRoomNotification", memberInfo(false)}}},
        {"kovaltServicedidReceiveMemberListForMucRoom", "",
         [&](D& d, KovaltService& s) { d.kovaltServicedidReceiveMemberListForMucRoom(s, room); },
         {{"kReceiveMemberListForMucRoom", is(room)}}},
        {"kovaltServiceupdateFailToEnterRoomMembersList", "",
         [&](D& d, KovaltService& s) { d.kovaltServiceupdateFailToEnterRoomMembersList(s, room); },
         {{"kFailToEnterRoomMemberList", is(room)}}},
        {"kovaltServiceupdateMucRoomListmucRoomList", "code 0",
         [&](D& d, KovaltService& s) { d.kovaltServiceupdateMucRoomListmucRoomList(s, 0, {room}); },
         {{"kUPdateMucRoomListNotification", none()}}},
        {"kovaltServiceupdateMucRoomListmucRoomList", "code 2",
         [](D& d, KovaltService& s) { d.kovaltServiceupdateMucRoomListmucRoomList(s, 2, {}); },
         {{"kUpdateMucRoomListErrorNotification", none()}}},
        // Directory: the three failed lookups share one name with no object.
        {"kovaltServicefinishLoadCompanyDatacompany", "code 0",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadCompanyDatacompany(s, 0, company); },
         {{"kUpdateOrgNotification", number(0)}}},
        {"kovaltServicefinishLoadCompanyDatacompany", "code 4",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadCompanyDatacompany(s, 4, company); },
         {{"kUpdateOrgErrorNotification", number(4)}}},
        {"kovaltServicebeginLoadUnCorpData", "",
         [&](D& d, KovaltService& s) { d.kovaltServicebeginLoadUnCorpData(s, partner); },
         {{"kBeginLoadUnCorpData", is(partner)}}},
        {"kovaltServicefinishLoadUnCorpDataunCorp", "",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadUnCorpDataunCorp(s, 3, partners); },
         {{"kFinishLoadUnCorpData", is(partners)}}},
        {"kovaltServicefinishLoadUnCorpContactunCompany", "",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadUnCorpContactunCompany(s, 0, partner); },
         {{"kUpdateCorpContactNotification", none()}}},
        {"kovaltServicefinishLoadVCardcode", "code 0",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadVCardcode(s, card, 0); },
         {{"kUpdateVCardNotification", is(card)}, {"kContactAvatarDidLoad", none()}}},
        {"kovaltServicefinishLoadVCardcode", "code 1",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadVCardcode(s, card, 1); },
         {{"kUpdateInfoFailedNotification", none()}}},
        {"kovaltServicefinishLoadCompanyInfocode", "code 0",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadCompanyInfocode(s, company, 0); },
         {{"kUpdateCorpInfoNotification", is(company)}}},
        {"kovaltServicefinishLoadCompanyInfocode", "code 9",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadCompanyInfocode(s, company, 9); },
         {{"kUpdateInfoFailedNotification", none()}}},
        {"kovaltServicefinishLoadUnCompanyInfocode", "code 0",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadUnCompanyInfocode(s, partner, 0); },
         {{"kUpdateUnCorpInfoNotification", is(partner)}}},
        {"kovaltServicefinishLoadUnCompanyInfocode", "code -1",
         [&](D& d, KovaltService& s) { d.kovaltServicefinishLoadUnCompanyInfocode(s, partner, -1); },
         {{"kUpdateInfoFailedNotification", none()}}},
        {"kovaltServicefinishUpdateMyPhotophotoPath", "",
         [](D& d, KovaltService& s) { d.kovaltServicefinishUpdateMyPhotophotoPath(s, true, std::string("me.jpg")); },
         {{"kUpdatevCardPhotoResNotification", photo("me.jpg", true)}}},
        {"kovaltServicefinishDeleteMyPhotophotoPath", "",
         [](D& d, KovaltService& s) { d.kovaltServicefinishDeleteMyPhotophotoPath(s, false, std::nullopt); },
         {{"kUpdatevCardPhotoResNotification", photo("", false)}}},
        {"didUpdateContactsOnlineStatus", "", [](D& d, KovaltService&) { d.didUpdateContactsOnlineStatus(); },
         {{"kUpdateContactsOnlineStatus", none()}}},
        {"didUpdateContactOnlineStatus", "", [&](D& d, KovaltService&) { d.didUpdateContactOnlineStatus(contact); },
         {{"kUpdateContactsOnlineStatus", is(contact)}}},
        {"didReceiveOrgVersionChangeMessage", "", [](D& d, KovaltService&) { d.didReceiveOrgVersionChangeMessage(); },
         {{"kUpdateOrgVersion", none()}}},
        {"didReceiveUnCorpVersionChangeMessage", "",
         [](D& d, KovaltService&) { d.didReceiveUnCorpVersionChangeMessage(); }, {{"kUpdateUnCorpVersion", none()}}},
        {"didReceiveOrgChangeMessageobject", "",
         [&](D& d, KovaltService&) { d.didReceiveOrgChangeMessageobject(1, contact); },
         {{"kReceiveOrgChangeMessageNotification", none()}}},
        {"kovaltServicedisconnect", "", [](D& d, KovaltService& s) { d.kovaltServicedisconnect(s, true); },
         {{"kLoginErrorUpdateUIForEIMSwitchNotification", none()}}},
        {"didLogout", "", [](D& d, KovaltService&) { d.didLogout(); }, {{"kKovaltServiceIsLogoutNotification", none()}}},
    };
    // Pairs of message type and expected number of sounds: 1, 3 and 5 sound once, 4 and 2 stay
    // silent. Only the first pair is spelled out, which fixes the element type for the bare braces
    // after it.
    for (const auto& [type, sounds] : {std::pair{1, 1}, {3, 1}, {5, 1}, {4, 0}, {2, 0}}) {
        cases.push_back({"kovaltServicedidReceiveNewMessage", "MsgType " + std::to_string(type),
                         [r = recentOf(type)](D& d, KovaltService& s) { d.kovaltServicedidReceiveNewMessage(s, r); },
                         {}, sounds});
    }
    // A null message must be accepted quietly: no post and no sound.
    cases.push_back({"kovaltServicedidReceiveNewMessage", "no message",
                     [](D& d, KovaltService& s) { d.kovaltServicedidReceiveNewMessage(s, nullptr); }, {}});
    // File transfers by FormType: single chat (0, 1), room (2), nothing for a group's (3, 4)
    // or for no task.
    for (int form : {0, 1, 2, 3, 4}) {
        // A new task for each form, copied as a shared pointer into the two calls and checks,
        // which run after this loop has ended.
        const auto task = makeTask(form);
        const bool single = form < 2;
        // Form 1 is single and posts under the single-chat names; form 2 is not single but still
        // posts, under the room names; forms 3 and 4 expect an empty list, so for them the name is
        // never chosen.
        const bool posts = form <= 2;
        cases.push_back({"kovaltServiceprogressForFTTask", "FormType " + std::to_string(form),
                         [task](D& d, KovaltService& s) { d.kovaltServiceprogressForFTTask(s, task); },
                         posts ? std::vector<Post>{{single ? "kUpdateRecvTransferProgress" : "kUpdateMucTransferProgress",
                                                    transfer(task, std::nullopt)}}
                               : std::vector<Post>{}});
        // The same split by form as for progress, but under the result names and with the code 7
        // that the callback was given.
        cases.push_back({"kovaltServiceresultForFTTaskresultCode", "FormType " + std::to_string(form),
                         [task](D& d, KovaltService& s) { d.kovaltServiceresultForFTTaskresultCode(s, task, 7); },
                         posts ? std::vector<Post>{{single ? "kUpdateTransferResult" : "kUpdateMucTransferResult",
                                                    transfer(task, 7)}}
                               : std::vector<Post>{}});
    }
    // Without a task there is no form to choose a name by, so nothing may be posted, although a
    // code is given.
    cases.push_back({"kovaltServiceresultForFTTaskresultCode", "no task",
                     [](D& d, KovaltService& s) { d.kovaltServiceresultForFTTaskresultCode(s, nullptr, 7); }, {}});

    // Names only, so several rows for one callback count once; compared with the delegate's own
    // table at the end.
    std::set<std::string_view> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.callback) + " " + c.label);
        covered.insert(c.callback);
        // The sound state is prepared anew before each call, so the count checked below belongs to
        // this row alone.
        audio::SystemSound::clearPlayed();
        inCompletionRoutine();
        // Made after the preparation and gone at the end of the pass, so it holds only what this
        // row's callback posts.
        Recorder recorder;
        c.call(*delegate_, service_);
        const auto seen = recorder.notifications();
        // Equal sizes are required before the loop uses one index for both lists. A mismatch ends
        // the whole test here, so the later rows and the coverage check do not run.
        ASSERT_EQ(seen.size(), c.posts.size()) << ::testing::PrintToString(recorder.names());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(c.posts[i].name);
            EXPECT_EQ(seen[i].name, c.posts[i].name);
            c.posts[i].check(seen[i]);
        }
        // Checked for every row, so the default of 0 also proves that the other callbacks are
        // silent.
        EXPECT_EQ(audio::SystemSound::played().size(), static_cast<std::size_t>(c.sounds));
    }
    // Every row of the delegate's table is exercised above.
    for (const CallbackNotice& row : ZKAppDelegate::callbackNotices()) {
        // A callback added to the delegate's table without a row above fails here by name. The
        // reverse is not asked: rows may also test callbacks that the table does not list.
        EXPECT_TRUE(covered.count(row.callback)) << row.callback;
    }
}

// A conversation screen as the detail column shows it: its class name and the object it shows
// (its userInfo, read by key).
class ConversationScreen : public ui::ViewController {
public:
    // The class name is kept as a pointer and not copied, so it must outlive the screen; the
    // helpers pass string literals.
    ConversationScreen(const char* screenClass, std::shared_ptr<ns::Object> shown)
        : screenClass_(screenClass), shown_(std::move(shown))
    {
    }
    const char* className() const override { return screenClass_; }
    ns::Value valueForKey(std::string_view key) const override
    {
        // Only this key is answered here; any other goes to the base class as usual.
        return key == "userInfo" ? ns::Value(shown_) : ui::ViewController::valueForKey(key);
    }

private:
    const char* screenClass_;
    std::shared_ptr<ns::Object> shown_;
};

// The service's three questions: whether the single chat with "a@x", the room "r1" or the
// broadcast that a reply quotes ("m1") is the first screen of the home screen's detail column.
TEST_F(AppCallbacks, QuestionsAboutTheConversationOnScreen)
{
    const auto sucScreen = [](const std::string& jid) {
        return std::make_shared<ConversationScreen>("ZKSucViewController", makeContact(jid));
    };
    const auto mucScreen = [](const std::string& id) {
        return std::make_shared<ConversationScreen>("ZKMucViewController", makeRoom(id));
    };
    const auto brtScreen = [](const std::string& mid) {
        auto msg = std::make_shared<CEIMBrtMsg>();
        msg->setMid(mid);
        return std::make_shared<ConversationScreen>("BrtMsgViewController", msg);
    };
    using Screens = std::vector<std::shared_ptr<ui::ViewController>>;
    // A layout of the screen and the three answers expected for it.
    struct Case {
        const char* label;
        bool home;        // the home screen is the root (else the login screen)
        Screens detail;   // the detail's controllers, first one first; none: no detail
        bool suc, muc, brt;
    };
    // The first controller of the detail decides, not the top one: the chat still counts with a
    // room pushed over it, but not when it lies over another screen. The room screen showing a
    // contact has the matching text "r1" on the wrong kind of object, so all three answers must be
    // no.
    const Case cases[] = {
        {"login screen", false, {}, false, false, false},
        {"home without detail", true, {}, false, false, false},
        {"chat with a@x", true, {sucScreen("a@x")}, true, false, false},
        {"chat with b@x", true, {sucScreen("b@x")}, false, false, false},
        {"chat with a@x under a room", true, {sucScreen("a@x"), mucScreen("r1")}, true, false, false},
        {"other screen under the chat", true, {std::make_shared<ui::ViewController>(), sucScreen("a@x")}, false, false, false},
        {"room r1", true, {mucScreen("r1")}, false, true, false},
        {"room r2", true, {mucScreen("r2")}, false, false, false},
        {"room screen showing a contact", true,
         {std::make_shared<ConversationScreen>("ZKMucViewController", makeContact("r1"))}, false, false, false},
        {"broadcast m1", true, {brtScreen("m1")}, false, false, true},
        {"broadcast m2", true, {brtScreen("m2")}, false, false, false},
    };
    auto reply = std::make_shared<CEIMBrtMsg>();
    // The id goes to the quoted message inside the reply, which is what the broadcast question
    // compares; the reply's own id is left unset.
    reply->ReBrtMsg()->setMid("m1");
    // The answers come in the order chat, room, broadcast, the same as in the expected array. Each
    // call asks all three, so a screen that answers the wrong question is noticed too.
    const auto ask = [&](KovaltService& s) {
        return std::array<bool, 3>{delegate_->kovaltServiceisCurrentSUCView(s, "a@x"),
                                   delegate_->kovaltServiceisCurrentMUCView(s, "r1"),
                                   delegate_->kovaltServiceisCurrentExtmsgView(s, reply)};
    };
    // One login screen serves all cases, both as the root where there is no home screen and as the
    // screen that replaces it.
    const auto login = std::make_shared<LoginViewController>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
        auto home = std::make_shared<ZKHomeViewController>();
        // With no controllers listed the home screen gets no detail at all, which differs from an
        // empty navigation controller.
        if (!c.detail.empty()) {
            auto detail = std::make_shared<ui::NavigationController>(c.detail.front());
            // Pushed without animation, so the whole stack stands before the questions are asked.
            for (std::size_t i = 1; i < c.detail.size(); ++i) detail->pushViewControlleranimated(c.detail[i], false);
            home->setDetailChild(detail);
        }
        // The cast gives both branches a common type, as shared pointers to two different
        // controllers do not convert to each other.
        window->setRootViewController(c.home ? std::shared_ptr<ui::ViewController>(home) : login);
        const std::array<bool, 3> expected{c.suc, c.muc, c.brt};
        EXPECT_EQ(ask(service_), expected);
        // The service asks from its own threads.
        std::array<bool, 3> fromWorker{};
        // The main thread is blocked in join and runs no queued work, so the delegate must answer
        // without waiting for the main queue, or this would hang. The join also makes the array
        // ready to read.
        std::thread([&] { fromWorker = ask(service_); }).join();
        EXPECT_EQ(fromWorker, expected);
        // Once the home screen gives way, nothing of it is on screen.
        window->setRootViewController(login);
        // The braces give three times false. The home screen and its detail are still held by
        // local variables here, so the answers must follow the window's root and not the mere
        // existence of the screens.
        EXPECT_EQ(ask(service_), (std::array<bool, 3>{}));
        // The window is emptied and hidden so that it plays no part in the next case, which brings
        // its own.
        window->setRootViewController(nullptr);
        window->setHidden(true);
    }
    // A missing reply quotes nothing, so the answer is no.
    EXPECT_FALSE(delegate_->kovaltServiceisCurrentExtmsgView(service_, nullptr));
}

// A menu entry follows its contact's name and photo on the main thread, and stops when it goes.
TEST_F(AppCallbacks, MenuItemFollowsItsContact)
{
    const std::string jid = "menu@x";
    const auto folder = KSUserPhotoDirectory(jid);
    // An empty path would place the picture below relative to the working directory, so the test
    // stops first.
    ASSERT_FALSE(folder.empty());
    // Unequal sides, so that a picture with width and height swapped would fail the size checks.
    const auto painter = gfx::Context::makeBitmap({4, 3});
    ASSERT_TRUE(painter);
    painter->setFillColor(gfx::Color::rgb(1, 0, 0));
    painter->fillRect({0, 0, 4, 3});
    const auto png = painter->makeImage().pngData();
    // Binary mode keeps the PNG bytes unchanged. The stream is a temporary that closes at the end
    // of this statement, so the file is complete before the menu entry reads it.
    std::ofstream(folder / "me.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                             static_cast<std::streamsize>(png.size()));

    auto info = std::make_shared<CEIMLoginInfo>();
    info->setJID(jid);
    const gfx::Image placeholder;
    auto item = CEIMUIMenuItem::itemWithImagehightlighttextdetailuserInfo(placeholder, placeholder, "old", "detail", info);
    // The contact has no name yet, and the text given at creation stays until the name changes.
    EXPECT_EQ(item->text, "old");
    EXPECT_EQ(item->detail, "detail");

    info->setName("New name");
    // No drain is needed: the change is made on the main thread, so it must show at once.
    EXPECT_EQ(item->text, "New name");
    info->setUserPhotoFilePath("me.png");
    // Only a file name was set; the entry finds the folder through the contact's JID. Both
    // pictures must come from the file, as both started as the empty placeholder.
    EXPECT_EQ(item->image.size(), (gfx::Size{4, 3}));
    EXPECT_EQ(item->hightlightImage.size(), (gfx::Size{4, 3}));

    // A change on another thread is applied on the main thread.
    std::thread([&] { info->setName("From a worker"); }).join();
    // The worker has finished and the contact has its new name, but the entry must keep the old
    // text until the main queue runs.
    EXPECT_EQ(item->text, "New name");
    dispatch::drainMain();
    EXPECT_EQ(item->text, "From a worker");

    // A photo name that could leave the photo folder reads nothing.
    for (const char* unsafe : {"../me.png", "..", ""}) {
        info->setUserPhotoFilePath(unsafe);
        // Before the loop the picture was 4 by 3, so on the first pass a null image also shows
        // that the earlier picture is dropped and not kept.
        EXPECT_TRUE(item->image.isNull()) << unsafe;
    }

    // Gone: a later change reaches nothing.
    std::weak_ptr<CEIMUIMenuItem> weak = item;
    item.reset();
    // The test held the only owning reference; if watching the contact kept the entry alive, it
    // would show here.
    EXPECT_TRUE(weak.expired());
    info->setName("After");
    // The entry must have taken its observer off the contact when it was destroyed, so the change
    // above had nobody to call.
    EXPECT_FALSE(info->hasObservers());
}

}  // namespace
