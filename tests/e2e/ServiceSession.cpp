#include "tests/e2e/ServiceSession.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/KSError.h"
#include "KovaltService/ServiceConfiguration.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/DBTestSupport.h"
#include "tests/support/EngineTestSupport.h"

namespace kvtest {

ServiceSession::ServiceSession(const SandboxProcess& sandbox, const std::filesystem::path& dataRoot,
                               const std::string& protocol)
{
    // The monitor reports on the run loop of the thread that starts the first login: this one,
    // whose main queue the waits pump.
    dispatch::setMainThread();
    previousRoot_ = ns::FileManager::defaultManager().dataRoot();
    ns::FileManager::defaultManager().setDataRoot(dataRoot);
    ns::UserDefaults::resetStandardUserDefaults();
    Database::setTemplateDirectory(dbtest::templateDir());

    // The configuration a bundle pointing at this sandbox would hold; the network counts as
    // reachable although this machine may have nothing but loopback.
    ns::Dictionary configure;
    configure.set("Controls", ns::Array{ns::Value(sandbox.value("control"))});
    configure.set("Protocol", protocol);
    configure.set("Release", true);
    configure.set("MGTReleaseSite", sandbox.value("mgt"));
    configure.set("MGTTestSite", sandbox.value("mgt"));
    configure.set("TrustedCAFile", sandbox.caFile().string());
    configure.set("NetworkStatus", "wifi");
    config_ = KSApplyConfigureDictionary(configure, ns::Bundle(sourceDir() / "resources"));

    front_ = std::make_shared<Database>();
    frontSeam_ = std::make_unique<ScopedSeam<Database>>(front_);
    recentSeam_ = std::make_unique<ScopedSeam<RecentMsgCenter>>(std::make_shared<RecentMsgCenter>());
    login_ = std::make_shared<Login>();
    store_ = std::make_shared<CoreData>();
    store_->start();
    store_->setLoginModule(login_);
    storeSeam_ = std::make_unique<ScopedSeam<CoreData>>(store_);

    center_ = NetCenter::sharedNetCenter();
    center_->reset();
    KovaltService::Modules modules;
    modules.login = login_;
    modules.netCenter = center_;
    im_ = IM::sharedIM();
    im_->reset();
    modules.im = im_;
    message_ = Message::sharedMessage();
    modules.message = message_;
    service_ = std::make_shared<KovaltService>(std::move(modules));
    service_->setDelegate(&app_);
    service_->setFtDelegate(&app_);
    login_->loadLoginInfo();
    service_->initializeService(config_);
}

ServiceSession::~ServiceSession()
{
    if (loggedIn_) logOut();
    if (im_) im_->removeObservers();
    if (message_) message_->removeObservers();
    login_->reset();
    center_->reset();
    service_->setDelegate(nullptr);
    service_->setFtDelegate(nullptr);
    service_.reset();
    // Whatever the global queue still runs for this session ends before its modules go.
    netcentertest::drainGlobalQueue();
    storeSeam_.reset();
    store_.reset();
    recentSeam_.reset();
    frontSeam_.reset();
    front_.reset();
    Database::setTemplateDirectory({});
    // The defaults again: no trusted CA file, no forced network status, no service addresses.
    KSApplyConfigureDictionary(ns::Dictionary(), ns::Bundle(sourceDir() / "resources"));
    ns::UserDefaults::resetStandardUserDefaults();
    ns::FileManager::defaultManager().setDataRoot(previousRoot_);
}

bool ServiceSession::logIn(const std::string& name, const std::string& password, double seconds)
{
    auto info = std::make_shared<CEIMLoginInfo>();
    info->setLoginName(name);
    info->setPswd(password);
    KSError error;
    if (!service_->connectToServererror(info, &error)) return false;
    loggedIn_ = enginetest::pumpUntil([&] { return service_->serviceStatus() == 3; }, seconds);
    return loggedIn_;
}

bool ServiceSession::waitForDownload(double seconds)
{
    // The data phase is reported finished at the latest a few seconds after it began, whether
    // the steps are done or not: the store's step list tells when they are.
    return app_.waitFor("phase 1 NO", 1, seconds) &&
           enginetest::pumpUntil([&] { return store_->dataDownloadStepList().empty(); }, seconds) &&
           app_.waitFor("phase 1 YES", 1, seconds);
}

bool ServiceSession::logOut(double seconds)
{
    loggedIn_ = false;
    const std::size_t before = app_.count("logout");
    service_->startLogoutAsync();
    return app_.waitFor("logout", before + 1, seconds);
}

}  // namespace kvtest
