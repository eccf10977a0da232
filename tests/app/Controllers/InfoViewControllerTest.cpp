// The contact card over a signed-in account's real store: what the header and rows show for each
// kind of contact and card, the rounded groups on screen, the own photo's actions, refreshes and
// deletions without a session, the store's notices from any thread, the shrunk upload file and
// its name, and another contact's photo full screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMvCard.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/ContactInfoCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/ZoomablePhotoView.h"
#include "app/Models/AppPayloads.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

constexpr std::uint32_t kOwnDefaultPhoto = 0x123456;
constexpr std::uint32_t kOtherDefaultPhoto = 0x654321;

std::uint32_t cardRgb(const gfx::Image& image, int x, int y)
{
    const gfx::Color c = image.pixel(x, y);
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
}

// A started application over a signed-in account; the card is the root of a navigation
// controller that is the root of the application's window, as the home screen's detail pane
// holds it. The network status is forced per test.
class Card : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        const auto folder = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
        for (const auto& [name, rgb] : {std::pair{"info_avatar", kOwnDefaultPhoto}, std::pair{"info_avatar1", kOtherDefaultPhoto}}) {
            const auto file = folder / (std::string(name) + ".png");
            if (!std::filesystem::exists(file)) listtest::writePng(file, rgb, 90);
        }
        registerScreenClasses();
        app_ = std::make_unique<apptest::LaunchedApp>();
        ui::Screen::mainScreen().setScale(1);
        net::Reachability::setForcedStatus(0);
        previousUser_ = sharedMGTService().user();
    }

    void TearDown() override
    {
        if (card_ && card_->popover()) card_->popover()->dismissPopoverAnimated(false);
        card_.reset();
        navigation_.reset();
        dispatch::drainMain();
        ui::ImagePickerController::setSource(nullptr);
        net::Reachability::setForcedStatus(std::nullopt);
        sharedMGTService().setUser(previousUser_);
        ui::Animator::shared().discardPending();
        app_.reset();
        SignedInAccount::TearDown();
    }

    ui::Window& window() const { return *(*app_)->window(); }

    // Opens the card for `contact` in `style`, as the shell makes it, and lets it appear.
    InfoViewController& open(const std::shared_ptr<CEIMContact>& contact, unsigned style = 12)
    {
        card_ = std::dynamic_pointer_cast<InfoViewController>(ns::ClassRegistry::shared().create("InfoViewController"));
        EXPECT_TRUE(card_);
        card_->initWithObjectstyle(contact, style);
        navigation_ = std::make_shared<ui::NavigationController>(card_);
        window().setRootViewController(navigation_);
        window().layoutIfNeeded();
        dispatch::drainMain();
        window().layoutIfNeeded();
        return *card_;
    }

    // The value (right label) and label (left) of a row, as the table's source makes the cell.
    std::string value(int section, int row) { return cell(section, row)->rightLabel()->text(); }
    std::string label(int section, int row) { return cell(section, row)->leftLabel()->text(); }
    std::shared_ptr<ContactInfoCell> cell(int section, int row)
    {
        auto made = card_->tableViewcellForRowAtIndexPath(*card_->tableView(), {section, row});
        auto info = std::dynamic_pointer_cast<ContactInfoCell>(made);
        EXPECT_TRUE(info);
        return info ? info : std::make_shared<ContactInfoCell>();
    }

    std::shared_ptr<CEIMvCard> storeCard(const CEIMContact& contact, const std::string& gender, int type = 0,
                                         const std::string& unOrgTitle = {})
    {
        auto card = std::make_shared<CEIMvCard>();
        card->setJID(contact.JID());
        card->setName(contact.Name());
        card->setGender(gender);
        card->setvCardType(type);
        card->setUnOrgTitle(unOrgTitle);
        card->setWorkVoice("010-1");
        card->setWorkExt("22");
        card->setMobile("139");
        card->setWorkEMail(contact.JID() + ".mail");
        EXPECT_TRUE(front_->database().MU_vCard_InsertData(card));
        return card;
    }

    // The HUD text shown over the card's navigation view (its superview), "" when none.
    std::string cardHUD() const
    {
        ui::View* over = card_->view()->superview() ? card_->view()->superview() : card_->view().get();
        const auto hud = ui::ProgressHUD::HUDForView(*over);
        return hud && hud->isShowing() ? hud->labelText() : std::string();
    }
    std::string appHUD() const
    {
        const auto hud = ui::ProgressHUD::HUDForView(window());
        return hud && hud->isShowing() ? hud->labelText() : std::string();
    }

    std::unique_ptr<apptest::LaunchedApp> app_;
    std::shared_ptr<InfoViewController> card_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<MGTUser> previousUser_;
    std::vector<std::shared_ptr<ns::Object>> keep_;  // what contacts hold weakly
};

