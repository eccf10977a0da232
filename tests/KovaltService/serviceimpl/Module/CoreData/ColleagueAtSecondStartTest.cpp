// A stored colleague at a second start, through the real engine and the loopback IM server: the
// account's database read (as the home screen reads it after the IM login), the colleague's
// offline text (whose sender the company may not list yet: it is then listed bare and the
// server asked for the sender's details) and the server's details answer, in each order they can
// come in. Whatever the order, the colleague is listed once, as the object the message holds, in
// the department, title and place the stored organisation gives, and the counts in memory and in
// the database are the members held.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"

namespace storetest {
namespace {

// The stored colleague who writes, at place 1 of the company in department d1; alice, the
// user, is there too (place 3) and u-d2 in d2 (place 2).
constexpr const char* kWriter = "u-d1";
constexpr const char* kWriterJid = "u-d1@company1";

// The store with a moment inside its database read: `duringRead` runs once the account's
// settings and company row are read, before its organisation is.
class PausedReadStore : public CoreData {
public:
    std::function<void()> duringRead;

    void updateCompanyDataFromDatabase() override
    {
        if (const auto run = std::exchange(duringRead, {})) run();
        CoreData::updateCompanyDataFromDatabase();
    }
};

// What happens at the second start, in the order of a case.
enum class SecondStartStep {
    Read,                  // the account's database is read
    Text,                  // the colleague's offline text arrives
    Answer,                // the server answers the details request
    ReadAnsweredMeanwhile  // the read, with the answer arriving between its settings and its tree
};

class ColleagueAtSecondStartTest : public OnlineStoreTest {
protected:
    void SetUp() override
    {
        OnlineStoreTest::SetUp();
        if (HasFatalFailure()) return;
        auto paused = std::make_shared<PausedReadStore>();
        paused_ = paused.get();
        useStore(std::move(paused));
    }

    // A fresh fixture (files, store, server and login) for the next case of a table.
    void restart()
    {
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
    }

    // The state after the first start and the IM login of the second: the stored organisation
    // (version 7) of three in two departments, the account's database open (the login download
    // opens it) and the user's contact made from the login record (a login by typing); nothing
    // of the organisation read yet.
    void startAgain()
    {
        parts_.storeAccount(kMe, [&](CMobileDB& db) {
            const auto stored = StoreTest::smallCompany(kMyCompany, {{"d1", ""}, {"d2", ""}}, "alice");
            std::int32_t order = 0;
            for (const char* uid : {kWriter, "u-d2", "alice"}) stored->searchContact(uid)->setFOrder(++order);
            stored->setContactCount(3);
            stored->TitleList()->objectAtIndexAs<CEIMTitle>(0)->setContactCount(3);
            ASSERT_TRUE(db.MU_Company_InitializeData(stored));
            StoreTest::setMUConfig(db, 2, "7");
        });
        KSError error;
        ASSERT_TRUE(store_->loadUserDatabaseFileWithJIDclientReserror(kMe, std::nullopt, &error));
        store_->saveLoginInfo(StoreTest::loginRecord(kMe, "alice"));
        ASSERT_TRUE(company());
    }

    void read() { store_->loadDataFromDatabaseForiPadWithJID(kMe); }

    // The server delivers the colleague's offline text, and the store keeps it.
    void text()
    {
        const std::string stanza = std::string("<message from='") + kWriterJid +
                                   "/pip' to='alice@company1/pip' type='chat' id='m-o1'><body face='0'>hello</body>"
                                   "<offline xmlns='http://jabber.org/protocol/offline'>"
                                   "<item node='2024-01-02T03:04:05Z' id='o1'/></offline></message>";
        ASSERT_TRUE(handledAfter(kNCSUCReceiveOfflineMsgNotification, [&] { ASSERT_TRUE(server_->push(stanza)); }));
        ASSERT_EQ(scalar("select count(*) from MU_SUCMsg where MsgID = 'o1'"), std::optional<std::string>("1"));
    }

    // How many times the store asked for the colleague's details.
    std::size_t detailsAsked()
    {
        std::size_t asked = 0;
        for (const auto& command : commands<NetCmd_GetContactData>()) asked += command->userID() == kWriter;
        return asked;
    }
    // The requests for the colleague's details the server received.
    std::vector<kvtest::ImStanza> detailsRequests() const
    {
        std::vector<kvtest::ImStanza> out;
        for (const auto& s : sent("<action type='m-users'/>")) {
            if (s.childText("user") == kWriter) out.push_back(s);
        }
        return out;
    }

