/*
 * Builds the folders, configuration and peers that the shell tests run against, and drives a
 * started application through its login screen. One environment, registered during static
 * initialization, fills a bundle and a data root in a temporary directory before the first test.
 * The plist writers then change the configuration inside those folders, which has to happen before
 * a LaunchedApp is made or in its beforeStart callback, because the constructor runs the start-up.
 * GlobalCore and both services are process-wide, so the teardown code here exists to keep one
 * test's state out of the next.
 */
#include "tests/app/shell/AppShellFixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include "KMOObject/KMOMgtPub.h"
#include "PubArith/KArith.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/ServiceStruct.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/ZKAppDelegate.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "platform/audio/WavFile.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LaunchOptions.h"
#include "platform/foundation/StringTable.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace apptest {

namespace {

// Registered before main runs, so that every test sees the folders set up.
ShellEnvironment* gEnvironment = static_cast<ShellEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ShellEnvironment()));

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string, not an error, since the iterator is then
    // at its end from the start.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// GoogleTest owns the registered object. The reference is usable early, but both paths stay empty
// until SetUp has run.
ShellEnvironment& ShellEnvironment::get() { return *gEnvironment; }

void ShellEnvironment::SetUp()
{
    dataRoot_ = dir_ / "data";
    bundle_ = dir_ / "bundle";
    // Documents has to exist before writeDocumentsPlist, as an output stream creates no folders.
    // Resource must likewise be there before the Face copy below, which makes only the last folder
    // of its target.
    std::filesystem::create_directories(dataRoot_ / "Documents");
    std::filesystem::create_directories(bundle_ / "Resource" / "Sound");
    std::filesystem::copy(kvtest::sourceDir() / "resources" / "Base.lproj", bundle_ / "Base.lproj",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(KV_DB_TEMPLATE_DIR, bundle_ / "DBTemplate", std::filesystem::copy_options::recursive);
    // The emoticon table and the pictures the build drew for it, from the built bundle.
    const auto built = std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path();
    std::filesystem::copy_file(built / "face.plist", bundle_ / "face.plist");
    std::filesystem::copy(built / "Resource" / "Face", bundle_ / "Resource" / "Face",
                          std::filesystem::copy_options::recursive);
    audio::WavWriter wav;
    // A failed ASSERT leaves SetUp at once, so the data root and bundle path would not be set and
    // GoogleTest runs no test.
    ASSERT_TRUE(wav.open(bundle_ / "Resource" / "Sound" / "msg_coming.wav"));
    const std::vector<std::int16_t> samples(800, 1000);  // 0.1 s
    wav.write(samples.data(), samples.size());
    ASSERT_TRUE(wav.close());
    writeBundlePlist("<dict><key>Configure</key><dict/></dict>");
    ns::FileManager::defaultManager().setDataRoot(dataRoot_);
    ns::Bundle::setMainBundlePath(bundle_);
}

void ShellEnvironment::writeBundlePlist(const std::string& body) const
{
    std::ofstream out(bundle_ / "Kovalt.plist", std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" << body << "</plist>\n";
}

void ShellEnvironment::writeDocumentsPlist(const std::optional<std::string>& text) const
{
    const auto path = dataRoot_ / "Documents" / "Kovalt.plist";
    // Removing a file that is not there is no error, so teardown code can pass nullopt whether or
    // not a test wrote a copy.
    if (!text) {
        std::filesystem::remove(path);
        return;
    }
    // No plist wrapper is added here, unlike in writeBundlePlist, so that a test can store text
    // that does not parse.
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << *text;
}

std::string sandboxConfiguration(const kvtest::SandboxProcess& sandbox, const std::string& caFile)
{
    std::ifstream in(kvtest::sourceDir() / "resources" / "Kovalt.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), {});
    // regex_replace returns its input unchanged when nothing matches, so these patterns must
    // follow the addresses in resources/Kovalt.plist. The second one takes in the /mgt/ path,
    // which the sandbox's value therefore has to supply itself.
    plist = std::regex_replace(plist, std::regex("https://127\\.0\\.0\\.1:47443"), sandbox.value("control"));
    plist = std::regex_replace(plist, std::regex("https://127\\.0\\.0\\.1:47444/mgt/"), sandbox.value("mgt"));
    return std::regex_replace(plist, std::regex("sandbox/ca\\.pem"), caFile.empty() ? sandbox.caFile().string() : caFile);
}

void writePeersConfiguration(const std::string& controlUrl, const std::string& managementSite,
                             const std::filesystem::path& trustedCA)
{
    // The values are joined into the XML as they are, so they must hold no character that needs
    // escaping there.
    ShellEnvironment::get().writeDocumentsPlist(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Configure</key><dict>"
        "<key>Controls</key><dict><key>item1</key><string>" + controlUrl + "</string></dict>"
        "<key>Protocol</key><string>tcp</string>"
        "<key>MGTServiceSite</key><string>" + managementSite + "</string>"
        "<key>TrustedCAFile</key><string>" + trustedCA.string() + "</string>"
        "<key>NetworkStatus</key><string>wifi</string>"
        "</dict></dict></plist>");
}

void servePeersForAlice(kvtest::ControlServer& control, kvtest::ManagementSite& site, const kvtest::ImServer& im,
                        const std::string& password)
{
    // Ports and URLs are read at this moment, so the three servers must already have theirs.
    control.setDefaultLocationReply(
        kvtest::ControlReply::servers(0, {{"tcp", "127.0.0.1", std::to_string(im.port())}}, site.url("/mgt/")));
    control.setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
    // The account holds the ComputeSHA result, while the login screen is given the plain password.
    site.addAccount({"alice", KArith::ComputeSHA(password), "alice@company1", "A1@company1", "Alice"});
    site.setReply("/mgt/channel/GetChannelDetailRequest.json",
                  kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                                 R"({"channels_ver":"1","channel_list":[]})"));
    writePeersConfiguration(control.url(), site.url("/mgt/"), im.caFile());
}

void forgetAccounts()
{
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
    KovaltService& service = KovaltService::sharedKovaltService();
    // An absent result is treated as an empty list, so the loop simply does nothing.
    for (const auto& r : service.accountRecords(0).value_or(KSLoginInfoList{})) {
        service.deleteLoginHistroydeleteAllRecords(r, false);
    }
}

std::string tableText(const std::string& table, const std::string& key)
{
    const std::string data = readFile(kvtest::sourceDir() / "resources" / "Base.lproj" / (table + ".strings"));
    const auto parsed = ns::StringTable::parse(std::string_view(data));
    // An unparsable table, a missing key and an empty text all come back as an empty string;
    // callers cannot tell them apart.
    if (!parsed) return {};
    const std::string* text = parsed->find(key);
    return text ? *text : std::string();
}

Recorder::Recorder()
{
    ns::NotificationCenter::defaultCenter().addObserver(this, [this](const ns::Notification& n) {
        // The view layer's own notifications, and the messaging engine's ("NC…"), which an
        // earlier test's session may still post while it winds down, are not the app's.
        if (n.name.rfind("UI", 0) == 0 || n.name.rfind("NC", 0) == 0) return;
        // Only the shared list needs the lock; the name filter above reads nothing but the
        // notification.
        std::lock_guard lock(mutex_);
        seen_.push_back(n);
    });
}

// The callback holds a bare this, so it has to be unregistered before the mutex and the list are
// destroyed.
Recorder::~Recorder() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

std::vector<ns::Notification> Recorder::notifications() const
{
    // The copy is made under the lock, so names, object and count each work on a snapshot while
    // posting may go on.
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> Recorder::names() const
{
    std::vector<std::string> out;
    for (const auto& n : notifications()) out.push_back(n.name);
    return out;
}

std::shared_ptr<ns::Object> Recorder::object(const std::string& name) const
{
    for (const auto& n : notifications()) {
        if (n.name == name) return n.object;
    }
    return nullptr;
}

int Recorder::count(const std::string& name) const
{
    const auto all = names();
    return int(std::count(all.begin(), all.end(), name));
}

LaunchedApp::LaunchedApp(const std::function<void()>& beforeStart) : delegate_(std::make_shared<ZKAppDelegate>())
{
    dispatch::setMainThread();
    GlobalCore::sharedInstance().resetForTesting();
    if (beforeStart) beforeStart();
    ui::setApplicationDelegate(delegate_);
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(delegate_->applicationdidFinishLaunchingWithOptions(ui::Application::shared(), ns::LaunchOptions{}));
}

LaunchedApp::~LaunchedApp()
{
    // The service outlives the delegate: it must not call it after the test.
    KovaltService::sharedKovaltService().setDelegate(nullptr);
    KovaltService::sharedKovaltService().setFtDelegate(nullptr);
    ui::setApplicationDelegate(nullptr);
    ui::AlertView::removeAll();
    ui::Application::shared().reset();
    // Blocks still queued run now, with no application delegate set but the object itself still
    // alive as a member. The reset follows so that anything they changed in GlobalCore is wiped
    // too.
    dispatch::drainMain();
    GlobalCore::sharedInstance().resetForTesting();
}

void LaunchedApp::showHome()
{
    auto record = std::make_shared<KMOMgtPubUser>();
    record->setautoLogin(1);
    delegate_->user()->info()->setuser(record);
    delegate_->updateUIForHome();
    EXPECT_TRUE(delegate_->isHomeRoot());
}

bool pressLogin(LaunchedApp& launched, const std::string& account, const std::string& password)
{
    const auto screen = std::dynamic_pointer_cast<LoginViewController>(launched->rootViewController());
    if (!screen) return false;
    // The appearance is played before the fields are filled, so whatever the screen does on
    // appearing comes before the typed text.
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    screen->accountTextField()->setText(account);
    screen->passwordTextField()->setText(password);
    screen->login();
    // True says only that the login was pressed; its outcome arrives later, and typedLogin waits
    // for it.
    return true;
}

std::shared_ptr<ZKHomeViewController> typedLogin(LaunchedApp& launched, const std::string& account,
                                                 const std::string& password, double seconds, bool declinePrompt)
{
    if (!pressLogin(launched, account, password)) return nullptr;
    if (!kvtest::pumpUntil([&] { return launched->isHomeRoot() && launched->IMLoginOK(); }, seconds)) return nullptr;
    auto home = std::dynamic_pointer_cast<ZKHomeViewController>(launched->rootViewController());
    if (home && declinePrompt) {
        if (const auto& prompt = home->firstLoginAlert(); prompt && prompt->isVisible()) {
            // The second button, index 1, is the one that declines; at throws if the prompt has
            // fewer buttons.
            ui::Application::shared().tapView(*prompt->buttons().at(1));
        }
    }
    return home;
}

void endSandboxSession(std::unique_ptr<LaunchedApp>& app)
{
    if (app) {
        KovaltService::sharedKovaltService().disconnectToServer();
        KovaltService::sharedKovaltService().releaseUserData();
        sharedMGTService().startLogout();
        // The condition is never met, so this pumps for the full 2 seconds. The app is released
        // only afterwards, as its destructor takes the delegate away from the service.
        kvtest::pumpUntil([] { return false; }, 2.0);
        app.reset();
    }
    // Runs even when app is null, so cleanup also works after a launch that never happened. The IM
    // service's own account records stay; forgetAccounts removes those.
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
    ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
}

}  // namespace apptest