// Header and rows for each kind of contact and card: gender, title (a partner's own title, the
// "undefined" title), the department path, and the default photo by kind.
TEST_F(Card, HeaderAndRowsShowTheContact)
{
    struct Case {
        const char* name;
        bool partner;
        std::optional<std::string> gender;  // no stored card when missing
        int cardType;
        std::string unOrgTitle;
        std::string titleName;
        std::vector<std::string> depts;  // top level first; "0" the group without a department
        std::string genderText, titleText, path;
        std::uint32_t photo;
        std::optional<std::string> photoName = std::nullopt;
    };
    // A file one folder above the photo folder, which a name leading out of it would reach.
    listtest::writePng(photoFolder().parent_path() / "outside.png", 0xff0000, 30);
    const std::string noTitle = stringWithKey("STR_ORG_NO_TITLE");
    const Case cases[] = {
        {"male, three levels", false, "M", 0, "", "Engineer", {"Top", "Mid", "Own"},
         stringWithKey("STR_InfoView_Contact_Male"), "Engineer", "Top\\Mid\\Own", kOwnDefaultPhoto},
        {"female, undefined title", false, "F", 0, "", "undefined", {"Sales"},
         stringWithKey("STR_InfoView_Contact_Female"), noTitle, "Sales", kOwnDefaultPhoto},
        {"other gender, no department", false, "X", 0, "", "", {}, "", "", "", kOwnDefaultPhoto},
        {"no stored card", false, std::nullopt, 0, "", "Clerk", {"0"}, "", "Clerk",
         stringWithKey("STR_ORG_NO_DEPT"), kOwnDefaultPhoto},
        {"partner's own title", true, "M", 1, "Partner Lead", "Ignored", {},
         stringWithKey("STR_InfoView_Contact_Male"), "Partner Lead", "", kOtherDefaultPhoto},
        {"partner, undefined title", true, "", 1, "undefined", "", {}, "", noTitle, "", kOtherDefaultPhoto},
        {"a photo name leading out of the folder", false, "M", 0, "", "", {}, stringWithKey("STR_InfoView_Contact_Male"),
         "", "", kOwnDefaultPhoto, "../outside.png"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uid = "p" + std::to_string(++n);
        std::shared_ptr<CEIMContact> person;
        if (c.partner) {
            person = addColleague<CEIMunContact>(uid, "Person " + uid);
        } else {
            person = addColleague(uid, "Person " + uid);
        }
        person->setAccount(uid + "@corp");
        if (!c.titleName.empty()) {
            auto title = std::make_shared<CEIMLocTitle>();
            title->setName(c.titleName);
            person->setTitle(title);
            keep_.push_back(title);
        }
        std::shared_ptr<CEIMDept> parent;
        for (const auto& d : c.depts) {
            auto dept = std::make_shared<CEIMLocDept>();
            dept->setObjID(d == "0" ? "0" : "d" + d);
            dept->setName(d);
            dept->setLevel(parent ? parent->Level() + 1 : 1);
            dept->setParentDept(parent);
            keep_.push_back(dept);
            parent = dept;
        }
        person->setDept(parent);
        person->setPhotoName(c.photoName);
        if (c.gender) storeCard(*person, *c.gender, c.cardType, c.unOrgTitle);

        auto& card = open(person);
        const auto& header = card.headerView();
        EXPECT_EQ(header->nameLabel()->text(), "Person " + uid);
        EXPECT_EQ(header->accountLabel()->text(), uid + "@corp");
        EXPECT_EQ(header->genderLabel()->text(), c.genderText);
        EXPECT_EQ(header->titleLabel()->text(), c.titleText);
        EXPECT_EQ(value(1, 0), c.path);
        EXPECT_EQ(value(1, 1), c.gender ? "010-1" : "");
        EXPECT_EQ(value(1, 4), c.gender ? person->JID() + ".mail" : "");
        EXPECT_EQ(listtest::middle(header->portraitImage()), c.photo);
        EXPECT_EQ(card.navigationItem()->title(), stringWithKey("STR_InfoView_ContactInfo"));
    }
}

// The name is cut at 420 points and the gender follows 20 points after it; the company's details
// fill the second group in order; a parent chain that loops back ends the path.
TEST_F(Card, LongNameCompanyRowsAndALoopedPath)
{
    const auto person = addColleague("long", std::string(80, 'W'));
    storeCard(*person, "M");
    auto a = std::make_shared<CEIMLocDept>();
    auto b = std::make_shared<CEIMLocDept>();
    a->setName("A");
    a->setLevel(2);
    b->setName("B");
    b->setLevel(1);
    a->setParentDept(b);
    b->setParentDept(a);  // a broken store: the chain loops
    person->setDept(a);
    const auto company = store_->locCorp();
    company->setName("Kovalt Ltd");
    company->setShortName("KV");
    company->CorpAddr()->setAddr_Ctry("CN");
    company->CorpAddr()->setAddr_PCode("100000");
    company->CorpAddr()->setTelFax("fax-1");

    open(person);
    const auto& header = card_->headerView();
    EXPECT_EQ(header->nameLabel()->frame(), (gfx::Rect{125, 40, 420, header->nameLabel()->frame().height()}));
    EXPECT_EQ(header->genderLabel()->frame().minX(), 125 + 420 + 20);
    EXPECT_EQ(value(1, 0), "B\\A");
    const std::vector<std::pair<int, std::string>> company_rows = {
        {0, "Kovalt Ltd"}, {1, "KV"}, {2, "CN"}, {6, "fax-1"}, {8, "100000"}};
    for (const auto& [row, text] : company_rows) {
        SCOPED_TRACE(row);
        EXPECT_EQ(value(2, row), text);
    }
    EXPECT_EQ(label(2, 8), stringWithKey("STR_InfoView_Company_PCode"));
}

// On screen: the header row, then two groups of rounded rows with a separator under every row
// but a group's last, the company group 30 points further down; the corners are rounded.
TEST_F(Card, GroupsOnScreen)
{
    const auto person = addColleague("g1", "Grace");
    storeCard(*person, "F");
    open(person);
    const auto table = card_->tableView();
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 120);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).minY(), 120);
    EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}).minY(), 120 + 5 * 45 + 30);

    const gfx::Image screen = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(screen, "contact_card");
    const auto rowOnScreen = [&](int section, int row) {
        return table->convertRectTo(table->rectForRowAtIndexPath({section, row}), &window());
    };
    constexpr std::uint32_t kLine = 0xc8c8c8;
    struct Case {
        int row;
        bool line;
    };
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{4, false}}) {
        SCOPED_TRACE(c.row);
        const gfx::Rect r = rowOnScreen(1, c.row);
        const std::uint32_t under = cardRgb(screen, int(r.minX() + 100), int(r.maxY() - 1));
        if (c.line) {
            EXPECT_EQ(under, kLine);
        } else {
            EXPECT_NE(under, kLine);
        }
        // Inside the group the rows are white over the grey (80 % white).
        EXPECT_TRUE(widgettest::near(screen.pixel(int(r.minX() + 500), int(r.midY())), gfx::Color::white(0.99), 0.02));
    }
    // The first row's top-left corner is cut round, a middle row's is square.
    const gfx::Rect first = rowOnScreen(1, 0);
    const gfx::Rect middle = rowOnScreen(1, 2);
    EXPECT_EQ(cardRgb(screen, int(first.minX() + 20), int(first.minY())), 0xeeeeee);
    EXPECT_NE(cardRgb(screen, int(middle.minX() + 20), int(middle.minY())), 0xeeeeee);
}

