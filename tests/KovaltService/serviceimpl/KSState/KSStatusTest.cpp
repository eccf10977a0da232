#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "tests/KovaltService/serviceimpl/FacadeFixture.h"

using facadetest::FacadeTest;

namespace {

class ServiceStateTest : public FacadeTest {
public:
    // Maps the numbers used by the table to the facade's own state objects. State 4, offline, is
    // the default branch, so a number outside 1 to 4 also gives the offline state.
    KSStatus& stateNumbered(int number)
    {
        switch (number) {
        case 1: return service().notLoginStatus();
        case 2: return service().loginingStatus();
        case 3: return service().loginCompleteStatus();
        default: return service().offlineStatus();
        }
    }
    // What the neighbours were asked and the application heard, as "name arg arg" lines.
    std::vector<std::string> heard() const
    {
        std::vector<std::string> out;
        // The two pointers have different types, and a braced list in a range-for needs a single
        // one, hence the casts to the common recorder base.
        for (const auto* recorder : {static_cast<const kvfake::CallRecorder*>(store_.get()),
                                     static_cast<const kvfake::CallRecorder*>(groups_.get())}) {
            for (const auto& call : recorder->calls()) {
                std::string line = call.name;
                // A call without arguments stays a bare name, such as "reloadOrg"; one with
                // arguments reads "serviceConfig 3".
                for (const auto& arg : call.args) line += " " + arg;
                out.push_back(line);
            }
        }
        // Application texts come after all the recorded calls, whatever the real order was. The
        // result therefore shows order within one recorder, not between recorders.
        for (const auto& text : app_.texts()) out.push_back("app: " + text);
        return out;
    }
    // Must empty every source that heard() reads, or lines from an earlier round would show up in
    // the next comparison.
    void forget()
    {
        store_->clearCalls();
        groups_->clearCalls();
        app_.clear();
    }
};

using Lines = std::vector<std::string>;

}  // namespace

