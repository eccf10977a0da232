// The partner companies tab: its section headers by load state, what a header tap asks of the
// store, sections opening and closing, the empty-list prompt, the store's notices, and the
// contact rows with what their taps hand to the home screen.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunTitle.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/Controllers/ZKUNCompanyController.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/PromptPanel.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Touch.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Controllers/OrgController/OrgTreeFixture.h"

namespace {

constexpr std::uint32_t kPartnerPhotoColour = 0x55aa77;

class PartnerTab : public orgtest::OrgTree {
protected:
    void SetUp() override
    {
        OrgTree::SetUp();
        listtest::writePng(photoFolder() / "partner.png", kPartnerPhotoColour, 48);
    }
    void TearDown() override
    {
        if (tab_) tab_->view()->removeFromSuperview();
        tab_.reset();
        OrgTree::TearDown();
    }

    // The tab as the home screen makes it, by class name, its view in the window.
    ZKUNCompanyController& makeTab()
    {
        registerScreenClasses();
        tab_ = std::dynamic_pointer_cast<ZKUNCompanyController>(ns::ClassRegistry::shared().create("ZKUNCompanyController"));
        EXPECT_TRUE(tab_);
        tab_->initWithCellHandler([this](const ns::Value& chosen) { handed_.push_back(chosen); });
        tab_->view()->setFrame({0, 0, 328, 748});
        window_->addSubview(tab_->view());
        window_->layoutIfNeeded();
        return *tab_;
    }

    // A partner company in the store's list with `contacts` people ("<id>.<n>", online, with a
    // photo), `online` of them counted online.
    std::shared_ptr<CEIMunCompany> addPartner(const std::string& id, int status, int contacts = 0, int online = 0)
    {
        auto company = std::make_shared<CEIMunCompany>();
        company->setObjID(id);
        company->setShortName("Partner " + id);
        company->setLoadStatus(static_cast<std::int16_t>(status));
        for (int i = 1; i <= contacts; ++i) {
            auto person = std::make_shared<CEIMunContact>();
            person->setObjID(id + "." + std::to_string(i));
            person->setJID(id + "." + std::to_string(i) + "@" + id);
            person->setName(id + "." + std::to_string(i));
            person->setPhotoName(std::string("partner.png"));
            person->setCompany(company);
            setOnline(*person, true);
            (void)company->ContactList()->appendaKey(person, person->ObjID());
        }
        company->setContactCount(contacts);
        company->setOnlineContactCount(online);
        store_->unCorp()->withUnCorpList([&](KSUnCorp::CompanyList& list) { list.push_back(company); });
        return company;
    }
    std::shared_ptr<ZKSectionHeaderView> header(int section) const
    {
        return std::dynamic_pointer_cast<ZKSectionHeaderView>(tab_->tableView()->headerViewForSection(section));
    }
    std::shared_ptr<CEIMContact> contactOf(const std::shared_ptr<CEIMunCompany>& company, int index) const
    {
        return ns::synchronized(*company, [&] { return company->ContactList()->objectAtIndexAs<CEIMContact>(index); });
    }
    // The partner-contact requests the net center was given for the company.
    static int requestsFor(const std::string& id)
    {
        int count = 0;
        NetCenter::sharedNetCenter()->fetchCMDList([&](const auto& list) {
            for (const auto& command : list) {
                const auto request = std::dynamic_pointer_cast<NetCmd_GetUnCorpUsers>(command);
                if (request && request->unCorpID() == id) ++count;
            }
        });
        return count;
    }
    static gfx::Point screenCentre(const ui::View& view)
    {
        return view.convertPointToScreen({view.bounds().width() / 2, view.bounds().height() / 2});
    }