// The own card: a tap on the photo offers the actions the photo and the camera allow, one
// 45-point row each, buttons 46 points apart.
TEST_F(Card, OwnPhotoOffersItsActions)
{
    const std::string camera = stringWithKey("STR_Suc_Camera");
    const std::string local = stringWithKey("STR_PUBLIC_SelectFromLocal");
    const std::string remove = stringWithKey("STR_PUBLIC_DeletePhoto");
    struct Case {
        bool photo, camera;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {true, true, {camera, local, remove}},
        {true, false, {local, remove}},
        {false, true, {camera, local}},
        {false, false, {local}},
    };
    auto& app = ui::Application::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "photo " << c.photo << ", camera " << c.camera);
        ui::ImagePickerController::setSource(std::make_shared<widgettest::CameraPictureSource>(c.camera));
        me_->setPhotoName(c.photo ? std::optional<std::string>("mine.jpg") : std::nullopt);
        auto& card = open(me_);
        EXPECT_TRUE(card.isMe());
        EXPECT_EQ(card.navigationItem()->title(), stringWithKey("STR_InfoView_MineInfo"));
        app.tapView(*card.headerView()->portraitControl());
        const auto popover = card.popover();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(popover->popoverContentSize(), (gfx::Size{180, 45.0 * c.titles.size()}));
        const auto column = std::dynamic_pointer_cast<PortraitActionController>(popover->contentViewController());
        ASSERT_TRUE(column);
        std::vector<std::string> shown;
        double y = 0;
        for (const auto& button : {column->cameraButton(), column->localButton(), column->deleteButton()}) {
            if (!button) continue;
            shown.push_back(button->titleLabel()->text());
            EXPECT_EQ(button->frame().minY(), y);
            y += 46;
        }
        EXPECT_EQ(shown, c.titles);
        if (c.photo && c.camera) widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "contact_card_own");
        popover->dismissPopoverAnimated(false);
    }
}

