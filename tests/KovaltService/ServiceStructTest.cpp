#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"

// The initial values that callers branch on.
TEST(ServiceRecords, StartWithTheValuesCallersBranchOn)
{
    const KSNetworkConfig network;
    EXPECT_EQ(network.pushStatus(), -1);  // not yet sent
    EXPECT_EQ(network.clientRes(), 0);
    EXPECT_TRUE(network.controlList().empty());
    EXPECT_FALSE(network.protocol().has_value());  // nil selects TCP
    EXPECT_FALSE(network.isReleaseVer());

    const UserConfig user;
    EXPECT_TRUE(user.mucNotifyEnabled());
    EXPECT_EQ(user.recordMode(), 1);
    EXPECT_TRUE(user.createGroupEnabled());
    EXPECT_FALSE(user.userDBVersion().has_value());  // no account data loaded

    const SystemConfig system;
    EXPECT_FALSE(system.soundEnabled());
    EXPECT_FALSE(system.vibrateEnabled());
    EXPECT_FALSE(system.sysLanguage().has_value());

    EXPECT_EQ(KSAppVersionInfo().verStatus(), KSAppVersionInfo::kCurrent);
    EXPECT_EQ(KSExistSessionInfo().sessionType(), 0u);
    EXPECT_EQ(KSUdefGroup().loadStatus(), 0);
    EXPECT_EQ(KSUnCorp().loadStatus(), 0);
}

TEST(ServiceRecords, CopyKeepsEveryDeclaredField)
{
    KSNetworkConfig network;
    network.setcontrolList({"https://a.example", "https://b.example"});
    network.setprotocol(std::string("http"));
    network.setpushStatus(1);
    network.setclientRes(1);
    const auto copy = std::dynamic_pointer_cast<KSNetworkConfig>(network.copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->controlList(), network.controlList());
    EXPECT_EQ(copy->protocol(), std::optional<std::string>("http"));
    EXPECT_EQ(copy->pushStatus(), 1);
    EXPECT_EQ(copy->clientRes(), 1);
}

namespace {

// Holds the container's list lock on another thread, filling the list, until released; reset()
// on this thread must wait for it and then leave the container empty.
template <class Container, class Fill>
void expectResetWaitsForTheListLock(Container& container, std::recursive_mutex& lock, Fill fill,
                                    std::function<std::size_t()> size)
{
    container.setloadStatus(2);
    std::promise<void> holding;
    std::promise<void> release;
    std::thread filler([&] {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (int i = 0; i < 100; ++i) fill();
        holding.set_value();
        release.get_future().wait();
        fill();  // still under the lock: reset must not have run yet
    });
    holding.get_future().wait();

    std::future<void> resetDone = std::async(std::launch::async, [&] { container.reset(); });
    EXPECT_EQ(resetDone.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "reset ran while another thread held the list lock";
    release.set_value();
    filler.join();
    resetDone.get();

    EXPECT_EQ(container.loadStatus(), 0);
    std::lock_guard<std::recursive_mutex> guard(lock);
    EXPECT_EQ(size(), 0u);
}

}  // namespace

TEST(ServiceRecords, ResetOfTheGroupsWaitsForTheListLockAndEmptiesTheList)
{
    KSUdefGroup groups;
    expectResetWaitsForTheListLock(
        groups, groups.groupListLock(), [&] { groups.groupList().push_back(std::make_shared<CEIMGroup>()); },
        [&] { return groups.groupList().size(); });
}

TEST(ServiceRecords, ResetOfThePartnersWaitsForTheListLockAndEmptiesListAndBuffer)
{
    KSUnCorp partners;
    partners.bufDict().set("pending", ns::Value(std::string("c1")));
    expectResetWaitsForTheListLock(
        partners, partners.unCorpListLock(),
        [&] { partners.unCorpList().push_back(std::make_shared<CEIMunCompany>()); },
        [&] { return partners.unCorpList().size(); });
    EXPECT_TRUE(partners.bufDict().empty());
}
