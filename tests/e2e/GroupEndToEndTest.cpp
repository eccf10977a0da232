// A user-defined group through the sandbox, with the "GroupService" setting on: one whole
// client (a kv_e2e_client process) creates the group and invites another, which accepts; each
// sends to the group, and every message reaches the other member once, in order and byte for
// byte, and is stored once on both sides; a picture in a group message reaches the other member
// once, with the same bytes, and each side keeps one finished transfer of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/SandboxClients.h"

namespace {

constexpr double kGroupWait = kvtest::SandboxClients::kWait;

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
    // The group's stored transfers: "<task type> <task status> <size>" and the file's path.
    static std::vector<std::pair<std::string, std::filesystem::path>> transfers(kvdemo::ClientProcess& c,
                                                                              const std::string& gid)
    {
        std::vector<std::pair<std::string, std::filesystem::path>> out;
        for (const std::string& row : listing(c, "gfiles " + gid)) {
            std::size_t at = 0;
            for (int field = 0; field < 3 && at != std::string::npos; ++field) at = row.find(' ', at + 1);
            if (at == std::string::npos) {
                out.emplace_back(row, std::filesystem::path());
            } else {
                out.emplace_back(row.substr(0, at), row.substr(at + 1));
            }
        }
        return out;
    }
    // Has `creator` create the group "Planning"; its id, or "" when the creation was not reported.
    static std::string createGroup(kvdemo::ClientProcess& creator)
    {
        creator.command("creategroup Planning");
        const auto created = creator.waitForPrefix("groupcreated ", kGroupWait);
        return created ? created->substr(std::string("groupcreated ").size()) : std::string();
    }
    static std::string contents(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The invitation is sent as soon as the group exists, while the invitee may still be taking in
// its first login (its company's resources among the last answers): it must be heard then too.
TEST_F(GroupThroughTheSandbox, AnInviteeJoinsAndEveryMessageAndPictureArrivesOnceAndIsStoredOnce)
{
    ASSERT_NO_FATAL_FAILURE(startSandbox());
    const kvdemo::DemoUser& a = company_.users[0];
    const kvdemo::DemoUser& b = company_.users[2];
    const std::string aJid = company_.jidOf(a);
    const std::string bJid = company_.jidOf(b);
    auto alice = loggedIn("alice", a.login, {"--groups"});
    auto bob = loggedIn("bob", b.login, {"--groups"});

    const std::string gid = createGroup(*alice);
    ASSERT_FALSE(gid.empty()) << said(*alice);

    alice->command("invite " + gid + " " + bJid);
    ASSERT_TRUE(bob->waitForLine("groupinvited " + gid + " " + aJid, kGroupWait)) << said(*bob) << said(*alice);
    bob->command("accept " + gid);
    ASSERT_TRUE(bob->waitForLine("groupjoined " + gid, kGroupWait)) << said(*bob);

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
        from.skipRead();
        from.command("gsend " + gid + " " + text);
        ASSERT_TRUE(to.waitForLine("greceived " + gid + " " + jid + " " + text, kGroupWait)) << said(to);
        // The other member may hear the message before its sender has the server's answer:
        // the sender's store is read once that came.
        ASSERT_TRUE(from.waitForLine("gdone " + gid + " 6", kGroupWait)) << said(from);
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

    // A picture of many transfer blocks. The other member takes it as soon as it is offered (as
    // a tap on it does), most often before the upload is whole: the group server then has it
    // wait until the upload is complete.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (std::size_t i = bytes.size(); i < 150000; ++i) bytes += static_cast<char>((i * 31 + i / 251) % 256);
    const std::filesystem::path original = root_.path() / "plan.png";
    std::ofstream(original, std::ios::binary) << bytes;
    alice->skipRead();
    alice->command("gpicture " + gid + " " + original.string());
    const auto sending = alice->waitForPrefix("gpicture ", kGroupWait);
    ASSERT_TRUE(sending) << said(*alice);
    const std::string upload = sending->substr(std::string("gpicture ").size());
    const std::string offered = "goffered " + gid + " " + aJid + " ";
    const auto offer = bob->waitForPrefix(offered, kGroupWait);
    ASSERT_TRUE(offer) << said(*bob) << said(*alice);
    const std::string download = offer->substr(offered.size());
    bob->command("receive " + download);
    ASSERT_TRUE(alice->waitForLine("gtransfer " + upload + " 1 0", kGroupWait)) << said(*alice);
    ASSERT_TRUE(alice->waitForLine("gdone " + gid + " 6", kGroupWait)) << said(*alice);
    ASSERT_TRUE(bob->waitForLine("gtransfer " + download + " 2 0", kGroupWait)) << said(*bob) << said(*alice);

    // Once each: one offer, one stored message and one finished transfer on either side, the
    // receiver's copy in its own data root with the original bytes.
    const auto& bobSaid = bob->lines();
    EXPECT_EQ(std::count_if(bobSaid.begin(), bobSaid.end(), [&](const std::string& l) { return l.rfind("goffered ", 0) == 0; }),
              1)
        << said(*bob);
    const auto aliceRows = stored(*alice, gid);
    const auto bobRows = stored(*bob, gid);
    ASSERT_EQ(aliceRows.size(), sent.size() + 1) << ::testing::PrintToString(aliceRows);
    ASSERT_EQ(bobRows.size(), sent.size() + 1) << ::testing::PrintToString(bobRows);
    EXPECT_EQ(aliceRows.back().rfind("1 ", 0), 0u) << aliceRows.back();
    EXPECT_EQ(bobRows.back(), "2 " + aJid + " " + download);
    const std::string size = std::to_string(bytes.size());
    const auto aliceFiles = transfers(*alice, gid);
    const auto bobFiles = transfers(*bob, gid);
    ASSERT_EQ(aliceFiles.size(), 1u) << said(*alice);
    ASSERT_EQ(bobFiles.size(), 1u) << said(*bob);
    EXPECT_EQ(aliceFiles[0].first, "1 3 " + size);
    EXPECT_EQ(bobFiles[0].first, "2 3 " + size);
    EXPECT_EQ(bobFiles[0].second.string().rfind((root_.path() / "bob").string(), 0), 0u) << bobFiles[0].second;
    EXPECT_EQ(contents(bobFiles[0].second), bytes) << bobFiles[0].second;
    EXPECT_EQ(contents(aliceFiles[0].second), bytes) << aliceFiles[0].second;
}

// An invitee that is offline when invited hears the invitation when it first logs in, which
// the server delivers as soon as it is online, before its first login has taken in its
// company's resources; it joins as any invitee.
TEST_F(GroupThroughTheSandbox, AnInviteeOfflineWhenInvitedHearsItAtItsFirstLoginAndJoins)
{
    ASSERT_NO_FATAL_FAILURE(startSandbox());
    const kvdemo::DemoUser& a = company_.users[0];
    const kvdemo::DemoUser& b = company_.users[2];
    const std::string aJid = company_.jidOf(a);
    const std::string bJid = company_.jidOf(b);
    auto alice = loggedIn("alice", a.login, {"--groups"});
    const std::string gid = createGroup(*alice);
    ASSERT_FALSE(gid.empty()) << said(*alice);
    alice->command("invite " + gid + " " + bJid);
    ASSERT_TRUE(alice->waitForLine("inviting " + gid + " " + bJid, kWait)) << said(*alice);

    auto bob = start("bob", {"--groups"});
    ASSERT_TRUE(bob->waitForLine("ready", kWait)) << bob->ended();
    bob->command("login " + b.login + " " + kvdemo::kDemoPassword);
    ASSERT_TRUE(bob->waitForLine("groupinvited " + gid + " " + aJid, kWait)) << said(*bob) << said(*alice);
    bob->command("accept " + gid);
    ASSERT_TRUE(bob->waitForLine("groupjoined " + gid, kWait)) << said(*bob);
}

}  // namespace
