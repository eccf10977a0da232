// Presence, push status and signatures written into the directory, through the engine and the
// loopback IM server, and the coalesced presence notice on the manual clock.

#include <gtest/gtest.h>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "KovaltService/serviceimpl/Module/CoreData/StatusNotifier.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"

namespace storetest {
namespace {

// The caller supplies just the status elements; the query namespace and result type stay the same
// for each presence answer.
std::string presenceAnswer(const std::string& statuses)
{
    return "<iq type='result' id='{id}'><query xmlns='tavor:presence'>" + statuses + "</query></iq>";
}

class PresenceTest : public OnlineStoreTest {
protected:
    // An ASSERT that fails in the base SetUp returns from that function alone, so the check keeps
    // openAccount from running on a fixture that was not fully set up.
    void SetUp() override
    {
        OnlineStoreTest::SetUp();
        if (HasFatalFailure()) return;
        openAccount();
    }
    // Asks for the presence of `jids` and waits until the store handled the answer.
    void askPresence(const std::string& jids)
    {
        auto request = std::make_shared<NetCmd_GetUsersPresence>();
        request->setuidString(jids);
        // The count is taken before the request goes out. The wait is then for one notification
        // more than were heard so far, which lets a test ask several times without an earlier
        // answer ending the wait.
        const std::size_t before = heard_->named(kNCContactPresenceNotification).size();
        ASSERT_GE(center_->excuteCmd(request), 0);
        ASSERT_TRUE(handled(kNCContactPresenceNotification, before + 1));
    }
};

// Here u-d2 starts online and is asked for but not named, so it drops to 0, while alice, in the
// same position, keeps 10. The online count is 2 before and after, but first for u-d2 and alice,
// then for u-d1 and alice.
TEST_F(PresenceTest, AnAnswerSetsTheNamedOnlineAndTheOtherAskedOfflineButNeverTheUser)
{
    const auto d1 = colleague("u-d1");
    const auto d2 = colleague("u-d2");
    const auto me = colleague("alice");
    updateOnlineStatusresource(*d2, 10, "mip");
    updateOnlineStatusresource(*me, 10, "pip");
    ASSERT_EQ(store_->locCorp()->OnlineContactCount(), 2);

    // The answer also names ghost, who has no contact. The count staying at 2 shows that such an
    // entry is passed over.
    answer({{"user_online", presenceAnswer("<status user='u-d1@company1/pip' type='available' id='10'>at my desk"
                                           "</status><status user='ghost@company1/pip' id='10'/>")}});
    askPresence("u-d1@company1,u-d2@company1,alice@company1,ghost@company1");
    EXPECT_EQ(d1->OnlineStatus(), 10);
    EXPECT_EQ(d1->UdefOnlineStatus(), "at my desk");
    EXPECT_EQ(d2->OnlineStatus(), 0);
    EXPECT_EQ(me->OnlineStatus(), 10);
    EXPECT_EQ(store_->locCorp()->OnlineContactCount(), 2);

    // Handling the answer only starts the delay; the delegate hears of it once the manual clock
    // has moved a full second.
    EXPECT_EQ(delegate_.onlineNotices(), 0);
    advance(1.0);
    EXPECT_EQ(delegate_.onlineNotices(), 1);

    // A failed answer changes nobody and asks for no notice.
    answer({{"user_online", "<iq type='error' id='{id}'><error code='503' type='cancel'/></iq>"}});
    askPresence("u-d1@company1");
    EXPECT_EQ(d1->OnlineStatus(), 10);
    // Two seconds is longer than the notice delay, so a notice wrongly started by the failed
    // answer would have shown by now.
    advance(2.0);
    EXPECT_EQ(delegate_.onlineNotices(), 1);
}

// The pushed text arrives with its entity decoded, and the resource after the slash, "mip",
// decides both the login type and the mobile kind.
TEST_F(PresenceTest, APushedPresenceMovesTheContactAndItsCounts)
{
    const auto d1 = colleague("u-d1");
    ASSERT_TRUE(server_->push("<presence from='u-d1@company1/mip'><status id='21'>out &amp; about</status></presence>"));
    ASSERT_TRUE(handled(kNCContactStatusNotification));
    EXPECT_EQ(d1->OnlineStatus(), 21);
    EXPECT_EQ(d1->UdefOnlineStatus(), "out & about");
    EXPECT_EQ(d1->LoginType(), kLoginTypeMobile);
    EXPECT_EQ(d1->LoginMobileType(), kLoginMobileIPhone);
    EXPECT_EQ(store_->locCorp()->OnlineContactCount(), 1);
    // Nobody is made up for a JID nobody knows.
    ASSERT_TRUE(server_->push("<presence from='nobody@company1/pip'/>"));
    // The notification is posted for an unknown JID too, so the second one can be waited for
    // before checking that no contact was added.
    ASSERT_TRUE(handled(kNCContactStatusNotification, 2));
    EXPECT_FALSE(colleague("nobody"));
    EXPECT_EQ(inOwnCompany([&] { return company()->ContactList()->count(); }), 3);
}

TEST_F(PresenceTest, AStrangersPushedPresenceTakesTheStoresDeviceKindsAndMovesNoCount)
{
    const auto zed = store_->createStrangercidname("zed", std::string("far"), std::string("Zed"));
    ASSERT_TRUE(zed);
    const auto d1 = colleague("u-d1");
    for (const char* from : {"zed@far/pip", "u-d1@company1/pip"}) {
        // Each push is waited for before the next goes out, so the stranger's change is complete
        // when the colleague's begins.
        ASSERT_TRUE(handledAfter(kNCContactStatusNotification, [&] {
            ASSERT_TRUE(server_->push(std::string("<presence from='") + from + "'><status id='12'>away</status></presence>"));
        }));
    }
    EXPECT_EQ(zed->OnlineStatus(), 12);
    EXPECT_EQ(zed->UdefOnlineStatus(), "away");
    // The store's own classifier for strangers: a "p" resource is no mobile login there, while
    // the colleague's own update counts it as one.
    EXPECT_EQ(zed->LoginType(), kLoginTypeNone);
    // The values for the stranger agree with the "pip" row of the classifier table further down:
    // mobile type 6 without a mobile login.
    EXPECT_EQ(zed->LoginMobileType(), 6);
    EXPECT_EQ(d1->LoginType(), kLoginTypeMobile);
    // Only the colleague counts in the company; the stranger's company is not the own one.
    EXPECT_EQ(store_->locCorp()->OnlineContactCount(), 1);
    EXPECT_EQ(store_->unknowCorpList()->count(), 1);
    EXPECT_FALSE(colleague("zed"));
    advance(1.0);
    // Both changes fall within the same delay, so they share one notice.
    EXPECT_EQ(delegate_.onlineNotices(), 1);
}

// A contact missing from the answer is switched off only if its push status was 1: u-d2 goes from
// 1 to 0, while alice's 3 survives both polls.
TEST_F(PresenceTest, APushStatusAnswerTurnsOffEveryoneItDoesNotName)
{
    const auto d1 = colleague("u-d1");
    const auto d2 = colleague("u-d2");
    const auto me = colleague("alice");
    d2->setPushStatus(1);
    me->setPushStatus(3);
    const auto ask = [&](const std::string& ids) {
        answer({{"action type='poll'", "<iq type='result' id='{id}'><query xmlns='tavor:mobile_push'><action "
                                       "type='poll'/><ids>" + ids + "</ids></query></iq>"}});
        const std::size_t before = heard_->named(kNCContactPushPresenceNotification).size();
        ASSERT_GE(center_->getContactsPushStatus({kMyCompany}), 0);
        ASSERT_TRUE(handled(kNCContactPushPresenceNotification, before + 1));
    };
    ask("u-d1@company1");
    EXPECT_EQ(d1->PushStatus(), 1);
    EXPECT_EQ(d2->PushStatus(), 0);
    EXPECT_EQ(me->PushStatus(), 3);  // not 1: left alone
    // An empty id list is a valid answer meaning nobody, so it switches off u-d1, which the poll
    // before had set to 1.
    ask("");
    EXPECT_EQ(d1->PushStatus(), 0);
    EXPECT_EQ(me->PushStatus(), 3);

    // One contact's change pushed by the server.
    ASSERT_TRUE(server_->push("<presence from='u-d2@company1' type='unavailable'><x xmlns='tavor:mobile_push'/></presence>"));
    ASSERT_TRUE(handled(kNCContactStatusNotification));
    advance(1.0);
    EXPECT_GE(delegate_.onlineNotices(), 1);
}

TEST_F(PresenceTest, SignaturesAreWrittenToTheContactsAndStored)
{
    answer({{"tavor:u_sign", "<iq type='result' id='{id}'><query xmlns='tavor:u_sign'><u i='u-d1@company1'>hello &amp; "
                             "bye</u><u i='ghost@company1'>boo</u></query></iq>"}});
    ASSERT_GE(center_->getContactsSignature({kMyCompany}), 0);
    ASSERT_TRUE(handled(kNCContactSignatureNotification));
    EXPECT_EQ(colleague("u-d1")->Signature(), "hello & bye");
    // The column is read straight from the table, which proves that the signature was saved and
    // not just set on the contact in memory.
    EXPECT_EQ(parts_.scalar("select Signature from MU_Contact where UserID = 'u-d1'"),
              std::optional<std::string>("hello & bye"));
    EXPECT_FALSE(colleague("ghost"));
}

// Mobile type 8 is the answer for whatever is neither a phone nor a pad resource, the empty one
// included. The two functions are independent: "pip" and "pga" have a mobile type of their own but
// login type 0. Upper-case resources are recognised as well.
TEST(StoreClassifiers, ResourcesGiveTheDeviceKinds)
{
    const struct {
        const char* resource;
        int mobileType;
        int loginType;
    } cases[] = {
        {"mwm", 0, 2}, {"mss", 1, 2}, {"MIP", 2, 2}, {"mga", 3, 2}, {"mwp7", 4, 2}, {"mwp8", 5, 2},
        {"pip", 6, 0}, {"pga", 7, 0}, {"eim", 8, 1}, {"HTTP", 8, 3}, {"osx", 8, 4}, {"", 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(CoreData::loginMobileType(c.resource), c.mobileType);
        EXPECT_EQ(CoreData::getLoginType(c.resource), c.loginType);
    }
}

class PresenceNoticeTest : public PresenceTest {
protected:
    // Posts the record directly as a status notification, without the server, so the tests below
    // depend on the manual clock alone.
    void change(int status)
    {
        auto record = std::make_shared<EIM_ContactStatus>();
        record->setJID("u-d1@company1");
        record->setStatusID(status);
        record->setResource("mip");
        post(kNCContactStatusNotification, 0, nullptr, record);
    }
};

// The delay runs from the first change and later ones do not restart it. The last change comes at
// 0.18 s, so a restarted delay would end at 1.18 s, yet the notice is expected by 1.02 s.
TEST_F(PresenceNoticeTest, TenChangesGiveOneNoticeASecondAfterTheFirst)
{
    for (int i = 0; i < 10; ++i) {
        change(i % 2 == 0 ? 10 : 0);
        advance(0.02);
    }
    advance(0.77);  // 0.97 s after the first change
    EXPECT_EQ(delegate_.onlineNotices(), 0);
    advance(0.05);
    EXPECT_EQ(delegate_.onlineNotices(), 1);
    advance(5.0);
    EXPECT_EQ(delegate_.onlineNotices(), 1);
}

TEST_F(PresenceNoticeTest, ALoginStopDropsThePendingNoticeAndALaterChangeStartsAnew)
{
    change(10);
    advance(0.5);
    store_->dataManagement();
    // A status of 0 means that no notice is pending. The dropped one was due half a second later,
    // well inside the two seconds that follow.
    EXPECT_EQ(store_->statusNotifier()->status(), 0u);
    advance(2.0);
    EXPECT_EQ(delegate_.onlineNotices(), 0);

    // A change right after a cancel waits its own full second.
    change(0);
    // The cancel and both changes happen at the same clock time. Exactly one notice after 1.0 s
    // shows that the second change got a fresh delay and that the cancelled one did not fire
    // beside it.
    store_->statusNotifier()->cancel();
    change(10);
    advance(0.9);
    EXPECT_EQ(delegate_.onlineNotices(), 0);
    advance(0.1);
    EXPECT_EQ(delegate_.onlineNotices(), 1);
}

}  // namespace
}  // namespace storetest
