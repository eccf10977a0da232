/*
 * Tells whether the machine has a usable network and posts a notification when that answer
 * changes. A query takes the forced status if one is set, otherwise the flags of the installed
 * source, which by default reads the local interfaces and contacts no server. For changes, the
 * netlink thread or a test source calls notifyAllMonitors; each started monitor rereads its flags,
 * compares them with the last ones it saw and posts on the run loop it was started from. The
 * process-wide settings have one mutex, taken after a monitor's own mutex where both are held.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

namespace net {

namespace {

// Two failed reads count as equal, but a failed read differs from one that says unreachable, so
// that step is reported although the status is NotReachable both times.
bool sameFlags(const std::optional<ReachabilityFlags>& a, const std::optional<ReachabilityFlags>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->reachable == b->reachable && a->connectionRequired == b->connectionRequired && a->isWWAN == b->isWWAN;
}

ReachabilityFlags flagsForStatus(int status, bool connectionRequired)
{
    return ReachabilityFlags{status != NotReachable, connectionRequired, status == ReachableViaWWAN};
}

// The host of an address given as a host name, an IP address (IPv6 in brackets or not) or a
// URL with scheme, port and path.
std::string_view hostOf(std::string_view address)
{
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    if (const auto slash = address.find('/'); slash != std::string_view::npos) address = address.substr(0, slash);
    if (address.starts_with('[')) {
        const auto close = address.find(']');
        // In [::1]:80 the closing bracket is at index 4, so three characters from index 1 give ::1
        // and the port is dropped.
        return close == std::string_view::npos ? address.substr(1) : address.substr(1, close - 1);
    }
    if (std::count(address.begin(), address.end(), ':') == 1) address = address.substr(0, address.find(':'));
    return address;
}

bool isLoopbackAddress(std::string_view address)
{
    const std::string_view host = hostOf(address);
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// The name alone decides: wwan0 counts as WWAN, while eth0 ends up reported as ReachableViaWiFi.
bool isCellularInterface(std::string_view name)
{
    return name.starts_with("wwan") || name.starts_with("rmnet") || name.starts_with("ppp");
}

// The mutex guards all the other fields and is not recursive, so code holding it must not call
// flags() or source(), which lock it too. Monitors are held weakly, so being listed does not keep
// one alive.
struct Settings {
    std::mutex mutex;
    std::shared_ptr<ReachabilitySource> source;
    std::optional<int> forcedStatus;
    std::vector<std::string> serviceAddresses;
    std::vector<std::weak_ptr<Reachability>> monitors;
};

Settings& settings()
{
    // Never destroyed: worker threads may still ask for the status while the process exits.
    static auto* s = new Settings;
    return *s;
}

// The interfaces of this machine, read with getifaddrs.
class SystemSource : public ReachabilitySource {
public:
    std::optional<ReachabilityFlags> readFlags() override
    {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return std::nullopt;
        std::optional<ReachabilityFlags> found;
        // The first running, non-loopback interface with an IPv4 or IPv6 address settles the
        // answer, so list order decides between WWAN and WiFi when both are up.
        for (ifaddrs* ifa = list; ifa != nullptr && !found; ifa = ifa->ifa_next) {
            // getifaddrs can list an interface without an address, so the pointer is tested before
            // the family is read.
            if (ifa->ifa_addr == nullptr || ifa->ifa_name == nullptr) continue;
            const int family = ifa->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            const unsigned flags = ifa->ifa_flags;
            if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
            found = ReachabilityFlags{true, false, isCellularInterface(ifa->ifa_name)};
        }
        freeifaddrs(list);
        if (found) return found;
        // Loopback only: the services are reachable when every one of them is on this machine.
        std::vector<std::string> addresses;
        {
            std::lock_guard lock(settings().mutex);
            addresses = settings().serviceAddresses;
        }
        // all_of is true for an empty list; the separate test makes loopback without configured
        // services count as unreachable.
        const bool allLocal =
            !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [](const std::string& a) {
                return isLoopbackAddress(a);
            });
        return ReachabilityFlags{allLocal, false, false};
    }
};

}  // namespace

// One process-wide netlink watch: any change of links or addresses makes every started
// monitor look again. Runs from the first startNotifier until the process exits.
class Reachability::Watcher {
public:
    // The first caller builds the watcher. If its set-up fails, it is not tried again and later
    // calls get the same false.
    static bool ensureRunning()
    {
        static Watcher watcher;
        return watcher.ok_;
    }

    ~Watcher()
    {
        if (!ok_) return;
        // Any byte makes the pipe readable, which ends the poll in run(). The join must precede
        // the closes, or the thread could poll descriptors that are already closed.
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
        thread_.join();
        close(fd_);
        close(wake_[0]);
        close(wake_[1]);
    }

private:
    Watcher()
    {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) {
            ns::logWarning("[Reachability] no netlink socket: changes are not watched");
            return;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || pipe(wake_) != 0) {
            ns::logWarning("[Reachability] netlink watch unavailable: changes are not watched");
            close(fd_);
            return;
        }
        ok_ = true;
        thread_ = std::thread([this] { run(); });
    }

    void run()
    {
        std::array<char, 8192> buffer{};
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) != 0) {
                // The messages only say that something changed; the flags are read afresh.
                if (recv(fd_, buffer.data(), buffer.size(), 0) > 0) Reachability::notifyAllMonitors();
            }
        }
    }

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
};

std::optional<ReachabilityFlags> TestReachabilitySource::readFlags()
{
    std::lock_guard lock(mutex_);
    return flags_;
}

void TestReachabilitySource::setStatus(int status, bool connectionRequired)
{
    std::lock_guard lock(mutex_);
    flags_ = flagsForStatus(status, connectionRequired);
}

void TestReachabilitySource::setUnreadable()
{
    std::lock_guard lock(mutex_);
    flags_.reset();
}

// Monitors read through the installed source, so this object's flags are seen only if it was
// passed to setSource. The lock is not held here because readFlags() takes it again on the way
// back.
void TestReachabilitySource::triggerChange() { Reachability::notifyAllMonitors(); }

Reachability::Reachability() = default;

Reachability::~Reachability() = default;

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection()
{
    return std::make_shared<Reachability>();
}

std::optional<ReachabilityFlags> Reachability::flags() const
{
    std::optional<int> forced;
    {
        std::lock_guard lock(settings().mutex);
        forced = settings().forcedStatus;
    }
    if (forced) return flagsForStatus(*forced, false);
    return source()->readFlags();
}

// A failed read counts as NotReachable. A required connection is ignored here but not in
// isNetworkReachable(): flags of reachable, connection required and no WWAN give ReachableViaWiFi
// here and false there.
int Reachability::currentReachabilityStatus() const
{
    const auto f = flags();
    if (!f || !f->reachable) return NotReachable;
    return f->isWWAN ? ReachableViaWWAN : ReachableViaWiFi;
}

bool Reachability::connectionRequired() const
{
    const auto f = flags();
    return f && f->connectionRequired;
}

bool Reachability::isNetworkReachable() const
{
    const auto f = flags();
    return f && f->reachable && !f->connectionRequired;
}

// Call it on the thread whose run loop is to deliver the notifications. The monitor must be owned
// by a shared_ptr, since shared_from_this() is used to list it. A repeated call while started
// keeps the first run loop.
bool Reachability::startNotifier()
{
    auto loop = dispatch::RunLoop::current();
    {
        std::lock_guard lock(mutex_);
        if (started_) return true;
        started_ = true;
        runLoop_ = std::move(loop);
        // The baseline is taken before the monitor is listed, so the first change report already
        // has flags to compare with.
        lastFlags_ = flags();
    }
    {
        std::lock_guard lock(settings().mutex);
        auto& monitors = settings().monitors;
        std::erase_if(monitors, [](const std::weak_ptr<Reachability>& m) { return m.expired(); });
        monitors.push_back(std::static_pointer_cast<Reachability>(shared_from_this()));
    }
    // A test source reports by triggerChange; the system source needs the netlink watch.
    if (std::dynamic_pointer_cast<SystemSource>(source()) && !Watcher::ensureRunning()) return false;
    return true;
}

void Reachability::stopNotifier()
{
    std::lock_guard lock(mutex_);
    started_ = false;
    runLoop_.reset();
}

void Reachability::checkForChange()
{
    const auto now = flags();
    std::shared_ptr<dispatch::RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        if (!started_ || sameFlags(now, lastFlags_)) return;
        // Stored under the same lock as the comparison, so two threads reporting one change queue
        // one notification.
        lastFlags_ = now;
        loop = runLoop_;
    }
    // The queued block holds no strong reference, so a monitor released in the meantime is skipped
    // instead of being kept alive.
    std::weak_ptr<ns::Object> weakSelf = shared_from_this();
    loop->perform([weakSelf] {
        auto self = std::static_pointer_cast<Reachability>(weakSelf.lock());
        if (!self) return;
        {
            // stopNotifier() may have run since the block was queued. The lock ends before the
            // post, so an observer can call stopNotifier() itself.
            std::lock_guard lock(self->mutex_);
            if (!self->started_) return;
        }
        ns::NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification, self);
    });
}

void Reachability::notifyAllMonitors()
{
    // Strong references are collected first and the checks run after the lock is released, because
    // checkForChange() reaches flags(), which locks the same mutex.
    std::vector<std::shared_ptr<Reachability>> alive;
    {
        std::lock_guard lock(settings().mutex);
        for (const auto& weak : settings().monitors) {
            if (auto m = weak.lock()) alive.push_back(std::move(m));
        }
    }
    for (const auto& monitor : alive) monitor->checkForChange();
}

// A null source brings back the system one. Started monitors are not told of the swap; they see it
// at their next check.
void Reachability::setSource(std::shared_ptr<ReachabilitySource> source)
{
    std::lock_guard lock(settings().mutex);
    settings().source = std::move(source);
}

std::shared_ptr<ReachabilitySource> Reachability::source()
{
    static const std::shared_ptr<ReachabilitySource> systemSource = std::make_shared<SystemSource>();
    std::lock_guard lock(settings().mutex);
    return settings().source ? settings().source : systemSource;
}

// An empty value returns control to the source. While set, it hides the source completely and
// reports no connection as required.
void Reachability::setForcedStatus(std::optional<int> status)
{
    std::lock_guard lock(settings().mutex);
    settings().forcedStatus = status;
}

void Reachability::setServiceAddresses(std::vector<std::string> addresses)
{
    std::lock_guard lock(settings().mutex);
    settings().serviceAddresses = std::move(addresses);
}

}  // namespace net
