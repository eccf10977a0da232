#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/ChatTestFixture.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/GlobalQueueGate.h"
#include "tests/support/TestSupport.h"
#include "tests/support/imserver/ImServer.h"

namespace netcentertest {

inline constexpr double kWait = 15.0;

// One notification as an observer heard it.
struct Heard {
    std::string name;
    std::shared_ptr<NetCenterData> data;
    std::thread::id thread;
    bool onGlobalQueue = false;
};

// Records every notification of the default centre whose name is one of the net center's
// (or all of them with an empty list) from its creation until it is destroyed.
class Recorder {
public:
    explicit Recorder(std::vector<std::string> names = {}) : names_(std::move(names))
    {
        ns::NotificationCenter::defaultCenter().addObserver(this, [this](const ns::Notification& n) { record(n); });
    }
    ~Recorder() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<Heard> heard() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    std::vector<Heard> named(const std::string& name) const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard()) {
            if (h.name == name) out.push_back(h);
        }
        return out;
    }
    // Pumps the main queue until `count` notifications named `name` were heard.
    bool waitFor(const std::string& name, std::size_t count = 1, double seconds = kWait) const
    {
        return enginetest::pumpUntil([&] { return named(name).size() >= count; }, seconds);
    }

private:
    void record(const ns::Notification& n)
    {
        auto data = std::dynamic_pointer_cast<NetCenterData>(n.object);
        if (!data) return;
        if (!names_.empty() && std::find(names_.begin(), names_.end(), n.name) == names_.end()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back({n.name, data, std::this_thread::get_id(), dispatch::globalQueue().isCurrent()});
    }

    std::vector<std::string> names_;
    mutable std::mutex mutex_;
    std::vector<Heard> heard_;
};

// Returns once every task queued on the global queue before the call has finished: one task
// per worker waits until all workers hold one, which they take only after what came before.
inline bool drainGlobalQueue(double seconds = kWait)
{
    return kvtest::GlobalQueueGate(seconds).held();
}

// The shared net center, reset and configured afresh for each test, with a clean engine, in a
// throw-away data root (the device id the login sends is kept in the keychain below it).
class NetCenterTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(root_.path() / "data");
        EngineTest::SetUp();
        center_ = NetCenter::sharedNetCenter();
        center_->reset();
        config_ = std::make_shared<KSNetworkConfig>();
        config_->setclientRes(1);
        center_->initConfig(config_);
        center_->setDeviceToken({});
    }
    void TearDown() override
    {
        center_->reset();
        center_->setDeviceToken({});
        EXPECT_TRUE(drainGlobalQueue());
        EngineTest::TearDown();
        ns::FileManager::defaultManager().setDataRoot(previousRoot_);
    }

    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
    std::shared_ptr<NetCenter> center_;
    std::shared_ptr<KSNetworkConfig> config_;
};

// The net center logged in as alice@company1/pip on the loopback IM server over STARTTLS.
class LoggedInNetCenterTest : public NetCenterTest {
protected:
    void SetUp() override
    {
        NetCenterTest::SetUp();
        server_ = chattest::startAliceServer();

        Recorder logins({kNCTcpLoginNotification});
        ASSERT_EQ(center_->openEIMServernetType(loginInfo(), kConnectTypeTcp), 0);
        ASSERT_EQ(center_->startLoginEIMServer(false), 0);
        ASSERT_TRUE(logins.waitFor(kNCTcpLoginNotification));
        ASSERT_EQ(logins.named(kNCTcpLoginNotification).front().data->out_status(), kEventStatusDone);
    }
    void TearDown() override
    {
        NetCenterTest::TearDown();
        server_.reset();
        CEIMProcess::setTrustedCAFile({});
    }

    std::shared_ptr<CEIMLoginInfo> loginInfo() const { return chattest::aliceLoginInfo(*server_); }

    // The stanzas received after `from` (an index into the server's record) that contain
    // `marker`, waiting up to `seconds` for at least `count` of them.
    std::vector<kvtest::ImStanza> stanzasWith(const std::string& marker, std::size_t from, std::size_t count = 1,
                                              double seconds = 5) const
    {
        std::vector<kvtest::ImStanza> found;
        enginetest::pumpUntil(
            [&] {
                found.clear();
                const auto all = server_->stanzas();
                for (std::size_t i = from; i < all.size(); ++i) {
                    if (all[i].contains(marker)) found.push_back(all[i]);
                }
                return found.size() >= count;
            },
            seconds);
        return found;
    }

    std::unique_ptr<kvtest::ImServer> server_;
};

}  // namespace netcentertest
