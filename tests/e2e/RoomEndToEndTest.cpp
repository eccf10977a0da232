// A room one client makes, with another invited into it, through the sandbox: two whole clients
// (kv_e2e_client processes), once with the peers answering at once and once with every answer
// late.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/SandboxClients.h"

namespace {

constexpr double kWait = kvtest::SandboxClients::kWait;

class RoomThroughTheSandbox : public kvtest::SandboxClients, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        std::vector<std::string> pace;
        if (GetParam() > 0) pace = {"--delay", std::to_string(GetParam())};
        ASSERT_NO_FATAL_FAILURE(startSandbox(pace));
    }
    // How often `text` from `uid` is stored in the client's room.
    static long stored(kvdemo::ClientProcess& c, const std::string& room, const std::string& uid, const std::string& text)
    {
        const auto rows = listing(c, "roomhistory " + room);
        return std::count(rows.begin(), rows.end(), uid + " " + text);
    }
};

TEST_P(RoomThroughTheSandbox, TheInviteeIsToldEntersAndHearsTheRoomEachMessageStoredOnce)
{
    const kvdemo::DemoUser& a = company_.users[0];
    const kvdemo::DemoUser& b = company_.users[2];
    auto alice = loggedIn("alice", a.login);
    auto bob = loggedIn("bob", b.login);
    ASSERT_TRUE(alice->waitForPrefix("rooms 0 ", kWait)) << said(*alice);
    ASSERT_TRUE(bob->waitForPrefix("rooms 0 ", kWait)) << said(*bob);

    // The name the new-room screen gives a room: its creation time, the creator and "cf.".
    const std::string room = "20261215083000_123_" + a.uid + "@cf." + company_.id;
    alice->command("createroom " + room + " " + company_.jidOf(b));
    ASSERT_TRUE(alice->waitForLine("roomstatus " + room + " 2", kWait)) << said(*alice);
    ASSERT_TRUE(bob->waitForLine("invited " + room, kWait)) << said(*bob);
    ASSERT_TRUE(alice->waitForLine("entered " + room + " " + company_.jidOf(b), kWait)) << said(*alice);

    alice->command("room " + room + " hello all");
    ASSERT_TRUE(bob->waitForLine("roomreceived " + room + " " + a.uid + " hello all", kWait)) << said(*bob);
    bob->command("room " + room + " hi back");
    ASSERT_TRUE(alice->waitForLine("roomreceived " + room + " " + b.uid + " hi back", kWait)) << said(*alice);
    EXPECT_EQ(stored(*alice, room, b.uid, "hi back"), 1);

    // Back after a restart, the guest enters again and is given the room's history: what it held
    // already is not stored a second time.
    bob->stop();
    bob = loggedIn("bob", b.login);
    ASSERT_TRUE(bob->waitForPrefix("rooms 0 ", kWait)) << said(*bob);
    alice->command("room " + room + " while you were away");
    ASSERT_TRUE(bob->waitForLine("roomreceived " + room + " " + a.uid + " while you were away", kWait)) << said(*bob);
    EXPECT_EQ(stored(*bob, room, a.uid, "hello all"), 1);
    EXPECT_EQ(stored(*bob, room, b.uid, "hi back"), 1);
    EXPECT_EQ(stored(*bob, room, a.uid, "while you were away"), 1);
}

INSTANTIATE_TEST_SUITE_P(Pace, RoomThroughTheSandbox, ::testing::Values(0, 200),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("PeersAnswerAtOnce") : std::string("PeersAnswerLate");
                         });

}  // namespace
