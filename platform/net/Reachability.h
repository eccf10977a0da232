#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Object.h"

namespace dispatch {
class RunLoop;
}

namespace net {

// What the device knows about its internet connection.
struct ReachabilityFlags {
    bool reachable = false;           // some route to the internet exists
    bool connectionRequired = false;  // a connection must be brought up first
    bool isWWAN = false;              // the route is the mobile network
};

// Reachability status numbers.
enum NetworkStatus : int {
    NotReachable = 0,
    ReachableViaWWAN = 1,  // the mobile network
    ReachableViaWiFi = 2,  // any other network
};

// Where the flags come from. The system source reads the interfaces; a test installs its own.
class ReachabilitySource {
public:
    virtual ~ReachabilitySource() = default;
    // The current flags; nullopt when they cannot be read.
    virtual std::optional<ReachabilityFlags> readFlags() = 0;
};

// A source whose flags a test sets. triggerChange() makes every started monitor look again and
// post its change notification, delivered as a real change is.
class TestReachabilitySource : public ReachabilitySource {
public:
    std::optional<ReachabilityFlags> readFlags() override;
    // Sets the status (0, 1, 2) and the connection-required flag.
    void setStatus(int status, bool connectionRequired = false);
    // Makes the flags unreadable.
    void setUnreadable();
    void triggerChange();

private:
    std::mutex mutex_;
    std::optional<ReachabilityFlags> flags_ = ReachabilityFlags{true, false, false};
};

// The reachability of the internet connection, and a monitor of its changes.
//
// The system source reads the interfaces (getifaddrs): reachable when a non-loopback
// interface is up and running with an address; over the mobile network when the first such
// interface is a cellular kind ("wwan*", "rmnet*", "ppp*"). A machine with loopback only (a
// container, the sandbox) is not reachable, unless every configured service address is a
// loopback address (setServiceAddresses); then it is reachable over WiFi. A forced status
// setting (setForcedStatus) overrides both for set-ups these rules do not fit.
//
// startNotifier watches for changes (a netlink socket on a thread of its own) and posts
// kReachabilityChangedNotification on the default notification centre, with the monitor as
// the object, on the run loop of the thread that started it, whenever the flags change. That
// thread must run its loop for the notification to arrive.
//
// Thread-safe. A monitor must be held by a shared_ptr while its notifier runs.
class Reachability : public ns::Object {
public:
    static constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

    Reachability();
    ~Reachability() override;
    const char* className() const override { return "Reachability"; }

    // A monitor of the internet connection (the address 0.0.0.0).
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    // The current flags; nullopt when they cannot be read.
    std::optional<ReachabilityFlags> flags() const;
    // 0 not reachable, 1 mobile network, 2 WiFi.
    int currentReachabilityStatus() const;
    bool connectionRequired() const;
    // Reachable and no connection required: what the service calls "the network is there".
    bool isNetworkReachable() const;

    // Starts watching on the calling thread's run loop; false when it cannot watch (it then
    // posts nothing). A second start is a no-op that answers true.
    bool startNotifier();
    void stopNotifier();

    // Settings, process-wide.
    // The source every monitor reads; null restores the system source.
    static void setSource(std::shared_ptr<ReachabilitySource> source);
    static std::shared_ptr<ReachabilitySource> source();
    // Forces the status (0, 1 or 2) whatever the interfaces say; nullopt restores them.
    static void setForcedStatus(std::optional<int> status);
    // The control-server and IM-server addresses (host names, IP addresses or URLs) in use.
    static void setServiceAddresses(std::vector<std::string> addresses);

    // Called by the test source and the netlink watch: every started monitor looks again.
    static void notifyAllMonitors();

private:
    class Watcher;
    void checkForChange();

    mutable std::mutex mutex_;
    std::shared_ptr<dispatch::RunLoop> runLoop_;
    std::optional<ReachabilityFlags> lastFlags_;
    bool started_ = false;
};

}  // namespace net
