/*
 * Starts the application and answers the questions other code asks about its configuration and
 * root screen. Start-up builds the window first, then the observers and text hooks, then the
 * messaging service, and last chooses between an automatic login and the login screen. Each
 * configuration getter reads the property list again through configureDictionary(), so no parsed
 * copy is kept between calls. The service calls back into the delegate while it initializes, and
 * those callbacks pass their work to the main thread. The failure flag is the state guarded by a
 * mutex here.
 */
#include "app/ZKAppDelegate.h"

#include <cstdlib>
#include <exception>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/KSError.h"
#include "KovaltService/ServiceConfiguration.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MediaCodec/MediaCodec.h"
#include "MgtOperat/MGT_CProcessImpl.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/UIApplication+StatusBarStyle.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

// The process ends through this when an exception escapes: the reason is logged, then abort.
[[noreturn]] void terminateHandler()
{
    // This text stays when terminate was called with no exception in flight, or when the exception
    // does not derive from std::exception.
    std::string what = "unknown exception";
    if (const auto current = std::current_exception()) {
        try {
            // An exception_ptr gives no access to its message, so the exception is thrown again
            // and caught by type. The catch-all below keeps any other type from leaving the
            // handler before the log line is written.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    ns::logError("terminating: {}", what);
    std::abort();
}

// Gives the "Configure" dictionary of one property list. A missing file, one that does not parse
// and one without such a dictionary all give nullopt, so the caller can fall back the same way for
// each; only a parse failure is logged, and only on request.
std::optional<ns::Dictionary> configureOf(const std::filesystem::path& path, bool logFailure)
{
    // With an error code the file test does not throw: a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    ns::Value root;
    const auto status = ns::PropertyList::readFromFile(path, root);
    if (status != ns::PropertyList::Status::Ok) {
        if (logFailure) ns::logWarning("configuration copy {} skipped: {}", path.string(), ns::PropertyList::statusName(status));
        return std::nullopt;
    }
    const ns::Value* configure = root.isDictionary() ? root.dictionary().find("Configure") : nullptr;
    if (!configure || !configure->isDictionary()) return std::nullopt;
    return configure->dictionary();
}

}  // namespace

ZKAppDelegate::ZKAppDelegate() : user_(std::make_shared<MGTUser>()) {}

// Both observers added at start-up are registered under this pointer, so one call drops them.
ZKAppDelegate::~ZKAppDelegate() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<ZKAppDelegate> ZKAppDelegate::sharedInstance()
{
    return std::dynamic_pointer_cast<ZKAppDelegate>(ui::applicationDelegate());
}

void ZKAppDelegate::registerClass()
{
    // The instance has to be owned by a shared_ptr, because start-up calls shared_from_this().
    ns::ClassRegistry::shared().registerClass("ZKAppDelegate", [] { return std::make_shared<ZKAppDelegate>(); });
}

// ---------------------------------------------------------------- configuration

ns::Dictionary ZKAppDelegate::configureDictionary()
{
    // The Documents copy replaces the bundle's dictionary whole; the two are not merged. If the
    // copy holds only "Protocol", for example, "Controls" is not looked up in the bundle and
    // getControlAddressList() returns an empty list.
    if (auto copy = configureOf(PathForDocumentsResource("Kovalt.plist"), true)) return *copy;
    // With neither file usable the result is an empty dictionary, so each getter falls to its own
    // default.
    return configureOf(GlobalCore::sharedInstance().kovaltPlistPath(), false).value_or(ns::Dictionary());
}

std::vector<std::string> ZKAppDelegate::getControlAddressList()
{
    std::vector<std::string> list;
    const ns::Dictionary configure = configureDictionary();
    const ns::Value* controls = configure.find("Controls");
    // Two shapes are accepted: a dictionary, whose values are taken and whose keys are ignored, or
    // an array, taken in order. Anything else leaves the list empty.
    if (controls && controls->isDictionary()) {
        for (const auto& entry : controls->dictionary()) list.push_back(entry.value.stringValue());
    } else if (controls && controls->isArray()) {
        for (const auto& v : controls->array()) list.push_back(v.stringValue());
    }
    return list;
}

std::optional<std::string> ZKAppDelegate::getQueryServiceAddress()
{
    const ns::Dictionary configure = configureDictionary();
    const ns::Value* v = configure.find("QueryService");
    if (!v || !v->isString()) return std::nullopt;
    return v->string();
}

std::string ZKAppDelegate::protocol()
{
    const ns::Dictionary configure = configureDictionary();
    const ns::Value* v = configure.find("Protocol");
    return v && v->isString() ? v->string() : std::string("Default");
}

bool ZKAppDelegate::isRelease()
{
    const ns::Dictionary configure = configureDictionary();
    const ns::Value* v = configure.find("Release");
    // A missing key or a value that is not a boolean counts as not a release.
    return v && v->isBool() && v->boolValue();
}

std::optional<std::string> ZKAppDelegate::mgtServiceSite()
{
    const ns::Dictionary configure = configureDictionary();
    const ns::Value* v = configure.find("MGTServiceSite");
    if (!v || !v->isString()) return std::nullopt;
    return v->string();
}

std::optional<std::string> ZKAppDelegate::storePage()
{
    const ns::Dictionary configure = configureDictionary();
    const ns::Value* v = configure.find("StorePage");
    if (!v || !v->isString()) return std::nullopt;
    const std::string& page = v->string();
    if (page.rfind("http://", 0) != 0 && page.rfind("https://", 0) != 0) return std::nullopt;
    return page;
}

// ---------------------------------------------------------------- start-up

bool ZKAppDelegate::applicationdidFinishLaunchingWithOptions(ui::Application& app, const ns::LaunchOptions&)
{
    UIApplicationStatusBarStyle::install(app);
    UIButtonHelpers::install();
    registerScreenClasses();
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    app.setStatusBarStyle(1);
    window_->setBackgroundColor(gfx::Color::white(1));
    window_->makeKeyAndVisible();

    if (const auto bar = skinImage("CSNavigationBar_bg")) {
        ui::NavigationBar::appearance().setBackgroundImageforBarMetrics(bar, ui::BarMetrics::Default);
    }

    // The handlers hold the delegate weakly. A strong pointer kept by the centre would keep the
    // delegate alive, and the destructor that removes the observers would not run.
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [weak](const ns::Notification& n) {
        const auto self = weak.lock();
        if (!self) return;
        const ns::Value* response = n.userInfo.isDictionary() ? n.userInfo.dictionary().find("response") : nullptr;
        const auto reply = response ? response->objectAs<MGTHttpRespose>() : nullptr;
        // Only a reply with a non-zero code is a failure; a notification without a reply object is
        // ignored.
        if (reply && reply->code() != 0) {
            const int code = reply->code();
            dispatch::onMain([self, code] { self->appLoginFailedHandler(code); });
        }
    }, MGTService::kLoginResNotification);
    observeScreenRequests();

    // The rich-text engine reads the shell through its hooks.
    CSRichTextHooks hooks;
    hooks.emoticons = ZKEmoticonManager::sharedInstance().richTextTable();
    hooks.lanType = [] { return GlobalCore::sharedInstance().lanType(); };
    hooks.stringWithKey = [](std::string_view key) { return stringWithKey(key); };
    hooks.thumbnail = [](std::string_view extension) { return thumbnail(extension); };
    installRichTextHooks(std::move(hooks));

    MediaCodec::sharedInstance();
    playSound();  // makes the sound; plays nothing

    MGT_CProcessImpl::installMGT_CProcessFactory();
    const auto bundle = ns::Bundle::mainBundle();
    const ns::Dictionary configure = configureDictionary();
    const auto config = KSApplyConfigureDictionary(configure, *bundle, 1);
    // Web pages run under WebKit's process sandbox unless the configuration says NO.
    const ns::Value* sandbox = configure.find("WebPageSandbox");
    ui::WebView::setPageSandboxEnabled(!sandbox || sandbox->boolValue());

    KovaltService& service = KovaltService::sharedKovaltService();
    // Both delegates are set before initializeService, because the login history export calls back
    // during that call.
    service.setDelegate(this);
    service.setFtDelegate(this);
    service.initializeService(config);

    user_ = std::make_shared<MGTUser>();

    const auto records = sharedMGTService().logininfos();
    // The front record is taken as the newest, so this relies on the order logininfos() returns.
    const auto newest = records.empty() ? nullptr : records.front();
    if (newest && newest->autoLogin()) {
        bool known = false;
        // The automatic login also needs the messaging service to know the account. If the newest
        // record is "ann" and the service lists only "bob", known stays false, the first-login
        // flag is set and the login screen shows. An account list that cannot be read counts as
        // empty and ends the same way.
        for (const auto& info : service.accountRecords(0).value_or(KSLoginInfoList{})) {
            if (info && newest->loginName() && info->LoginName() == *newest->loginName()) known = true;
        }
        GlobalCore::sharedInstance().setFirstLogin(!known);
        if (known) {
            autoLoginWithUser(newest);
        } else {
            goToLoginViewController();
        }
    } else {
        goToLoginViewController();
    }
    {
        // The inner block releases the lock before start-up goes on.
        std::lock_guard lock(failureLock_);
        appLoginFaildHandled_ = true;
    }
    std::set_terminate(terminateHandler);
    center.addObserver(this, [weak](const ns::Notification& n) {
        const auto self = weak.lock();
        if (!self) return;
        // The code stays 0 when the notification carries none.
        int code = 0;
        if (n.userInfo.isDictionary()) {
            if (const ns::Value* v = n.userInfo.dictionary().find(kMGTServiceCheckUpdateChannelResponseCodeKey)) {
                code = int(v->intValue());
            }
        }
        self->serviceDidUpdateChannel(code);
    }, kMGTServiceDidUpdateChannelNotification);
    return true;
}