// A picture source whose pickers answer at once with one picture.
class PickingSource : public ui::ImagePickerSource {
public:
    explicit PickingSource(gfx::Image picture) : picture_(std::move(picture)) {}
    bool isSourceTypeAvailable(ui::ImagePickerControllerSourceType) const override { return true; }
    void pickerDidAppear(ui::ImagePickerController& picker) override
    {
        sources.push_back(picker.sourceType());
        editing.push_back(picker.allowsEditing());
        picker.finishPickingImage(picture_);
    }
    std::vector<ui::ImagePickerControllerSourceType> sources;
    std::vector<bool> editing;

private:
    gfx::Image picture_;
};

// Choosing from the album: the popover goes, a full-screen picker with editing opens and, once
// it has answered, goes again; the floating button comes back and the picked picture becomes
// the upload file (a centred square, as editing gives it).
TEST_F(Card, APickedPictureBecomesTheUploadFile)
{
    if (KArith::freeDiskSpaceInBytes() < InfoViewController::kMinimumFreeBytes) {
        GTEST_SKIP() << "less than 200 MiB free: the card opens no picker";
    }
    const auto source = std::make_shared<PickingSource>(gfx::Image::filled(80, 50, gfx::Color::rgb(0.8, 0.2, 0.2)));
    ui::ImagePickerController::setSource(source);
    sharedMGTService().setUser(std::make_shared<MGTUser>(std::string("picker@c1")));
    const auto file = ns::FileManager::defaultManager().documentsDirectory() / "Kovalt" / "systemp" / "picker@c1.jpg";
    std::filesystem::remove(file);
    auto& card = open(me_);
    auto& app = ui::Application::shared();
    app.tapView(*card.headerView()->portraitControl());
    ASSERT_TRUE(card.popover());
    app.tapView(*std::dynamic_pointer_cast<PortraitActionController>(card.popover()->contentViewController())->localButton());
    EXPECT_FALSE(card.popover());
    ASSERT_TRUE(kvtest::pumpUntil([&] { return std::filesystem::exists(file) && !card.presentedViewController(); }, 5));
    EXPECT_EQ(source->sources, (std::vector{ui::ImagePickerControllerSourceType::PhotoLibrary}));
    EXPECT_EQ(source->editing, (std::vector{true}));
    const auto header = gfx::Image::headerOfFile(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 50);
    EXPECT_EQ(header->pixelHeight, 50);
    EXPECT_FALSE((*app_)->globalButton()->isHidden());
}

