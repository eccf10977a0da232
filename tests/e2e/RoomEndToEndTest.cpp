// A room one client makes, with another invited into it, through the sandbox: two whole clients
// (kv_e2e_client processes), once with the peers answering at once and once with every answer
// late.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/SandboxClients.h"

namespace {

constexpr double kRoomWait = kvtest::SandboxClients::kWait;

class RoomThroughTheSandbox : public kvtest::SandboxClients, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        std::vector<std::string> pace;
        if (GetParam() > 0) pace = {"--delay", std::to_string(GetParam())};
        ASSERT_NO_FATAL_FAILURE(startSandbox(pace));
    }
    // Each of `texts` is stored once in the client's room (rows read "<sender uid> <text>", the
    // sender left empty on the client's own messages).
    static void expectStoredOnce(kvdemo::ClientProcess& c, const std::string& room, const std::vector<std::string>& texts)
    {
        const auto rows = listing(c, "roomhistory " + room);
        for (const std::string& text : texts) {
            const auto n = std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
                return row.size() >= text.size() + 1 && row.compare(row.size() - text.size() - 1, std::string::npos, " " + text) == 0;
            });
            EXPECT_EQ(n, 1) << text << " in " << ::testing::PrintToString(rows);
        }
    }
};

TEST_P(RoomThroughTheSandbox, TheInviteeIsToldEntersAndHearsTheRoomEachMessageStoredOnce)
{
    const kvdemo::DemoUser& a = company_.users[0];
    const kvdemo::DemoUser& b = company_.users[2];
    auto alice = loggedIn("alice", a.login);
    auto bob = loggedIn("bob", b.login);
    ASSERT_TRUE(alice->waitForPrefix("rooms 0 ", kRoomWait)) << said(*alice);
    ASSERT_TRUE(bob->waitForPrefix("rooms 0 ", kRoomWait)) << said(*bob);

    // The name the new-room screen gives a room: its creation time, the creator and "cf.".
    const std::string room = "20261215083000_123_" + a.uid + "@cf." + company_.id;
    alice->command("createroom " + room + " " + company_.jidOf(b));
    ASSERT_TRUE(alice->waitForLine("roomcreated " + room + " 0", kRoomWait)) << said(*alice);
    ASSERT_TRUE(bob->waitForLine("invited " + room, kRoomWait)) << said(*bob);
    ASSERT_TRUE(alice->waitForLine("entered " + room + " " + company_.jidOf(b), kRoomWait)) << said(*alice);

    alice->command("room " + room + " hello all");
    ASSERT_TRUE(bob->waitForLine("roomreceived " + room + " " + a.uid + " hello all", kRoomWait)) << said(*bob);
    bob->command("room " + room + " hi back");
    ASSERT_TRUE(alice->waitForLine("roomreceived " + room + " " + b.uid + " hi back", kRoomWait)) << said(*alice);
    expectStoredOnce(*alice, room, {"hello all", "hi back"});

    // Back after a restart, the guest enters again and is given the room's history: what it held
    // already is not stored a second time.
    bob->stop();
    bob = loggedIn("bob", b.login);
    ASSERT_TRUE(bob->waitForPrefix("rooms 0 ", kRoomWait)) << said(*bob);
    alice->command("room " + room + " while you were away");
    ASSERT_TRUE(bob->waitForLine("roomreceived " + room + " " + a.uid + " while you were away", kRoomWait)) << said(*bob);
    expectStoredOnce(*bob, room, {"hello all", "hi back", "while you were away"});
}

INSTANTIATE_TEST_SUITE_P(Pace, RoomThroughTheSandbox, ::testing::Values(0, 200),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("PeersAnswerAtOnce") : std::string("PeersAnswerLate");
                         });

}  // namespace
