#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/StringTable.h"
#include "tests/support/TestSupport.h"

class ZKAppDelegate;
class ZKHomeViewController;

namespace kvtest {
class ControlServer;
class ImServer;
class ManagementSite;
class SandboxProcess;
}

namespace apptest {

// The one data root and bundle of this test program: the shell's services are process-wide and
// keep the folders they were first given, so every test of the program shares them. The bundle
// holds the source tree's string tables, a configuration the test writes, and a message sound.
class ShellEnvironment : public ::testing::Environment {
public:
    static ShellEnvironment& get();
    void SetUp() override;

    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    const std::filesystem::path& bundle() const { return bundle_; }
    // Writes the bundle's Kovalt.plist (an XML property list body: what goes inside <plist>).
    void writeBundlePlist(const std::string& body) const;
    // Writes, or with nullopt removes, the Documents copy (raw bytes as given).
    void writeDocumentsPlist(const std::optional<std::string>& text) const;

private:
    kvtest::TempDir dir_;
    std::filesystem::path dataRoot_;
    std::filesystem::path bundle_;
};

// Every notification posted on the default centre while it lives, in order, less the toolkit's
// own (names beginning "UI").
class Recorder {
public:
    Recorder();
    ~Recorder();
    std::vector<ns::Notification> notifications() const;
    std::vector<std::string> names() const;
    // The object of the first notification named `name`; null when none.
    std::shared_ptr<ns::Object> object(const std::string& name) const;
    // How often `name` was posted.
    int count(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::vector<ns::Notification> seen_;
};

// The text of `key` in the string table `table` ("31" or "29") of the source tree.
std::string tableText(const std::string& table, const std::string& key);

// Writes the Documents copy of the configuration naming loopback peers: the control server,
// TCP to the IM server, the management site, the CA that trusts the IM server, and WiFi.
void writePeersConfiguration(const std::string& controlUrl, const std::string& managementSite,
                             const std::filesystem::path& trustedCA);

// Readies the peers of a typed login of "alice" with `password` (JID "alice@company1"): the
// control server names TCP to `im` and the management site, which knows the account and lists no
// channels, and the Documents copy of the configuration names them all.
void servePeersForAlice(kvtest::ControlServer& control, kvtest::ManagementSite& site, const kvtest::ImServer& im,
                        const std::string& password);

// The shipped Kovalt.plist with the control-server and management-site addresses of `sandbox`
// and its CA file (or `caFile` when given): what a test writes as the Documents copy.
std::string sandboxConfiguration(const kvtest::SandboxProcess& sandbox, const std::string& caFile = {});

// Neither service remembers an account afterwards (no automatic login, every account new).
void forgetAccounts();

// A started application: a delegate made and set as the application's, its start-up run (the
// configuration of the bundle and the Documents copy as they are; nothing queued is run yet).
// At the end the service forgets the delegate, the alerts and the application's state go, and
// the app-wide state is reset.
class LaunchedApp {
public:
    // `beforeStart` runs after the app-wide state was reset, before start-up.
    explicit LaunchedApp(const std::function<void()>& beforeStart = {});
    ~LaunchedApp();
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;
    ZKAppDelegate& operator*() const { return *delegate_; }
    ZKAppDelegate* operator->() const { return delegate_.get(); }
    const std::shared_ptr<ZKAppDelegate>& delegate() const { return delegate_; }
    // An automatic login's record put in place, the home screen shown (no login runs).
    void showHome();

private:
    std::shared_ptr<ZKAppDelegate> delegate_;
};

// Ends a sandbox test's session: when `app` lives, the IM session is disconnected, the user data
// released and the management login ended, the run loop pumped for 2 s so that what the session
// still has under way finishes here, not in a later test, and the app released; then the logins
// remembered are forgotten and the Documents copy of the configuration removed.
void endSandboxSession(std::unique_ptr<LaunchedApp>& app);

// On the launched app's login screen (shown if it is the root): `account` and `password` typed
// and the login pressed. False when the login screen is not the root.
bool pressLogin(LaunchedApp& launched, const std::string& account, const std::string& password);

// Logs in by hand on the launched app's login screen: the screen shown, `account` and
// `password` typed, the login pressed, the run loop pumped for up to `seconds` until the home
// screen is the root and the IM session is up. With `declinePrompt`, the first login's prompt
// to set a lock code is declined. Answers the home screen; null when the login screen was not
// the root or the session did not come up in time.
std::shared_ptr<ZKHomeViewController> typedLogin(LaunchedApp& launched, const std::string& account,
                                                 const std::string& password, double seconds,
                                                 bool declinePrompt = true);

}  // namespace apptest