    // The server answers the details request (left unanswered until now) as the stored
    // organisation has the colleague, and the store takes the answer in.
    void answerDetails()
    {
        ASSERT_TRUE(enginetest::pumpUntil([&] { return !detailsRequests().empty(); }, netcentertest::kWait));
        const auto requests = detailsRequests();
        ASSERT_EQ(requests.size(), 1u);
        const kvtest::ImStanza& request = requests.front();
        const std::string to = request.attribute("to");
        const std::string answer = "<iq type='result' id='" + request.attribute("id") + "'" +
                                   (to.empty() ? std::string() : " from='" + to + "'") +
                                   " to='alice@company1/pip'><query xmlns='tavor:dept'><us>"
                                   "<u i='u-d1' a='u-d1' n='Person u-d1' m='555' d='d1' t='t1'/></us></query></iq>";
        ASSERT_TRUE(handledAfter(kNCOrgUserDidReceivedNotification, [&] { ASSERT_TRUE(server_->push(answer)); }));
    }

    PausedReadStore* paused_ = nullptr;
};

TEST_F(ColleagueAtSecondStartTest, TheColleagueIsListedOnceAtTheStoredPlaceWhateverTheOrder)
{
    using Step = SecondStartStep;
    struct Order {
        const char* name;
        std::vector<Step> steps;
        bool asksForDetails;  // the text found the company not listing its sender
    };
    const Order orders[] = {
        {"the read, then the text", {Step::Read, Step::Text}, false},
        {"the text, the read, the answer", {Step::Text, Step::Read, Step::Answer}, true},
        {"the text, the answer, the read", {Step::Text, Step::Answer, Step::Read}, true},
        {"the text, then the read with the answer during it", {Step::Text, Step::ReadAnsweredMeanwhile}, true},
    };
    bool first = true;
    for (const Order& o : orders) {
        SCOPED_TRACE(o.name);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(restart());
        }
        first = false;
        ASSERT_NO_FATAL_FAILURE(startAgain());
        std::shared_ptr<CEIMContact> held;  // the colleague's object once the text is in
        for (const Step step : o.steps) {
            switch (step) {
            case Step::Read: read(); break;
            case Step::Text:
                ASSERT_NO_FATAL_FAILURE(text());
                held = ns::synchronized(*company(), [&] { return company()->searchContact(kWriter); });
                break;
            case Step::Answer: ASSERT_NO_FATAL_FAILURE(answerDetails()); break;
            case Step::ReadAnsweredMeanwhile:
                paused_->duringRead = [&] { ASSERT_NO_FATAL_FAILURE(answerDetails()); };
                read();
                ASSERT_FALSE(HasFatalFailure());
                break;
            }
        }
        EXPECT_EQ(detailsAsked(), o.asksForDetails ? 1u : 0u);

        const auto c = company();
        std::unique_lock tree(c->objectLock());  // the published tree is read under its lock
        const auto d1 = c->searchDept("d1");
        const auto t1 = c->TitleList()->searchAs<CEIMTitle>("t1");
        const auto writer = c->searchContact(kWriter);
        ASSERT_TRUE(d1 && t1 && writer && held);
        EXPECT_EQ(writer.get(), held.get()) << "the object the message holds";
        EXPECT_EQ(c->ContactList()->count(), 3);
        EXPECT_EQ(c->ContactCount(), 3);
        EXPECT_EQ(writer->Dept().lock().get(), d1.get());
        EXPECT_EQ(d1->searchContact(kWriter).get(), writer.get());
        EXPECT_EQ(d1->ContactList()->count(), 2);
        EXPECT_EQ(d1->ContactCount(), 2);
        EXPECT_EQ(d1->TotalContactCount(), 2);
        EXPECT_EQ(writer->Title().lock().get(), t1.get());
        EXPECT_EQ(t1->searchContact(kWriter).get(), writer.get());
        EXPECT_EQ(t1->ContactCount(), t1->ContactList()->count());
        EXPECT_EQ(writer->FOrder(), 1);
        EXPECT_EQ(writer->Status(), kContactStatusActive);
        tree.unlock();

        // What the database holds for the next start.
        EXPECT_EQ(scalar("select group_concat(DeptID || ' ' || FOrder) from MU_Contact where UserID = 'u-d1'"),
                  std::optional<std::string>("d1 1"));
        EXPECT_EQ(scalar("select group_concat(DeptID || ' ' || TitleID) from MU_ContactTitle where UserID = 'u-d1'"),
                  std::optional<std::string>("d1 t1"));
        EXPECT_EQ(scalar("select UserCount from MU_Dept where DeptID = 'd1'"),
                  scalar("select count(*) from MU_Contact where DeptID = 'd1' and Status = 1"));
        EXPECT_EQ(scalar("select UserCount from MU_Title where TitleID = 't1'"),
                  scalar("select count(*) from MU_ContactTitle where TitleID = 't1'"));
    }
}

}  // namespace
}  // namespace storetest