// (state, operation) -> what the operation answers and which module it reaches. A refused
// operation answers its refusal value and reaches nothing; the state stays as it was.
TEST_F(ServiceStateTest, EachStateCarriesOutOrRefusesEachOperation)
{
    struct Outcome {
        // False leaves this state out of the row: the loop skips it and the other two fields are
        // not looked at.
        bool applies;
        std::string answer;
        Lines heard;
    };
    struct Case {
        const char* name;
        std::function<std::string(ServiceStateTest&)> operation;
        // Indexed by state number minus one, so the entry for state 3 (logged in) is byState[2].
        Outcome byState[4];  // states 1 to 4
    };
    // Captured by reference in the rows below and shared by all rounds. The recorder writes such
    // objects by class name, so their being empty does not matter.
    const auto group = std::make_shared<CEIMGroup>();
    const auto member = std::make_shared<CEIMLocContact>();
    const Case cases[] = {
        {"start-up initialisation runs only while not logged in",
         [](ServiceStateTest& t) {
             t.service().initializeService(t.networkConfig());
             return std::string();
         },
         {{true, "", {"initSystemData 1"}}, {true, "", {}}, {true, "", {}}, {true, "", {}}}},
        {"creating a group is carried out only when logged in",
         [&](ServiceStateTest& t) { return std::to_string(t.service().createUdefGroup(group)); },
         {{true, "1", {}}, {true, "2", {}}, {true, "0", {"createUdefGroup CEIMGroup"}}, {true, "4", {}}}},
        {"moving a member passes both ranks unchanged",
         [&](ServiceStateTest& t) {
             // Two different group ids and two different ranks, so that a swapped pair would
             // change the recorded line "g1 g2 3 7".
             return std::to_string(
                 t.service().moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(member, "g1", "g2", 3, 7));
         },
         {{true, "1", {}},
          {true, "2", {}},
          {true, "0", {"moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank CEIMLocContact g1 g2 3 7"}},
          {true, "4", {}}}},
        {"deleting group members",
         [](ServiceStateTest& t) {
             // The recorder writes the id list as its length, so two ids are expected as "[2]".
             return std::to_string(t.service().deleteUdefGroupUsersuserIDList("g1", {"u1", "u2"}));
         },
         {{true, "1", {}}, {true, "2", {}}, {true, "0", {"deleteUdefGroupUsersuserIDList g1 [2]"}}, {true, "4", {}}}},
        {"a login starts only while not logged in",
         [](ServiceStateTest& t) {
             KSError error;
             // State 1 is left out of this row because the login would go ahead there; the row
             // covers the refusals, which must fill in all three error fields.
             const bool started = t.service().connectToServererror(t.typed(), &error);
             return fmt::format("{} {} {} {}", started ? "YES" : "NO", error.domain, error.code, error.description);
         },
         {{false, "", {}},
          {true, "NO KSConnectESErrorDomain 1 connect to eimserver failed...", {}},
          {true, "NO KSConnectESErrorDomain 1 connect to eimserver failed...", {}},
          {true, "NO KSConnectESErrorDomain 1 connect to eimserver failed...", {}}}},
        {"a refused login without an error address stores nothing and answers NO",
         [](ServiceStateTest& t) { return std::string(t.service().connectToServererror(t.typed(), nullptr) ? "YES" : "NO"); },
         {{false, "", {}}, {true, "NO", {}}, {true, "NO", {}}, {true, "NO", {}}}},
        {"reloading the organisation is answered at once while not connected",
         [](ServiceStateTest& t) {
             t.service().reloadOrgData();
             return std::string();
         },
         {{true, "", {"app: company 1 CEIMLocCompany"}},
          {true, "", {"reloadOrg"}},
          {true, "", {"reloadOrg"}},
          {true, "", {"app: company 1 CEIMLocCompany"}}}},
        {"reloading the partner companies likewise",
         [](ServiceStateTest& t) {
             t.service().reloadUnCorpData();
             return std::string();
         },
         {{true, "", {"app: partners 1 KSUnCorp"}},
          {true, "", {"reloadUnCorp"}},
          {true, "", {"reloadUnCorp"}},
          {true, "", {"app: partners 1 KSUnCorp"}}}},
        {"the room list is asked for only when logged in",
         [](ServiceStateTest& t) { return std::to_string(t.service().fetchMUCRoomListFromServer()); },
         {{true, "1", {}}, {true, "1", {}}, {false, "", {}}, {true, "1", {}}}},
        {"a contact is looked up, never created, in every state",
         [](ServiceStateTest& t) { return std::string(t.service().contact("bob@company1") ? "found" : "nil"); },
         {{true, "nil", {"contactnamecreateNewIfNotExist bob@company1 nil NO"}},
          {true, "nil", {"contactnamecreateNewIfNotExist bob@company1 nil NO"}},
          {true, "nil", {"contactnamecreateNewIfNotExist bob@company1 nil NO"}},
          {true, "nil", {"contactnamecreateNewIfNotExist bob@company1 nil NO"}}}},
        {"settings are read and written in every state",
         [](ServiceStateTest& t) {
             t.service().setServiceConfigvalue(3, 1);
             // The expected answer is 0 although 1 was just written: the row proves that both
             // calls reach the store in this order, not that the value is kept.
             return std::to_string(t.service().serviceConfig(3));
         },
         {{true, "0", {"setServiceConfigvalue 3 1", "serviceConfig 3"}},
          {true, "0", {"setServiceConfigvalue 3 1", "serviceConfig 3"}},
          {true, "0", {"setServiceConfigvalue 3 1", "serviceConfig 3"}},
          {true, "0", {"setServiceConfigvalue 3 1", "serviceConfig 3"}}}},
        {"the web-app channels' unread box is the channel module's in every state",
         [](ServiceStateTest& t) {
             const auto box = t.service().msgBox();
             // A null box gives "another", so the row cannot pass merely because both sides are
             // null.
             return std::string(box && box == Channel::sharedChannel()->msgBox() ? "the channel's" : "another");
         },
         {{true, "the channel's", {}}, {true, "the channel's", {}}, {true, "the channel's", {}},
          {true, "the channel's", {}}}},
        {"history pages are asked for in every state",
         [](ServiceStateTest& t) {
             t.service().loadNextPageSucMessagesoffset("bob@company1", 20);
             return std::string();
         },
         {{true, "", {"loadNextPageSucMessagesoffset bob@company1 20"}},
          {true, "", {"loadNextPageSucMessagesoffset bob@company1 20"}},
          {true, "", {"loadNextPageSucMessagesoffset bob@company1 20"}},
          {true, "", {"loadNextPageSucMessagesoffset bob@company1 20"}}}},
    };
    for (const Case& c : cases) {
        for (int number = 1; number <= 4; ++number) {
            const Outcome& expected = c.byState[number - 1];
            if (!expected.applies) continue;
            SCOPED_TRACE(fmt::format("{}, state {}", c.name, number));
            // The state is set directly, without a login or a network loss, so each round is
            // independent of the one before it.
            service().switchToState(stateNumbered(number));
            EXPECT_EQ(login_->serviceStatus(), number) << "the login module keeps a copy of the state";
            // Comes after the switch, so anything the switch itself causes is not counted as the
            // operation's doing.
            forget();
            // Has to run before heard() is read. For example, creating a group in state 2 must
            // answer "2" and leave heard() empty.
            EXPECT_EQ(c.operation(*this), expected.answer);
            EXPECT_EQ(heard(), expected.heard);
            // The operation itself must not move the facade to another state.
            EXPECT_EQ(service().serviceStatus(), number);
        }
    }
}

