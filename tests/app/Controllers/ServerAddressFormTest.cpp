// The server-address form on a started application: what it shows from the Documents copy of
// the configuration (seeded from the bundle's where that copy lacks the addresses), what Finish
// writes there, and a write that fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <optional>
#include <string>

#include "app/Controllers/ZKConfigureViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

// Runs the address form against real property-list files. A test sets up the bundle and Documents
// copies through the shared shell environment, presents the form, types into its fields and closes
// it, then reads the Documents copy back from disk. Expected and written contents are compared as
// parsed values, so the exact text the writer produces does not matter. A manual clock drives
// presentation and closing, so each of those steps has to be followed by settle() before its
// result is checked.
std::string addressPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// A body that does not parse is recorded as a failure but does not stop the test; the caller then
// gets whatever the value holds.
ns::Value parsedPlist(const std::string& body)
{
    ns::Value value;
    EXPECT_EQ(ns::PropertyList::valueFromData(addressPlist(body), value), ns::PropertyList::Status::Ok);
    return value;
}

// Protocol is neither shown nor edited by the form. It is here to tell a copy that takes over the
// whole Configure dictionary (tcp appears) from one that is given just the addresses (its own http
// stays).
constexpr const char* kBundleBody =
    "<dict><key>Configure</key><dict><key>Controls</key><dict><key>item1</key><string>https://a.test:1</string>"
    "</dict><key>MGTServiceSite</key><string>https://m.test/mgt/</string>"
    "<key>Protocol</key><string>tcp</string></dict></dict>";

// A started application on its login screen, the bundle's configuration as above.
class ServerAddressForm : public ::testing::Test {
protected:
    // The members are built before this body runs, so the application has already launched when
    // the bundle's plist is written. The form is presented later and therefore sees these
    // addresses.
    ServerAddressForm() { env_.writeBundlePlist(kBundleBody); }
    // The environment is shared and outlives the fixture, so both plists are reset here for the
    // next test. Pending delayed work is run first, while the clock and the application still
    // exist, since members are destroyed after this body.
    ~ServerAddressForm() override
    {
        clock_->advance(5);
        dispatch::drainMain();
        env_.writeDocumentsPlist(std::nullopt);
        env_.writeBundlePlist("<dict><key>Configure</key><dict/></dict>");
    }

    // The clock has to move before the queue is drained: advancing makes delayed work due,
    // draining runs it.
    void settle()
    {
        clock_->advance(1);
        dispatch::drainMain();
    }
    // Gives null when no navigation controller is presented or its top screen is another one, so
    // callers assert the result before using it.
    std::shared_ptr<ZKConfigureViewController> presentForm()
    {
        app_->presentServerAddressSettings();
        settle();
        const auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(app_->rootViewController()->presentedViewController());
        if (!navigation) return nullptr;
        return std::dynamic_pointer_cast<ZKConfigureViewController>(navigation->topViewController());
    }
    std::filesystem::path copyPath() const { return env_.dataRoot() / "Documents" / "Kovalt.plist"; }
    ns::Value writtenCopy() const
    {
        ns::Value value;
        EXPECT_EQ(ns::PropertyList::readFromFile(copyPath(), value), ns::PropertyList::Status::Ok);
        return value;
    }
    // Typed text goes to the field being edited, hence the focus first; clearing the field makes
    // the text replace the old address instead of adding to it. The field keeps the focus
    // afterwards, so closing the form straight away also tests that unfinished editing is picked
    // up. The ASSERT leaves this helper, not the calling test.
    void edit(ZKConfigureViewController& form, int row, const std::string& text)
    {
        ASSERT_TRUE(form.textField(row)->becomeFirstResponder());
        form.textField(row)->setText("");
        ui::Application::shared().sendText(text);
    }

    apptest::ShellEnvironment& env_ = apptest::ShellEnvironment::get();
    // Declaration order matters: the clock is installed before the application launches and, as
    // members are destroyed in reverse, stays installed until the application is gone.
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    apptest::LaunchedApp app_;
};