// Turns each old login record into {name, infos: {pswd, autoLogin}} for the management service's
// migration. Null records are skipped, and autoLogin is true only for a LastLoginResult of 1. An
// empty history still passes on an empty array.
void ZKAppDelegate::kovaltServicedeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy(
    KovaltService&, const KSLoginInfoList& loginHistory)
{
    ns::Array infos;
    for (const auto& info : loginHistory) {
        if (!info) continue;
        ns::Dictionary inner;
        inner.set("pswd", ns::Value(info->Pswd_Hash()));
        inner.set("autoLogin", ns::Value(info->LastLoginResult() == 1));
        ns::Dictionary entry;
        entry.set("name", ns::Value(info->LoginName()));
        entry.set("infos", ns::Value(std::move(inner)));
        infos.push_back(ns::Value(std::move(entry)));
    }
    // The export runs inside initializeService on the main thread, where the management
    // service lives.
    dispatch::onMain([infos = std::move(infos)] { sharedMGTService().dataMigration_1_0_0__2_0_0_WithInfo(infos); });
}

void ZKAppDelegate::kovaltServicefinishInitializeServiceWithLoginDataList(KovaltService&, const KSLoginInfoList&)
{
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    dispatch::onMain([weak] {
        // The root is tested inside the block, when it runs, so a home screen shown since the
        // callback is left in place. Any other root, or none, leads to the login screen.
        if (const auto self = weak.lock(); self && !self->isHomeRoot()) self->goToLoginViewController();
    });
}

std::shared_ptr<ui::ViewController> ZKAppDelegate::rootViewController() const
{
    // Null until start-up has made the window and a root controller is set.
    return window_ ? window_->rootViewController() : nullptr;
}

bool ZKAppDelegate::isHomeRoot() const
{
    // Only the root itself is tested, not controllers nested in it. This and isLoginRoot() are
    // both false while there is no root, so one being false does not imply the other.
    return std::dynamic_pointer_cast<ZKHomeViewController>(rootViewController()) != nullptr;
}

bool ZKAppDelegate::isLoginRoot() const
{
    return std::dynamic_pointer_cast<LoginViewController>(rootViewController()) != nullptr;
}

bool ZKAppDelegate::appLoginFaildHandled() const
{
    std::lock_guard lock(failureLock_);
    return appLoginFaildHandled_;
}