// Without a session the refresh, the deletion and the upload say why and ask nothing: "no
// network" without one, "not connected" with one. The refresh ends and the stored card stays.
TEST_F(Card, WithoutASessionEachRequestSaysWhy)
{
    const auto person = addColleague("r1", "Rita");
    storeCard(*person, "F");
    struct Case {
        int network;
        const char* key;
    };
    for (const Case& c : {Case{0, "STR_PUBLIC_NetDisabled"}, Case{2, "STR_Common_ServiceDisconnect"}}) {
        SCOPED_TRACE(c.key);
        net::Reachability::setForcedStatus(c.network);
        auto& card = open(person);
        card.dragWithFlag(true);
        EXPECT_EQ(card.refreshView()->state(), CSRefreshTableHeaderView::Loading);
        ASSERT_TRUE(kvtest::pumpUntil([&] { return card.refreshView()->state() == CSRefreshTableHeaderView::Normal; }, 5));
        EXPECT_FALSE(card.reloading());
        EXPECT_EQ(cardHUD(), stringWithKey(c.key));
        EXPECT_EQ(value(1, 3), "139");

        // The own card: deleting the photo asks nothing of the server either.
        me_->setPhotoName(std::string("mine.jpg"));
        auto& own = open(me_);
        own.controlleractionDidPickedWithTitle(*std::make_shared<PortraitActionController>(),
                                               stringWithKey("STR_PUBLIC_DeletePhoto"));
        EXPECT_EQ(cardHUD(), stringWithKey(c.key));
        EXPECT_EQ(me_->PhotoName(), std::optional<std::string>("mine.jpg"));
    }
}