    std::shared_ptr<ZKUNCompanyController> tab_;
    std::vector<ns::Value> handed_;
};

// A header shows its company by load state, and follows the state when the store changes it on
// its own thread.
TEST_F(PartnerTab, HeaderFollowsTheLoadState)
{
    const auto company = addPartner("p1", kOrgLoadNotLoaded, 12, 3);
    makeTab();
    const auto shown = header(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->textLabel()->text(), "Partner p1");
    struct Case {
        int status;
        const char* picture;     // the state picture; "" none
        const char* detailKey;   // the line under the name; null: hidden
        bool spinning;
        bool countShown;
        double textY;
    };
    const Case cases[] = {
        {kOrgLoadLoading, "", "STR_Common_Loading", true, false, 6},
        {kOrgLoadLoaded, "dept_close", nullptr, false, true, (40 - gfx::Font::systemFont(kDeptFontSize).lineHeight()) / 2},
        {kOrgLoadFailed, "", "STR_Common_PressToLoad", false, false, 6},
        {kOrgLoadNotLoaded, "", "STR_Common_PressToLoad", false, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::thread([&] { company->setLoadStatus(static_cast<std::int16_t>(c.status)); }).join();
        dispatch::drainMain();
        ASSERT_EQ(header(0), shown);
        shown->layoutIfNeeded();
        const gfx::Image picture = shown->stateView()->image();
        if (*c.picture) {
            EXPECT_EQ(picture.surface(), skinImage(c.picture).surface());
            EXPECT_EQ(shown->stateView()->frame(), (gfx::Rect{10, 12, 16, 16}));
        } else {
            EXPECT_TRUE(picture.isNull());
        }
        EXPECT_EQ(shown->stateView()->isHidden(), c.spinning);
        EXPECT_EQ(shown->activity()->isAnimating(), c.spinning);
        EXPECT_EQ(shown->activity()->isHidden(), !c.spinning);
        EXPECT_EQ(shown->detailLabel()->isHidden(), c.detailKey == nullptr);
        if (c.detailKey) {
            EXPECT_EQ(shown->detailLabel()->text(), stringWithKey(c.detailKey));
        }
        EXPECT_EQ(shown->countLabel()->isHidden(), !c.countShown);
        if (c.countShown) {
            EXPECT_EQ(shown->countLabel()->text(), "3/12");
        }
        EXPECT_DOUBLE_EQ(shown->textLabel()->frame().minY(), c.textY);
    }
}

// A tap at "not loaded" asks for the company's contacts once (the engine, offline here, refuses
// the request and the header offers the download again); while loading a tap does nothing; a
// loaded header opens and closes its section.
TEST_F(PartnerTab, HeaderTapsLoadOpenAndClose)
{
    const auto company = addPartner("p2", kOrgLoadNotLoaded, 3, 1);
    auto& tab = makeTab();
    auto& app = ui::Application::shared();
    const int before = requestsFor("p2");
    app.tapView(*header(0));
    dispatch::drainMain();
    EXPECT_EQ(requestsFor("p2"), before + 1);
    EXPECT_EQ(company->LoadStatus(), kOrgLoadFailed);
    EXPECT_EQ(header(0)->detailLabel()->text(), stringWithKey("STR_Common_PressToLoad"));

    company->setLoadStatus(kOrgLoadLoading);
    dispatch::drainMain();
    app.tapView(*header(0));
    EXPECT_EQ(requestsFor("p2"), before + 1);
    EXPECT_EQ(company->LoadStatus(), kOrgLoadLoading);
    EXPECT_FALSE(company->IsExpended());

    company->setLoadStatus(kOrgLoadLoaded);
    dispatch::drainMain();
    app.tapView(*header(0));
    EXPECT_TRUE(company->IsExpended());
    EXPECT_EQ(tab.tableView()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(header(0)->stateView()->image().surface(), skinImage("dept_open").surface());
    EXPECT_EQ(header(0)->backgroundView()->image().surface(), skinImage("org_dept_bg_pre").surface());
    app.tapView(*header(0));
    EXPECT_FALSE(company->IsExpended());
    EXPECT_EQ(tab.tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(header(0)->stateView()->image().surface(), skinImage("dept_close").surface());
    EXPECT_EQ(requestsFor("p2"), before + 1);
}

// Without partner companies the prompt shows in the middle and the table does not scroll; a
// company reported later (from another thread) takes the prompt away.
TEST_F(PartnerTab, PromptUntilACompanyAppears)
{
    auto& tab = makeTab();
    const auto& prompt = tab.corpPanel();
    EXPECT_FALSE(prompt->isHidden());
    EXPECT_EQ(prompt->superview(), tab.tableView().get());
    EXPECT_EQ(prompt->textLabel()->text(), stringWithKey("STR_Common_CorpNoneData"));
    EXPECT_EQ(prompt->detailLabel()->text(), stringWithKey("STR_Common_CorpNoneDataDetail"));
    EXPECT_FALSE(tab.tableView()->isScrollEnabled());
    EXPECT_EQ(tab.tableView()->frame(), (gfx::Rect{0, 56, 328, 748 - 56}));

    addPartner("p3", kOrgLoadNotLoaded);
    std::thread([] { ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateUnCorpVersion"); }).join();
    EXPECT_TRUE(tab.dataSource().empty());
    dispatch::drainMain();
    ASSERT_EQ(tab.dataSource().size(), 1u);
    EXPECT_TRUE(prompt->isHidden());
    EXPECT_TRUE(tab.tableView()->isScrollEnabled());
}

// The partner list downloaded: every company of the notice's store is collapsed on the posting
// thread; the sections are rebuilt at once only when the download failed, else on the notice
// that follows.
TEST_F(PartnerTab, PartnerListDownloadCollapsesAndRebuildsOnFailure)
{
    const auto first = addPartner("p4", kOrgLoadLoaded, 2);
    first->setIsExpended(true);
    auto& tab = makeTab();
    ASSERT_EQ(tab.tableView()->numberOfRowsInSection(0), 2);
    addPartner("p5", kOrgLoadNotLoaded)->setIsExpended(true);
    const auto post = [&] {
        std::thread([&] {
            ns::NotificationCenter::defaultCenter().postNotificationName("kFinishLoadUnCorpData", store_->unCorp());
        }).join();
    };

    store_->unCorp()->setloadStatus(kOrgLoadLoaded);
    post();
    store_->unCorp()->withUnCorpList([](KSUnCorp::CompanyList& list) {
        for (const auto& c : list) EXPECT_FALSE(c->IsExpended()) << c->ObjID();
    });
    dispatch::drainMain();
    EXPECT_EQ(tab.dataSource().size(), 1u);

    store_->unCorp()->setloadStatus(kOrgLoadFailed);
    post();
    dispatch::drainMain();
    EXPECT_EQ(tab.dataSource().size(), 2u);
    EXPECT_EQ(tab.tableView()->numberOfRowsInSection(0), 0);
}

// A contact tap hands over the contact, an avatar tap an array holding it (without selecting
// the row, and without a pressed look); with no handler nothing happens.
TEST_F(PartnerTab, TapsReachTheHomeScreen)
{
    const auto company = addPartner("p6", kOrgLoadLoaded, 2);
    company->setIsExpended(true);
    auto& tab = makeTab();
    auto& app = ui::Application::shared();
    const auto table = tab.tableView();
    const auto row = std::dynamic_pointer_cast<ZKContactCell>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->frame().height(), kContactViewHeight);
    app.tap(screenCentre(*table->cellForRowAtIndexPath({0, 0})->textLabel()));
    EXPECT_FALSE(table->indexPathForSelectedRow());
    const gfx::Point avatar = screenCentre(*row->avatarView());
    ASSERT_TRUE(app.sendTouch(ui::TouchPhase::Began, avatar));
    EXPECT_FALSE(row->avatarView()->isHighlighted());
    app.sendTouch(ui::TouchPhase::Ended, avatar);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    ASSERT_EQ(handed_.size(), 2u);
    EXPECT_EQ(handed_[0], ns::Value(contactOf(company, 0)));
    EXPECT_EQ(handed_[1], ns::Value(ns::Array{ns::Value(contactOf(company, 1))}));

    tab.setCellHandler({});
    app.tapView(*row->avatarView());
    app.tap(screenCentre(*table->cellForRowAtIndexPath({0, 0})->textLabel()));
    EXPECT_EQ(handed_.size(), 2u);
}

// What a row shows of its contact: the title or "no title", the signature as text on a pill
// whose right edge stays at 314, no pill without a signature.
TEST_F(PartnerTab, ContactRowTitleAndSignature)
{
    const auto company = addPartner("p7", kOrgLoadLoaded, 4);
    company->setIsExpended(true);
    auto title = std::make_shared<CEIMunTitle>();
    title->setName("undefined");
    contactOf(company, 0)->setTitle(title);
    auto named = std::make_shared<CEIMunTitle>();
    named->setName("Buyer");
    contactOf(company, 1)->setTitle(named);
    contactOf(company, 0)->setSignature("&lt;b&gt;");
    contactOf(company, 1)->setSignature(std::string(60, 'w'));
    contactOf(company, 2)->setSignature("");
    auto& tab = makeTab();
    struct Case {
        int row;
        std::string title;
        std::string signature;  // "" no pill
        double pillWidth;       // 0: not checked
    };
    const Case cases[] = {
        {0, stringWithKey("STR_ORG_NO_TITLE"), "&lt;b&gt;", 0},
        {1, "Buyer", std::string(60, 'w'), 125},
        {2, stringWithKey("STR_ORG_NO_TITLE"), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto row = std::dynamic_pointer_cast<ZKContactCell>(tab.tableView()->cellForRowAtIndexPath({0, c.row}));
        ASSERT_TRUE(row);
        row->layoutIfNeeded();
        EXPECT_EQ(row->detailTextLabel()->text(), c.title);
        EXPECT_EQ(row->detailTextLabel()->frame().origin, (gfx::Point{72, 38}));
        EXPECT_EQ(row->avatarView()->frame(), (gfx::Rect{12, 11, 48, 48}));
        const auto& pill = row->signatureLabel();
        EXPECT_EQ(pill->isHidden(), c.signature.empty());
        if (c.signature.empty()) continue;
        EXPECT_EQ(pill->text(), c.signature);
        EXPECT_EQ(pill->frame().maxX(), 314);
        if (c.pillWidth > 0) {
            EXPECT_EQ(pill->frame().width(), c.pillWidth);
        }
    }
}

// A photo downloaded later replaces its own contact's avatar, greyed while the contact is
// offline; an unreadable file changes nothing.
TEST_F(PartnerTab, LatePhotosReachTheirRow)
{
    listtest::writePng(photoFolder() / "partner_late.png", 0x2244aa, 30);
    std::ofstream(photoFolder() / "partner_broken.png") << "not a picture";
    const auto company = addPartner("p8", kOrgLoadLoaded, 1);
    company->setIsExpended(true);
    auto& tab = makeTab();
    const auto row = std::dynamic_pointer_cast<ZKContactCell>(tab.tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    const auto person = contactOf(company, 0);
    const auto avatar = [&] { return row->avatarView()->backgroundImageForState(ui::ControlStateNormal); };
    const auto arrive = [&](const std::string& jid, const std::string& file) {
        auto record = std::make_shared<KMOMgtPubUserPhoto>();
        record->setjid(jid);
        record->setphotoFilePath((photoFolder() / file).string());
        ns::NotificationCenter::defaultCenter().postNotificationName(kContactAvatarDidLoad, record);
    };
    EXPECT_EQ(listtest::middle(avatar()), kPartnerPhotoColour);
    struct Case {
        const char* what;
        bool online;
        std::string jid;
        std::string file;
        std::optional<std::uint32_t> middle;  // nullopt: greyed (not the photo's colour)
    };
    const Case cases[] = {
        {"someone else's", true, "x@p8", "partner_late.png", kPartnerPhotoColour},
        {"unreadable", true, person->JID(), "partner_broken.png", kPartnerPhotoColour},
        {"online", true, person->JID(), "partner_late.png", 0x2244aa},
        {"offline", false, person->JID(), "partner_late.png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setOnline(*person, c.online);
        arrive(c.jid, c.file);
        if (c.middle) {
            EXPECT_EQ(listtest::middle(avatar()), *c.middle);
        } else {
            EXPECT_NE(listtest::middle(avatar()), 0x2244aau);
            EXPECT_NE(listtest::middle(avatar()), kPartnerPhotoColour);
        }
    }
}

// On screen: one section open with its contacts, one still to load.
TEST_F(PartnerTab, Snapshot)
{
    const auto open = addPartner("p9", kOrgLoadLoaded, 3, 2);
    open->setIsExpended(true);
    contactOf(open, 0)->setSignature("Back on Monday");
    addPartner("p10", kOrgLoadNotLoaded);
    makeTab();
    const gfx::Image screen = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(screen, "partner_tab");
    EXPECT_TRUE(widgettest::near(screen.pixel(3, 56 + 3), gfx::Color::fromHex(0x80c0ff)));              // open header
    EXPECT_TRUE(widgettest::near(screen.pixel(36, 56 + 40 + 35), gfx::Color::fromHex(kPartnerPhotoColour)));  // avatar
    EXPECT_TRUE(widgettest::near(screen.pixel(3, 56 + 40 + 3 * 70 + 3), gfx::Color::fromHex(0xd0d0d0)));  // closed header
}

}  // namespace