// Forgetting an account with all its records removes its home folder, found only through the
// layout's safe path function: an empty or unsafe JID removes no folder at all.
TEST_F(ServiceStateTest, ForgettingAnAccountRemovesOnlyItsOwnHomeFolder)
{
    struct Case {
        const char* jid;
        bool all;
        bool homeRemoved;
    };
    const Case cases[] = {
        {"alice@company1", true, true},
        {"alice@company1", false, false},  // only the one record goes, the files stay
        {"", true, false},                 // would name the service folder itself
        {"..", true, false},               // would name the folder above it
    };
    const auto root = KSApplicationDirectory(true);
    // Stays alice's folder in every round, so the rounds with an empty or ".." JID check that her
    // files survive too.
    const auto home = KSHomeDirectoryForJID("alice@company1", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("'{}' all {}", c.jid, c.all));
        // Made anew each round, since the first case removes it. The file inside means that the
        // removal has to cope with a folder that is not empty.
        std::filesystem::create_directories(home / "MsgRecords");
        std::ofstream(home / "MsgRecords" / "alice@company1.db") << "x";
        // Lies beside the home folder, directly in the service folder, and so would vanish if that
        // folder itself were removed. The temporary stream closes at the end of the statement, so
        // the file is complete before the call under test.
        std::ofstream(root / "keep.txt") << "x";
        auto first = typed();
        first->setLoginName("alice");
        first->setAccount("A1");
        first->setJID(c.jid);
        // Same account and JID as the first record but another login name, which makes two records
        // of one account: with `all` both must go, without it the second must remain.
        auto second = typed();
        second->setLoginName("alice2");
        second->setAccount("A1");
        second->setJID(c.jid);
        login_->appendLoginInfo(first);
        login_->appendLoginInfo(second);

        service().deleteLoginHistroydeleteAllRecords(first, c.all);

        EXPECT_EQ(std::filesystem::exists(home), !c.homeRemoved);
        EXPECT_TRUE(std::filesystem::exists(root / "keep.txt"));
        const auto left = service().accountRecords(0);
        // Stops here if the records could not be read, because the next check dereferences the
        // optional.
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->size(), c.all ? 0u : 1u) << "every record of the account goes, or the one named";
        // Takes out the record that the `all` false round leaves behind, so the next round starts
        // with just the two it adds.
        login_->removeloginInfoWithAccount(second);
    }
    std::filesystem::remove(root / "keep.txt");
    // Needed because the last rounds leave the home folder standing; remove_all also accepts a
    // path that no longer exists.
    std::filesystem::remove_all(home);
}
