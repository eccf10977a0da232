// The loopback group server's model as the sandbox runs it: each connection speaks for the user
// whose token it authenticated with, group messages go to the other members' connections only,
// and an invitee becomes a member only by accepting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/groupserver/GroupServerModel.h"
#include "tests/support/imserver/ImXmlScanner.h"

using kvtest::GroupServer;
using kvtest::GroupServerModel;
using kvtest::GroupStanza;

namespace {

// Calls the model's script directly, with no sockets: send() parses a text into a stanza, stamps
// it with a connection number and returns the answer. What the model would send to other
// connections is caught by the hooks in pushed_, and its membership events in told_. Group g1
// starts with alice as owner and sole member.
class GroupServerRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        GroupServerModel::Group group;
        group.name = "Team";
        group.ownerJID = "alice@kv";
        group.members["alice@kv"] = "owner";
        model_->addGroup("g1", group);
        GroupServerModel::Hooks hooks;
        // The expected token is "tok-" plus the user, so alice@kv has tok-alice@kv. The empty
        // string for mallory stands for a user without a token, and an empty token sent in must
        // not count as a match.
        hooks.tokenOf = [](const std::string& jid) { return jid == "mallory@kv" ? std::string() : "tok-" + jid; };
        // Records the target connection in front of the text, as in "2 <message ...", so one
        // string shows both who was reached and with what.
        hooks.push = [this](int connection, const std::string& text) {
            pushed_.push_back(std::to_string(connection) + " " + text);
            return true;
        };
        // Shares told_ with the joined hook, so that the order of the two kinds of event can be
        // checked.
        hooks.invited = [this](const std::string& gid, const std::string& from, const std::string& to) {
            told_.push_back("invited " + gid + " " + from + " " + to);
        };
        hooks.joined = [this](const std::string& gid, const std::string& jid) { told_.push_back("joined " + gid + " " + jid); };
        model_->setHooks(std::move(hooks));
    }

    // What the server answers `text` arriving on `connection`.
    std::string send(int connection, const std::string& text)
    {
        kvtest::ImXmlScanner scanner;
        // The scanner expects a stream, so the opening is put in front and then skipped. Each call
        // starts a new scanner, and nothing is carried over but the model's own state.
        scanner.feed("<kovalt>" + text);
        kvtest::ImXmlScanner::Element element;
        EXPECT_TRUE(scanner.next(element));  // the opening
        EXPECT_TRUE(scanner.next(element)) << text;
        GroupStanza stanza;
        // The number is what links a stanza to an earlier authentication; the from attribute in
        // the text is only a claim.
        stanza.connection = connection;
        stanza.secure = true;
        stanza.name = element.name;
        stanza.attributes = element.attributes;
        stanza.text = element.text;
        const GroupServer::Reply reply = script_(stanza);
        // A reply that leaves the stanza to the server has no text, so it is given a marker that
        // cannot be mistaken for one of the model's answers.
        return reply.action == GroupServer::Reply::Action::Answer ? reply.text : std::string("(default)");
    }
    static std::string auth(const std::string& from, const std::string& token)
    {
        return "<iq type='set' from='" + from + "/pad' id='a1'><query xmlns='tavor:gs:auth'><token>" + token +
               "</token></query></iq>";
    }
    static std::string message(const std::string& from, const std::string& text)
    {
        return "<message type='group' from='" + from + "/pad' gid='g1' id='x'><from name='N'/><body face='0'>" + text +
               "</body></message>";
    }

    std::shared_ptr<GroupServerModel> model_ = std::make_shared<GroupServerModel>();
    // Needs model_ to be declared before it. The script is fetched before SetUp installs the hooks
    // and still has to use them, so it must work on the live model.
    GroupServer::Script script_ = model_->script();
    std::vector<std::string> pushed_;
    std::vector<std::string> told_;
};

}  // namespace

