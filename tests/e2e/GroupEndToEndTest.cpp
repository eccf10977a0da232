// A user-defined group through the sandbox, with the "GroupService" setting on: one whole
// client (a kv_e2e_client process) creates the group and invites another, which accepts; each
// sends to the group, and every message reaches the other member once, in order and byte for
// byte, and is stored once on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/SandboxClients.h"

namespace {

constexpr double kWait = kvtest::SandboxClients::kWait;

class GroupThroughTheSandbox : public kvtest::SandboxClients {
protected:
    // The group messages a client stored, oldest first, as "<sub type> <sender JID> <text>" (the
    // sender left empty on the client's own messages, which must read sent).
    static std::vector<std::string> stored(kvdemo::ClientProcess& c, const std::string& gid)
    {
        std::vector<std::string> out;
        for (const std::string& row : listing(c, "ghistory " + gid)) {
            // "<sub type> <status> <sender JID> <text>"
            const auto first = row.find(' ');
            const auto second = row.find(' ', first + 1);
            const std::string subType = row.substr(0, first);
            if (subType == "1") {
                EXPECT_EQ(row.substr(first + 1, second - first - 1), "6") << row;
            }
            out.push_back(subType + " " + row.substr(second + 1));
        }
        return out;
    }
};

// Disabled until the inviter's stall is found: in about one run of five the inviting client
// answers nothing to its invite command (no "inviting" line within a minute) and the invitee
// hears no invitation; every other run passes in 12 to 20 s. Run it with
// --gtest_also_run_disabled_tests.
TEST_F(GroupThroughTheSandbox, DISABLED_AnInviteeJoinsAndEveryMessageArrivesOnceInOrderAndIsStoredOnce)
{
    ASSERT_NO_FATAL_FAILURE(startSandbox());
    const kvdemo::DemoUser& a = company_.users[0];
    const kvdemo::DemoUser& b = company_.users[2];
    const std::string aJid = company_.jidOf(a);
    const std::string bJid = company_.jidOf(b);
    auto alice = loggedIn("alice", a.login, {"--groups"});
    auto bob = loggedIn("bob", b.login, {"--groups"});

    alice->command("creategroup Planning");
    const auto created = alice->waitForPrefix("groupcreated ", kWait);
    ASSERT_TRUE(created) << said(*alice);
    const std::string gid = created->substr(std::string("groupcreated ").size());

    alice->command("invite " + gid + " " + bJid);
    ASSERT_TRUE(bob->waitForLine("groupinvited " + gid + " " + aJid, kWait)) << said(*bob) << said(*alice);
    bob->command("accept " + gid);
    ASSERT_TRUE(bob->waitForLine("groupjoined " + gid, kWait)) << said(*bob);

    // Texts that a careless hop would change: markup, entities, quotes, a line break, a
    // backslash, non-ASCII (as the client's lines write them: "\\" a backslash, "\n" a line
    // break).
    const std::vector<std::pair<bool, std::string>> sent = {
        {true, "hello <b>group</b> & all"},
        {false, "it's \"me\" \\\\ back\\nsecond line"},
        {true, "Grüße, 你好 ]]> done"},
    };
    std::vector<std::string> storedByAlice, storedByBob;
    for (const auto& [fromAlice, text] : sent) {
        kvdemo::ClientProcess& from = fromAlice ? *alice : *bob;
        kvdemo::ClientProcess& to = fromAlice ? *bob : *alice;
        const std::string& jid = fromAlice ? aJid : bJid;
        from.command("gsend " + gid + " " + text);
        ASSERT_TRUE(to.waitForLine("greceived " + gid + " " + jid + " " + text, kWait)) << said(to);
        (fromAlice ? storedByAlice : storedByBob).push_back("1  " + text);
        (fromAlice ? storedByBob : storedByAlice).push_back("2 " + jid + " " + text);
    }
    // Nothing arrives twice: each text was heard once, by the other member only.
    for (kvdemo::ClientProcess* c : {alice.get(), bob.get()}) {
        const auto& lines = c->lines();
        const auto heard = std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.rfind("greceived ", 0) == 0; });
        EXPECT_EQ(heard, c == alice.get() ? 1 : 2) << said(*c);
    }
    EXPECT_EQ(stored(*alice, gid), storedByAlice);
    EXPECT_EQ(stored(*bob, gid), storedByBob);
}

}  // namespace