// The store's notices, from another thread: a card of another contact leaves the details but
// ends an open refresh; this contact's card replaces them; a failed download ends the refresh
// with its notice; a failed upload stops the spinner with its notice; a new photo of the
// contact's folder shows, a name leading out of it does not.
TEST_F(Card, NoticesFromAnyThread)
{
    const auto person = addColleague("n1", "Nina");
    storeCard(*person, "F");
    auto& card = open(person);
    auto& center = ns::NotificationCenter::defaultCenter();
    const auto post = [&](const char* name, std::shared_ptr<ns::Object> object) {
        std::thread([&] { center.postNotificationName(name, object); }).join();
        dispatch::drainMain();
    };

    card.refreshView()->setState(CSRefreshTableHeaderView::Loading);
    auto other = std::make_shared<CEIMvCard>();
    other->setJID("someone-else@c1");
    other->setWorkVoice("999");
    post("kUpdateVCardNotification", other);
    EXPECT_EQ(card.refreshView()->state(), CSRefreshTableHeaderView::Normal);
    EXPECT_EQ(value(1, 1), "010-1");

    auto fresh = std::make_shared<CEIMvCard>();
    fresh->setJID(person->JID());
    fresh->setWorkVoice("020-2");
    post("kUpdateVCardNotification", fresh);
    EXPECT_EQ(value(1, 1), "020-2");

    card.refreshView()->setState(CSRefreshTableHeaderView::Loading);
    post("kUpdateInfoFailedNotification", nullptr);
    EXPECT_EQ(card.refreshView()->state(), CSRefreshTableHeaderView::Normal);
    EXPECT_EQ(cardHUD(), stringWithKey("ALERT_HUD_REFRESH_FAILED"));

    const auto& spinner = card.headerView()->indicator();
    spinner->startAnimating();
    post("kUpdatevCardPhotoResNotification", PhotoInfo::itemWithPathwithSuccess("", false));
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(cardHUD(), stringWithKey("STR_InfoView_UpLoadFailed"));

    const auto folder = KSUserPhotoDirectory(person->JID());
    listtest::writePng(folder / "new.png", 0x00ff00, 30);
    listtest::writePng(folder.parent_path() / "outside.png", 0xff0000, 30);
    const std::uint32_t before = listtest::middle(card.headerView()->portraitImage());
    post("kUpdatevCardPhotoResNotification", PhotoInfo::itemWithPathwithSuccess("../outside.png", true));
    EXPECT_EQ(listtest::middle(card.headerView()->portraitImage()), before);
    post("kUpdatevCardPhotoResNotification", PhotoInfo::itemWithPathwithSuccess("new.png", true));
    EXPECT_EQ(listtest::middle(card.headerView()->portraitImage()), 0x00ff00u);
}

// The upload file: named after the management user in Documents/Kovalt/systemp, a picture whose
// JPEG is small enough kept at its size, a large one shrunk to a square of at most 120 points
// under 20,000 bytes; a management JID that is not one safe file name makes no file at all.
TEST_F(Card, UploadFileIsASmallJpegNamedAfterTheUser)
{
    auto& card = open(me_);
    const auto folder = ns::FileManager::defaultManager().documentsDirectory() / "Kovalt" / "systemp";
    // Noise: a JPEG of it stays large until the square is small.
    std::vector<std::uint8_t> noise(800 * 600 * 4);
    std::uint32_t seed = 7;
    for (auto& byte : noise) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const auto noisy = [&] {
        auto context = gfx::Context::makeBitmap({800, 600}, 1);
        for (int y = 0; y < 600; y += 4) {
            for (int x = 0; x < 800; x += 4) {
                const auto* p = &noise[(y * 800 + x) * 4];
                context->setFillColor(gfx::Color::rgb(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0));
                context->fillRect({double(x), double(y), 4, 4});
            }
        }
        return context->makeImage();
    }();
    struct Case {
        const char* name;
        gfx::Image picture;
        int side;  // 0: kept at its own size
    };
    const Case cases[] = {
        {"small", gfx::Image::filled(60, 40, gfx::Color::rgb(0.2, 0.4, 0.6)), 0},
        {"large", noisy, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sharedMGTService().setUser(std::make_shared<MGTUser>(std::string("me.user@c1")));
        card.compressImageInBackground(c.picture);
        const auto file = folder / "me.user@c1.jpg";
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_LT(std::filesystem::file_size(file), InfoViewController::kPhotoByteLimit);
        const auto header = gfx::Image::headerOfFile(file);
        ASSERT_TRUE(header);
        if (c.side == 0) {
            EXPECT_EQ(header->pixelWidth, 60);
            EXPECT_EQ(header->pixelHeight, 40);
        } else {
            EXPECT_EQ(header->pixelWidth, header->pixelHeight);
            EXPECT_LE(header->pixelWidth, 120);
        }
        // Nobody is logged in: the card says so and nothing spins.
        EXPECT_EQ(cardHUD(), stringWithKey("STR_PUBLIC_NetDisabled"));
        EXPECT_FALSE(card.headerView()->indicator()->isAnimating());
    }

    for (const char* hostile : {"../../evil", "a/b", ""}) {
        SCOPED_TRACE(hostile);
        std::filesystem::remove_all(folder);
        sharedMGTService().setUser(std::make_shared<MGTUser>(std::string(hostile)));
        card.compressImageInBackground(gfx::Image::filled(20, 20, gfx::Color::whiteColor()));
        EXPECT_EQ(appHUD(), stringWithKey("STR_PUBLIC_FileError"));
        EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder));
        EXPECT_FALSE(std::filesystem::exists(folder.parent_path().parent_path() / "evil.jpg"));
    }
}