// (Documents copy, edits) -> the rows shown and the copy Finish writes.
TEST_F(ServerAddressForm, ShowsAndWritesTheDocumentsCopy)
{
    struct Case {
        const char* name;
        std::optional<std::string> copyBody;  // nullopt: no copy
        std::optional<std::string> controlEdit;
        std::optional<std::string> siteEdit;
        std::string shownControl;
        std::string shownSite;
        std::string writtenBody;
    };
    const Case cases[] = {
        {"no copy: seeded from the bundle", std::nullopt, std::nullopt, std::nullopt, "https://a.test:1",
         "https://m.test/mgt/", kBundleBody},
        {"a copy without the addresses keeps its own entries",
         "<dict><key>Configure</key><dict><key>Protocol</key><string>http</string></dict>"
         "<key>Extra</key><string>x</string></dict>",
         std::nullopt, std::string("https://s.test/"), "https://a.test:1", "https://m.test/mgt/",
         "<dict><key>Configure</key><dict><key>Protocol</key><string>http</string><key>Controls</key><dict>"
         "<key>item1</key><string>https://a.test:1</string></dict><key>MGTServiceSite</key>"
         "<string>https://s.test/</string></dict><key>Extra</key><string>x</string></dict>"},
        {"a copy without Configure", "<dict><key>Extra</key><string>x</string></dict>", std::nullopt, std::nullopt,
         "https://a.test:1", "https://m.test/mgt/",
         "<dict><key>Extra</key><string>x</string><key>Configure</key><dict><key>Controls</key><dict>"
         "<key>item1</key><string>https://a.test:1</string></dict><key>MGTServiceSite</key>"
         "<string>https://m.test/mgt/</string><key>Protocol</key><string>tcp</string></dict></dict>"},
        {"the edit replaces item1 although another entry was shown",
         "<dict><key>Configure</key><dict><key>Controls</key><dict><key>a0</key><string>https://c.test:3</string>"
         "<key>item1</key><string>https://d.test:4</string></dict><key>MGTServiceSite</key>"
         "<string>https://n.test/</string></dict></dict>",
         std::string("https://e.test:5"), std::nullopt, "https://c.test:3", "https://n.test/",
         "<dict><key>Configure</key><dict><key>Controls</key><dict><key>a0</key><string>https://c.test:3</string>"
         "<key>item1</key><string>https://e.test:5</string></dict><key>MGTServiceSite</key>"
         "<string>https://n.test/</string></dict></dict>"},
        {"finishing without edits rewrites the same content",
         "<dict><key>Configure</key><dict><key>Controls</key><dict><key>item1</key><string>https://f.test:6</string>"
         "</dict><key>MGTServiceSite</key><string>https://o.test/</string><key>Protocol</key><string>http</string>"
         "</dict><key>Other</key><integer>7</integer></dict>",
         std::nullopt, std::nullopt, "https://f.test:6", "https://o.test/",
         "<dict><key>Configure</key><dict><key>Controls</key><dict><key>item1</key><string>https://f.test:6</string>"
         "</dict><key>MGTServiceSite</key><string>https://o.test/</string><key>Protocol</key><string>http</string>"
         "</dict><key>Other</key><integer>7</integer></dict>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the copy anew, because the Finish of the case before it has left a file
        // behind.
        env_.writeDocumentsPlist(c.copyBody ? std::optional(addressPlist(*c.copyBody)) : std::nullopt);
        const auto form = presentForm();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->textField(0)->text(), c.shownControl);
        EXPECT_EQ(form->textField(1)->text(), c.shownSite);
        if (c.controlEdit) edit(*form, 0, *c.controlEdit);
        if (c.siteEdit) edit(*form, 1, *c.siteEdit);
        // Nothing reaches the file before Finish.
        if (!c.copyBody) {
            // Checked just for the case that starts without a copy; elsewhere the file exists from
            // the start and its presence would prove nothing.
            EXPECT_FALSE(std::filesystem::exists(copyPath()));
        }
        form->close();
        settle();
        EXPECT_FALSE(app_->rootViewController()->presentedViewController());
        EXPECT_EQ(writtenCopy(), parsedPlist(c.writtenBody));
    }
}

// A touch on the table outside the fields ends the editing and keeps the text typed, without
// writing anything before Finish.
TEST_F(ServerAddressForm, TouchOutsideTheFieldsStoresTheEdit)
{
    const auto form = presentForm();
    ASSERT_TRUE(form);
    edit(*form, 1, "https://q.test/");
    EXPECT_TRUE(form->textField(1)->isFirstResponder());
    const auto table = form->tableView();
    const gfx::Rect b = table->bounds();
    // The point lies 20 above the table's bottom edge, away from the two fields, and is converted
    // because tap() takes screen coordinates.
    ui::Application::shared().tap(table->convertPointToScreen({b.midX(), b.origin.y + b.size.height - 20}));
    EXPECT_FALSE(form->textField(1)->isFirstResponder());
    EXPECT_EQ(form->dataSource()[1], "https://q.test/");
    EXPECT_FALSE(std::filesystem::exists(copyPath()));
}

// A write that fails (the file-size limit stands in for a folder that takes no files, which a
// test running as root cannot make) is shown in a HUD and leaves the old copy whole.
TEST_F(ServerAddressForm, FailedWriteKeepsTheOldCopy)
{
    // These addresses differ from the bundle's, so a copy seeded again from the bundle could not
    // pass for the old one.
    const std::string old = addressPlist(
        "<dict><key>Configure</key><dict><key>Controls</key><dict><key>item1</key><string>https://g.test:7</string>"
        "</dict><key>MGTServiceSite</key><string>https://p.test/</string></dict></dict>");
    env_.writeDocumentsPlist(old);
    const auto form = presentForm();
    ASSERT_TRUE(form);
    edit(*form, 0, "https://h.test:8");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
    // error that the form can report.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Lowering just the soft limit lets the process raise it again afterwards. Sixteen bytes is
    // shorter than the XML declaration alone, so no complete plist fits. The limit covers every
    // file the process writes, so it is lifted before the checks below.
    tight.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    form->close();
    settle();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    const auto hud = ui::ProgressHUD::HUDForView(*app_->window());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), apptest::tableText("31", "STR_Configure_WriteFailed"));
    EXPECT_EQ(writtenCopy(), *ns::PropertyList::parse(std::span(reinterpret_cast<const std::uint8_t*>(old.data()),
                                                                   old.size())));
    EXPECT_EQ(ZKAppDelegate::getControlAddressList(), std::vector<std::string>{"https://g.test:7"});
}

}  // namespace