TEST_F(GroupServerRouting, AConnectionSpeaksOnlyForTheUserOfItsToken)
{
    struct Case {
        const char* name;
        std::string from, token;
        bool accepted;
    };
    const Case cases[] = {
        {"the user's token", "alice@kv", "tok-alice@kv", true},
        {"another user's token", "alice@kv", "tok-bob@kv", false},
        {"no token", "alice@kv", "", false},
        {"a user the service gives no token", "mallory@kv", "", false},
    };
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, so the accepted login of the first one cannot help the
        // later ones.
        ++connection;
        const std::string answer = send(connection, auth(c.from, c.token));
        // The case counts as accepted when the answer lacks not-authorized, so the comparison
        // covers both outcomes.
        EXPECT_EQ(answer.find("not-authorized") == std::string::npos, c.accepted) << answer;
        // A group message is taken only on an authenticated member's connection.
        const std::string echo = send(connection, message("alice@kv", "hi"));
        EXPECT_EQ(echo.find("not-allowed") == std::string::npos, c.accepted) << echo;
    }
    // Even the accepted message goes nowhere, since alice is the only member and the sender gets
    // no push.
    EXPECT_TRUE(pushed_.empty()) << ::testing::PrintToString(pushed_);
}

TEST_F(GroupServerRouting, AnInviteeHearsTheGroupOnlyOnceItAccepted)
{
    // From here on connection 1 is alice and connection 2 is bob; the pushes below are told apart
    // by these numbers.
    ASSERT_EQ(send(1, auth("alice@kv", "tok-alice@kv")).find("error"), std::string::npos);
    ASSERT_EQ(send(2, auth("bob@kv", "tok-bob@kv")).find("error"), std::string::npos);

    // Before the invitation bob is nobody in the group: not heard, not let in.
    EXPECT_NE(send(1, message("alice@kv", "one")).find("<body face='0'>one</body>"), std::string::npos);
    EXPECT_NE(send(2, "<iq type='set' from='bob@kv/pad' id='c1'><query xmlns='tavor:gs:user'><action type='invite'/>"
                      "<from name='Bob'/><group id='g1'/><accept/></query></iq>")
                  .find("not-allowed"),
              std::string::npos);
    // Bob is authenticated on connection 2, yet alice's message did not reach him: a login alone
    // does not make him a listener.
    EXPECT_TRUE(pushed_.empty()) << ::testing::PrintToString(pushed_);

    (void)send(1, "<iq type='set' from='alice@kv/pad' id='i1'><query xmlns='tavor:gs:user'><action type='invite'/>"
                  "<group id='g1'/><request/><to>bob@kv</to></query></iq>");
    // The same acceptance that was refused above apart from its id; the invitation in between is
    // what makes it succeed.
    EXPECT_EQ(send(2, "<iq type='set' from='bob@kv/pad' id='c2'><query xmlns='tavor:gs:user'><action type='invite'/>"
                      "<from name='Bob'/><group id='g1'/><accept/></query></iq>")
                  .find("error"),
              std::string::npos);
    // Exactly one joined entry, after the invitation, which also shows that the refused acceptance
    // left no trace.
    EXPECT_EQ(told_, (std::vector<std::string>{"invited g1 alice@kv bob@kv", "joined g1 bob@kv"}));

    // A member's message reaches the other member's connection once; a from naming somebody
    // else is the connection's user all the same.
    (void)send(1, message("alice@kv", "two"));
    (void)send(2, message("alice@kv", "three"));
    // Two messages give two pushes, one to the other member each time and none back to the
    // sender's connection.
    ASSERT_EQ(pushed_.size(), 2u) << ::testing::PrintToString(pushed_);
    // rfind with position 0 matches only at the start of the string, so this checks both the
    // receiving connection and the sender.
    EXPECT_EQ(pushed_[0].rfind("2 <message type='group' from='alice@kv/pad'", 0), 0u) << pushed_[0];
    EXPECT_NE(pushed_[0].find("<body face='0'>two</body>"), std::string::npos) << pushed_[0];
    // The stanza sent on connection 2 claimed alice@kv/pad, but what alice receives names bob@kv,
    // the user of that connection's token.
    EXPECT_EQ(pushed_[1].rfind("1 <message type='group' from='bob@kv'", 0), 0u) << pushed_[1];
    EXPECT_NE(pushed_[1].find("<body face='0'>three</body>"), std::string::npos) << pushed_[1];
}