// The opener's style gives the bar button: a back button that pops the pushed card (10, 11),
// a close button on the detail pane's card (12).
TEST_F(Card, StyleGivesTheBarButton)
{
    const auto person = addColleague("s1", "Sam");
    struct Case {
        unsigned style;
        bool back;  // a left button that pops; otherwise a right close button
    };
    auto& app = ui::Application::shared();
    for (const Case& c : {Case{10, true}, Case{11, true}, Case{12, false}}) {
        SCOPED_TRACE(c.style);
        auto root = std::make_shared<ui::ViewController>();
        navigation_ = std::make_shared<ui::NavigationController>(root);
        window().setRootViewController(navigation_);
        card_ = std::dynamic_pointer_cast<InfoViewController>(ns::ClassRegistry::shared().create("InfoViewController"));
        card_->initWithObjectstyle(person, c.style);
        navigation_->pushViewControlleranimated(card_, false);
        window().layoutIfNeeded();
        const auto left = card_->navigationItem()->leftBarButtonItem();
        const auto right = card_->navigationItem()->rightBarButtonItem();
        ASSERT_EQ(bool(left), c.back);
        ASSERT_EQ(bool(right), !c.back);
        const auto button = std::dynamic_pointer_cast<ui::Button>((c.back ? left : right)->customView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->currentTitle(), stringWithKey(c.back ? "STR_Setting_Back" : "STR_Login_Close"));
        if (c.back) {
            app.tapView(*button);
            EXPECT_TRUE(kvtest::pumpUntil([&] { return navigation_->viewControllers().size() == 1; }, 3));
        }
    }
}

// Another contact's photo opens from its place, grows to its pixel size in the middle with the
// floating button hidden, and goes back on a tap.
TEST_F(Card, AnotherContactsPhotoFullScreen)
{
    const auto person = addColleague("f1", "Fay");
    listtest::writePng(photoFolder() / "fay.png", 0x3366cc, 64);
    person->setPhotoName(std::string("fay.png"));
    auto& card = open(person);
    EXPECT_EQ(listtest::middle(card.headerView()->portraitImage()), 0x3366ccu);
    auto& app = ui::Application::shared();
    app.tapView(*card.headerView()->portraitControl());
    EXPECT_FALSE(card.popover());
    const auto photo = card.photoView();
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->superview(), navigation_->view().get());
    EXPECT_EQ(card.portraitFrame().size, (gfx::Size{90, 90}));
    EXPECT_TRUE(kvtest::pumpUntil([&] { return !photo->imageView()->hasRunningAnimations(); }, 3));
    EXPECT_EQ(photo->imageView()->frame(), (gfx::Rect{512 - 32, 384 - 32, 64, 64}));
    EXPECT_TRUE((*app_)->globalButton()->isHidden());

    app.tap({50, 50});
    EXPECT_TRUE(kvtest::pumpUntil([&] { return !card.photoView(); }, 3));
    EXPECT_FALSE(photo->superview());
    EXPECT_FALSE((*app_)->globalButton()->isHidden());
}

}  // namespace
