#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/DemoCompany.h"

class CEIMContact;

namespace kvdemo {
class ClientProcess;
}

namespace ns {
class Value;
}

namespace ui {
class ViewController;
}

namespace apptest {

// The client in this process logged in by hand as the first demo user to kovalt-sandbox, run
// as a child process with a company of `users` demo users; a second demo user is on call as a
// kv_e2e_client process of its own. At the end the second user stops, the test's screens go
// (releaseScreens), and the session ends.
class SandboxScreenTest : public ::testing::Test {
protected:
    SandboxScreenTest(int users, double wait);
    ~SandboxScreenTest() override;

    void SetUp() override;
    void TearDown() override;
    // Drops what the test holds of its screens, before the session ends.
    virtual void releaseScreens() {}

    // The second user, started on first use and logged in as `user`, waited for until it reports
    // a line beginning `loggedInPrefix` (the company downloaded, by default). While the test waits
    // on it, this process's main queue keeps running: the IM connection here is served there,
    // and the server's answers would otherwise wait unread until their requests time out.
    kvdemo::ClientProcess& secondUser(const kvdemo::DemoUser& user, const std::string& loggedInPrefix = "company 0 ");
    // Waits for a report line of the second user that `match` accepts while the main queue runs.
    bool secondSays(const std::function<bool(const std::string&)>& match);
    bool secondSaysLine(const std::string& line);

    // The contact `jid` once the company's directory (which comes after the login) holds it.
    std::shared_ptr<CEIMContact> contactOnceKnown(const std::string& jid) const;
    // The first screen of the detail pane once `object` was opened there (as a list or the
    // directory opens it), its view loaded and the push ended; null when none came in time or
    // it is not a `Screen`.
    template <class Screen>
    std::shared_ptr<Screen> openInDetail(const ns::Value& object)
    {
        return std::dynamic_pointer_cast<Screen>(openInDetailPane(
            object, [](const ui::ViewController& screen) { return dynamic_cast<const Screen*>(&screen) != nullptr; }));
    }

    const double wait_;
    const kvdemo::DemoCompany company_;
    const std::string me_;
    kvtest::TempDir root_;
    std::unique_ptr<kvtest::SandboxProcess> sandbox_;
    std::unique_ptr<LaunchedApp> app_;
    std::shared_ptr<ZKHomeViewController> home_;
    std::unique_ptr<kvdemo::ClientProcess> second_;

private:
    std::shared_ptr<ui::ViewController> openInDetailPane(const ns::Value& object,
                                                         const std::function<bool(const ui::ViewController&)>& wanted);
};

}  // namespace apptest
