#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "KovaltService/ServiceSeam.h"
#include "tests/KovaltService/serviceimpl/FacadeFixture.h"

class CoreData;
class Database;
class IM;
class KSNetworkConfig;
class Login;
class Message;
class NetCenter;
class RecentMsgCenter;

namespace kvtest {

class SandboxProcess;

// The messaging service as the application runs it, pointed at a running sandbox: the facade
// over a login module of its own, the shared net center and engine, and the real data store,
// database front and recent-conversation centre on encrypted files in `dataRoot`. The
// configuration goes through the same step as the bundle's: the sandbox's control server, its
// CA as the trusted CA file, its management site, and the protocol asked for ("tcp" or
// "https"). The application is played by the recording AppRecorder.
//
// One session at a time per process (the engine and the net center are process-wide). The
// destructor logs out, unhooks everything and puts the process-wide settings back.
class ServiceSession {
public:
    ServiceSession(const SandboxProcess& sandbox, const std::filesystem::path& dataRoot, const std::string& protocol);
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // Logs in with a name and password through the control lookup; true once the facade is in
    // the logged-in state (within `seconds`).
    bool logIn(const std::string& name, const std::string& password, double seconds = 30);
    // Waits until every step of the login download has ended and the application has heard
    // the data phase finish.
    bool waitForDownload(double seconds = 60);
    // Logs out and waits for the application to hear it.
    bool logOut(double seconds = 20);

    KovaltService& service() { return *service_; }
    CoreData& store() { return *store_; }
    Database& database() { return *front_; }
    facadetest::AppRecorder& app() { return app_; }
    const std::shared_ptr<KSNetworkConfig>& config() const { return config_; }

private:
    std::filesystem::path previousRoot_;
    std::shared_ptr<KSNetworkConfig> config_;
    std::shared_ptr<Database> front_;
    std::unique_ptr<ScopedSeam<Database>> frontSeam_;
    std::unique_ptr<ScopedSeam<RecentMsgCenter>> recentSeam_;
    std::shared_ptr<Login> login_;
    std::shared_ptr<CoreData> store_;
    std::unique_ptr<ScopedSeam<CoreData>> storeSeam_;
    std::shared_ptr<NetCenter> center_;
    std::shared_ptr<IM> im_;
    std::shared_ptr<Message> message_;
    facadetest::AppRecorder app_;
    std::shared_ptr<KovaltService> service_;
    bool loggedIn_ = false;
};

}  // namespace kvtest
