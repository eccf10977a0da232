/*
 * Shows one contact's portrait, details and company in a three-section table and lets the
 * signed-in user change or delete their own photo. Contact and vCard feed a header view and two
 * static row tables, which supply both labels and values. A refresh, pulled by the user or started
 * when the card appears, either finishes at once from the local database or sends requests whose
 * answers arrive as notifications. Work may begin on other threads, so the vCard is kept behind a
 * lock and view changes are posted to the main thread through weak references. The contact and
 * style must be set before the view loads.
 */
#include "app/Controllers/InfoViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_set>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMvCard.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryLookups.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKCardRowBackground.h"
#include "app/Views/cells/ContactInfoCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/ui/ZoomablePhotoView.h"

namespace {

constexpr const char* kInfoHeaderCellIdentifier = "InfoPortraitCell";

// What a row of the two groups reads its value from.
struct InfoRowSource {
    // Borrowed pointers, good only for the duration of one value call; valueAt holds the owning
    // shared pointers meanwhile. A null pointer means the object is not known, and the row then
    // reads as an empty string.
    const CEIMContact* contact = nullptr;
    const CEIMvCard* card = nullptr;
    const CEIMCompany* company = nullptr;
};

// A row of the card: its label's key and where its value comes from.
struct InfoRow {
    // A key, not display text: dataSource() turns it into the shown string through stringWithKey.
    const char* labelKey;
    // A plain function pointer, so a row's lambda must capture nothing; whatever it needs has to
    // come in through InfoRowSource.
    std::string (*value)(const InfoRowSource&);
};

// Calls the reader only when there is a card, so the individual rows need no null check and a
// contact without a vCard shows blanks.
std::string infoCardField(const InfoRowSource& s, std::string (*read)(const CEIMvCard&))
{
    return s.card ? read(*s.card) : std::string();
}

// Two things may be missing here, the company itself or its address record; either one gives an
// empty value before the reader is called.
std::string infoAddressField(const InfoRowSource& s, std::string (*read)(const CEIMCorpAddr&))
{
    if (!s.company || !s.company->CorpAddr()) return {};
    return read(*s.company->CorpAddr());
}

// The contact's own details, then its company's, in the order the rows show them.
const InfoRow kInfoContactRows[] = {
    {"STR_InfoView_Contact_DeptName",
     [](const InfoRowSource& s) { return s.contact ? InfoViewController::deptNamesWithContact(*s.contact) : std::string(); }},
    {"STR_InfoView_Contact_WorkVoice",
     [](const InfoRowSource& s) { return infoCardField(s, [](const CEIMvCard& c) { return c.WorkVoice(); }); }},
    {"STR_InfoView_Contact_WorkExt",
     [](const InfoRowSource& s) { return infoCardField(s, [](const CEIMvCard& c) { return c.WorkExt(); }); }},
    {"STR_InfoView_Contact_Mobile",
     [](const InfoRowSource& s) { return infoCardField(s, [](const CEIMvCard& c) { return c.Mobile(); }); }},
    {"STR_InfoView_Contact_Email",
     [](const InfoRowSource& s) { return infoCardField(s, [](const CEIMvCard& c) { return c.WorkEMail(); }); }},
};
// The company name has to stay the first row: valueAt takes section 2, row 0 as the name and
// requests the company's information when it is empty.
const InfoRow kInfoCompanyRows[] = {
    {"STR_InfoView_Company_Name", [](const InfoRowSource& s) { return s.company ? s.company->Name() : std::string(); }},
    {"STR_InfoView_Company_ShortName",
     [](const InfoRowSource& s) { return s.company ? s.company->ShortName() : std::string(); }},
    {"STR_InfoView_Company_Country",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.Addr_Ctry(); }); }},
    {"STR_InfoView_Company_Region",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.Addr_Region(); }); }},
    {"STR_InfoView_Company_Locality",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.Addr_Locality(); }); }},
    {"STR_InfoView_Company_TelVoice",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.TelVoice(); }); }},
    {"STR_InfoView_Company_TelFax",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.TelFax(); }); }},
    {"STR_InfoView_Company_Street",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.Addr_Street(); }); }},
    {"STR_InfoView_Company_PCode",
     [](const InfoRowSource& s) { return infoAddressField(s, [](const CEIMCorpAddr& a) { return a.Addr_PCode(); }); }},
};

// The row tables by section (sections 1 and 2 of the table).
struct InfoSection {
    // Points into one of the static arrays above, which live for the whole program, so nothing
    // here is owned or freed.
    const InfoRow* rows;
    std::size_t count;
};
// Position decides the section number: entry 0 is table section 1 and entry 1 is section 2,
// because section 0 holds the portrait. Reordering the entries would also move the company gaps
// and the name check, which test for section 2.
const InfoSection kInfoSections[] = {
    {kInfoContactRows, std::size(kInfoContactRows)},
    {kInfoCompanyRows, std::size(kInfoCompanyRows)},
};

// The actions the own card's photo offers, top to bottom, by whether a photo and a camera exist.
struct InfoActionTitles {
    // An empty optional means the action is not offered. The same strings come back as the picked
    // title, so they serve as the actions' identity as well as their text.
    std::optional<std::string> camera, local, remove;
    // Sets the popover's height. With a camera but no photo yet, camera and local are filled and
    // the result is 2.
    int count() const { return int(camera.has_value()) + int(local.has_value()) + int(remove.has_value()); }
};

// Choosing a local picture is offered in every case, so the count runs from 1 to 3 and the popover
// never has zero height from an empty list.
InfoActionTitles infoActionTitles(bool hasPhoto, bool camera)
{
    InfoActionTitles titles;
    if (camera) titles.camera = stringWithKey("STR_Suc_Camera");
    titles.local = stringWithKey("STR_PUBLIC_SelectFromLocal");
    if (hasPhoto) titles.remove = stringWithKey("STR_PUBLIC_DeletePhoto");
    return titles;
}

// Takes a level from 0 to 255 and uses it for all three channels; 238 becomes about 0.933.
gfx::Color infoGrey(int level) { return gfx::Color::rgb(level / 255.0, level / 255.0, level / 255.0); }

// Used for section headers and footers, so the table's own grey shows in the gaps between the
// groups.
std::shared_ptr<ui::View> infoClearView()
{
    auto view = std::make_shared<ui::View>();
    view->setBackgroundColor(gfx::Color::clearColor());
    return view;
}

// The picture of a file the card may show, or a null image.
gfx::Image infoPhotoFrom(const std::optional<std::filesystem::path>& file)
{
    // No path at all, as when a photo name was refused, is handled like a missing file: the caller
    // gets a null image and goes on to its next fallback.
    if (!file) return {};
    // The error_code overload keeps a file system error from throwing; such an error simply counts
    // as no picture.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*file, ec)) return {};
    return gfx::Image::fromFile(*file);
}

// Whether a file exists and holds at least one byte.
bool infoFileWritten(const std::filesystem::path& file)
{
    std::error_code ec;
    // The final check of ec matters: on failure file_size returns the largest unsigned value,
    // which would pass the test for more than zero bytes.
    return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) > 0 && !ec;
}

// Brings the app-wide button back after the full-screen photo or the image picker had it out of
// the way. Without an app delegate it does nothing.
void infoShowFloatingButton()
{
    if (const auto app = ZKAppDelegate::sharedInstance()) app->globalButton()->setHidden(false);
}

// Reports through the app delegate and not on the card; compressImageInBackground uses it for each
// of its file failures.
void infoAppFileErrorHUD()
{
    if (const auto app = ZKAppDelegate::sharedInstance()) app->showHUDWithString(stringWithKey("STR_PUBLIC_FileError"));
}

// A card row's rounded background. The cell stretches it over its whole bounds; its shape is
// drawn from those bounds at each layout (the group 20 points in from either side), so that a
// row laid out again at another width (the card given the detail pane's width after its first
// rows were shown) draws its group at that width.
class InfoCardRowBackground : public ui::View {
public:
    // The two flags tell the path which ends of the group this row forms; a group with a single
    // row is both first and last.
    InfoCardRowBackground(bool firstRow, bool lastRow) : firstRow_(firstRow), lastRow_(lastRow)
    {
        setBackgroundColor(gfx::Color::clearColor());
    }
    const char* className() const override { return "InfoCardRowBackground"; }
    void layoutSubviews() override
    {
        ui::View::layoutSubviews();
        const gfx::Size size = bounds().size;
        // Layout can run many times at one size, and the shape is rebuilt only when the size
        // changes. The optional starts empty, so the first layout draws whatever the size is.
        if (drawn_ && *drawn_ == size) return;
        drawn_ = size;
        // For a view 700 points wide the group runs from x 20 to 680, and the separator below
        // starts at 30 and is 640 wide.
        const gfx::Rect group{20, 0, size.width - 40, size.height};
        auto shape = std::make_shared<ui::ShapeLayer>();
        shape->setFrame({0, 0, size.width, size.height});
        shape->setPath(ZKCardRowBackground::path(group, firstRow_, lastRow_));
        shape->setFillColor(gfx::Color::white(1, 0.8));
        // The last row gets no separator, since it ends the group.
        if (!lastRow_) {
            // One and a half pixels expressed in points: 0.75 on a screen of scale 2.
            const double t = 1.5 / ui::Screen::mainScreen().scale();
            auto line = std::make_shared<ui::Layer>();
            line->setFrame({group.minX() + 10, size.height - t, group.width() - 20, t});
            line->setBackgroundColor(infoGrey(200));
            shape->addSublayer(line);
        }
        ZKCardRowBackground::putFirstSublayer(*this, shape);
    }

private:
    bool firstRow_;
    bool lastRow_;
    // The size the current shape was built for, empty until the first layout.
    std::optional<gfx::Size> drawn_;
};

}  // namespace

InfoViewController::InfoViewController() = default;

InfoViewController::~InfoViewController()
{
    // Both registrations are undone first, so that neither the notification center nor the contact
    // keeps a callback for a card that is gone.
    removeObservers();
    if (contact_ && photoObservation_) contact_->removeObserver(photoObservation_);
    // A shown popover keeps itself alive: take the gone card's actions down with it.
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(false);
    // The full-screen photo hangs in the window's root view and not in the card's own view, so it
    // would stay on screen if it were not removed here.
    if (photoView_) photoView_->removeFromSuperview();
}

std::shared_ptr<InfoViewController> InfoViewController::self()
{
    // Needs the card to be owned by a shared pointer already, so it must not be called from the
    // constructor or the destructor.
    return std::static_pointer_cast<InfoViewController>(shared_from_this());
}

// Lets handlers that may run on another thread touch the views. The work gets the card as an
// argument and should not capture it: only a weak reference travels, and if the card has gone the
// work is dropped.
void InfoViewController::onMainThread(std::function<void(InfoViewController&)> work)
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::onMain([weak, work = std::move(work)] {
        if (const auto card = std::static_pointer_cast<InfoViewController>(weak.lock())) work(*card);
    });
}

// ---------------------------------------------------------------- contact and card

void InfoViewController::initWithObjectstyle(std::shared_ptr<ns::Object> contact, unsigned style)
{
    // Read by viewDidLoad to choose the navigation bar's buttons, so a later change of style would
    // not alter them.
    style_ = style;
    // An object of another class casts to null, which leaves the card without a contact; the
    // methods that need one then return early or show empty values.
    setContact(std::dynamic_pointer_cast<CEIMContact>(contact));
}

// Gives an array holding just the contact, or an empty value when there is none.
ns::Value InfoViewController::userInfo() const
{
    if (!contact_) return {};
    return ns::Value(ns::Array{ns::Value(std::shared_ptr<ns::Object>(contact_))});
}

ns::Value InfoViewController::valueForKey(std::string_view key) const
{
    // Makes userInfo reachable by name; other keys go to the base class.
    if (key == "userInfo") return userInfo();
    return ZKBaseViewController::valueForKey(key);
}

std::shared_ptr<CEIMvCard> InfoViewController::vCard() const
{
    // The card is read and replaced from the main thread, from the refresh on a global queue and
    // from notification handlers. The returned shared pointer keeps the caller's card alive even
    // if another one is set meanwhile.
    const std::lock_guard lock(vCardLock_);
    return vCard_;
}

void InfoViewController::setVCard(std::shared_ptr<CEIMvCard> card)
{
    const std::lock_guard lock(vCardLock_);
    vCard_ = std::move(card);
}

void InfoViewController::setContact(std::shared_ptr<CEIMContact> contact)
{
    // Setting the same contact again changes nothing, so its observation and its loaded vCard are
    // kept.
    if (contact == contact_) return;
    // The token belongs to the old contact, so it has to be taken back before contact_ is
    // replaced.
    if (contact_ && photoObservation_) contact_->removeObserver(photoObservation_);
    photoObservation_.reset();
    contact_ = std::move(contact);
    observeContactPhoto();
    // The old vCard is replaced together with the contact, so that one person's numbers are not
    // shown under another's name.
    setVCard(contact_ ? loadVCard(*contact_) : nullptr);
    // Without this test, setting a contact before the card is shown would ask for the table too
    // early; the first display reads the new contact anyway.
    if (isViewLoaded()) tableView()->reloadData();
}

void InfoViewController::observeContactPhoto()
{
    if (!contact_) return;
    // The contact holds the callback, so the callback must not own the card: a strong reference
    // would form a cycle and the destructor would not run.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // Heard on the thread that changed the photo; the header is redrawn on the main queue.
    photoObservation_ = contact_->addObserver("PhotoName", ns::ObserveNew | ns::ObserveInitial, [weak](const ns::Change&) {
        dispatch::mainQueue().async([weak] {
            const auto card = std::static_pointer_cast<InfoViewController>(weak.lock());
            // By the time the main queue gets here the card may be gone, or its view may not be
            // loaded yet and there is nothing to redraw.
            if (!card || !card->isViewLoaded()) return;
            card->refreshPortrait();
            // A changed photo also ends the spinner that compressImageInBackground starts for an
            // upload.
            card->headerView()->indicator()->stopAnimating();
        });
    });
}

// ---------------------------------------------------------------- view

void InfoViewController::viewDidLoad()
{
    ZKBaseViewController::viewDidLoad();
    // Must be settled before the header is first built, because headerView() hands the value over
    // only once, on creation.
    isMe_ = contact_ && ::isMe(*contact_);
    // The header starts under the navigation bar, not behind it.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    navigationItem()->setTitle(stringWithKey(isMe_ ? "STR_InfoView_MineInfo" : "STR_InfoView_ContactInfo"));
    const auto table = tableView();
    table->setBackgroundColor(infoGrey(238));
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // Pushed and recipient cards get a Back button on the left and a detail card gets Close on the
    // right; any other style gets no button from here.
    if (style_ == kStylePushed || style_ == kStyleRecipient) {
        navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
            this, "popSelf",
            [weak] {
                if (const auto card = std::static_pointer_cast<InfoViewController>(weak.lock())) card->popSelf();
            },
            stringWithKey("STR_Setting_Back"), gfx::Image()));
    } else if (style_ == kStyleDetail) {
        navigationItem()->setRightBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
            this, "close",
            [weak] {
                const auto card = std::static_pointer_cast<InfoViewController>(weak.lock());
                ui::NavigationController* navigation = card ? card->navigationController() : nullptr;
                // The detail card does not close itself. It looks for the home controller as the
                // parent of its navigation controller, and the tap does nothing when there is
                // none.
                auto* home = navigation ? dynamic_cast<ZKHomeViewController*>(navigation->parentViewController()) : nullptr;
                if (home) home->close();
            },
            stringWithKey("STR_Login_Close"), gfx::Image()));
    }

    const gfx::Rect b = view()->bounds();
    // Placed directly above the table's content, as tall as the view: at a height of 700 it covers
    // y from -700 to 0, so it comes into sight only when the table is pulled down.
    refreshView_ = std::make_shared<CSRefreshTableHeaderView>(gfx::Rect{0, -b.height(), b.width(), b.height()});
    refreshView_->setDelegate(this);
    table->addSubview(refreshView_);
    addObservers();
}

void InfoViewController::viewWillAppear(bool animated)
{
    ZKBaseViewController::viewWillAppear(animated);
    if (!contact_) return;
    if (loggedInWithNetwork()) {
        // When the check finds no vCard, a pull is played instead and the method stops here; the
        // table is then reloaded by doneLoadedTableViewData once that refresh ends.
        if (!checkVCardIsExistAndDownloadIfNot(*contact_, false)) {
            dragWithFlag(true);
            return;
        }
    }
    // Reached when offline, or when the vCard already exists: the card is filled from the database
    // without waiting for the server.
    setVCard(loadVCardFromDatabase(*contact_));
    if (const auto company = contact_->Company().lock()) (void)loadInformation(*company);
    tableView()->reloadData();
    refreshHeadView();
}

unsigned InfoViewController::supportedInterfaceOrientations()
{
    // The toolkit's landscape mask: landscape left and right.
    return (1u << 3) | (1u << 4);
}

void InfoViewController::popSelf()
{
    // A card that is not inside a navigation controller has nothing to pop, and the tap is
    // ignored.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

const std::vector<std::vector<std::string>>& InfoViewController::dataSource()
{
    // Built on first use and then kept, so label texts stay as they were looked up that first
    // time. The outer index is the table section minus one, the inner one the row, matching
    // kInfoSections.
    if (dataSource_.empty()) {
        for (const InfoSection& section : kInfoSections) {
            std::vector<std::string> labels;
            for (std::size_t i = 0; i < section.count; ++i) labels.push_back(stringWithKey(section.rows[i].labelKey));
            dataSource_.push_back(std::move(labels));
        }
    }
    return dataSource_;
}

const std::shared_ptr<CSPortraitHeaderView>& InfoViewController::headerView()
{
    if (!headerView_) {
        // The member has to be assigned before refreshHeadView is called below. That method calls
        // back into headerView() while the member is null, and the two would otherwise call each
        // other without end.
        headerView_ = std::make_shared<CSPortraitHeaderView>(
            gfx::Rect{0, 0, tableView()->bounds().width(), CSPortraitHeaderView::kHeight});
        headerView_->setIsMe(isMe_);
        headerView_->setDelegate(std::static_pointer_cast<CSPortraitHeaderViewDelegate>(self()));
        headerView_->setBackgroundColor(gfx::Color::clearColor());
        refreshHeadView();
    }
    return headerView_;
}

void InfoViewController::refreshPortrait()
{
    if (!contact_) return;
    // The photos are looked up in the signed-in user's folder, also when the card shows somebody
    // else.
    const std::filesystem::path folder = signedInPhotoDirectory();
    const auto& photoName = contact_->PhotoName();
    const bool named = photoName && !photoName->empty();
    // A name that is not one safe component counts as no photo (photoFileIn refuses it).
    gfx::Image image = infoPhotoFrom(photoFileIn(folder, named ? *photoName : contact_->JID() + ".jpg"));
    if (image.isNull() && !named) image = infoPhotoFrom(photoFileIn(folder, contact_->JID() + ".jpeg"));
    // Last resort, also for a named photo whose file is missing; a named photo does not try the
    // JID files. Local contacts have their own default picture.
    if (image.isNull()) image = skinImage(contact_->Type() == kObjTypeLocContact ? "info_avatar" : "info_avatar1");
    headerView()->setPortraitImage(image);
}

// Fills the header from the contact and the vCard and lays its labels out by the measured texts.
// It may be called before the header exists, since it then builds it.
void InfoViewController::refreshHeadView()
{
    if (!headerView_) {
        (void)headerView();  // builds the header, which runs this again
        return;
    }
    refreshPortrait();
    const auto card = vCard();
    const std::string name = contact_ ? contact_->Name() : std::string();
    // Stays empty when there is no card or its gender is neither M nor F.
    std::string gender;
    if (card && card->Gender() == "M") gender = stringWithKey("STR_InfoView_Contact_Male");
    if (card && card->Gender() == "F") gender = stringWithKey("STR_InfoView_Contact_Female");
    std::string title;
    // A vCard of a non-zero type carries its own title text; for the rest the title comes from the
    // contact's linked title object, if that still exists.
    if (card && card->vCardType() != 0) {
        title = card->UnOrgTitle();
    } else if (contact_) {
        if (const auto t = contact_->Title().lock()) title = t->Name();
    }
    // The literal word "undefined" can arrive as a title and is replaced by the localized text for
    // no title.
    if (title == "undefined") title = stringWithKey("STR_ORG_NO_TITLE");
    const std::string account = contact_ ? contact_->Account() : std::string();

    // Sets the text and returns its size on an unlimited width, so that a long text is measured as
    // one line and not wrapped.
    const auto measure = [](const std::shared_ptr<ui::Label>& label, const std::string& text) {
        label->setText(text);
        return gfx::Text::sizeOf(text, label->font(), {std::numeric_limits<double>::max(), 20},
                                 gfx::LineBreakMode::WordWrap);
    };
    const gfx::Size nameSize = measure(headerView_->nameLabel(), name);
    const gfx::Size genderSize = measure(headerView_->genderLabel(), gender);
    const gfx::Size titleSize = measure(headerView_->titleLabel(), title);
    const gfx::Size accountSize = measure(headerView_->accountLabel(), account);
    const auto& nameLabel = headerView_->nameLabel();
    // The name is capped at 420 points so that the gender label beside it keeps a place. A name
    // 100 wide puts the gender at 125 + 100 + 20 = 245; one 600 wide is cut to 420 and puts it at
    // 565.
    nameLabel->setFrame({125, 40, std::min(nameSize.width, 420.0), nameSize.height});
    headerView_->genderLabel()->setFrame({nameLabel->frame().maxX() + 20, 40, 25, genderSize.height});
    const gfx::Rect t = headerView_->titleLabel()->frame();
    // Title and account keep the position and width the header view gave them; only the height
    // follows the text.
    headerView_->titleLabel()->setFrame({t.minX(), t.minY(), t.width(), titleSize.height});
    const gfx::Rect a = headerView_->accountLabel()->frame();
    headerView_->accountLabel()->setFrame({a.minX(), a.minY(), a.width(), accountSize.height});
}

// Builds the path from the top department down to the contact's own, joined by backslashes. Sales
// under Europe under Head gives Head\Europe\Sales. Without a department the result is empty.
std::string InfoViewController::deptNamesWithContact(const CEIMContact& contact)
{
    const auto dept = contact.Dept().lock();
    if (!dept) return {};
    // The walk stops after the department's Level steps or at a department already seen, so
    // that a broken parent chain (a loop) cannot hold the screen.
    std::vector<std::string> names;
    std::unordered_set<const CEIMDept*> seen;
    // At least one step, so that a department with Level 0 still has its parent looked up.
    const int steps = std::max(1, dept->Level());
    std::shared_ptr<CEIMDept> d = dept;
    // The contact's own department takes pass 0, so a Level of 2 allows three names: itself and
    // two parents. The insert into seen fails on a repeated department and ends the loop before
    // the name is added twice.
    for (int i = 0; d && i <= steps && seen.insert(d.get()).second; ++i) {
        // The department with the id "0" is shown as the text for no department and not by its own
        // name.
        names.push_back(d->ObjID() == "0" ? stringWithKey("STR_ORG_NO_DEPT") : d->Name());
        d = d->ParentDept().lock();
    }
    std::string path;
    // The walk went upwards, so the names are read backwards to put the highest department first.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '\\';
        path += *it;
    }
    return path;
}

void InfoViewController::showHUDWithString(const std::string& text)
{
    // Prefers the parent view, so the message is not laid into the card's own view; the card's
    // view serves when it has no parent.
    ui::View* over = view()->superview() ? view()->superview() : view().get();
    auto hud = ui::ProgressHUD::showHUDAddedToanimated(*over, true);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setLabelText(text);
    hud->setMargin(10);
    hud->setYOffset(-55);
    hud->setRemoveFromSuperViewOnHide(true);
    // Shown for four seconds; together with the remove flag above, the HUD then leaves the view by
    // itself and nobody has to keep a pointer to it.
    hud->hideafterDelay(true, 4);
}

// The gate for server work: the service must be in status 3 and the network status must be
// non-zero. Callers that get false use the database or show the disconnected message.
bool InfoViewController::loggedInWithNetwork()
{
    KovaltService& service = KovaltService::sharedKovaltService();
    return service.serviceStatus() == 3 && service.networkStatus() != 0;
}

void InfoViewController::showDisconnectedHUD()
{
    // Read at the moment of the failure, on the caller's thread, so the message fits the reason
    // even if the network returns before the HUD appears.
    const bool network = KovaltService::sharedKovaltService().networkStatus() != 0;
    onMainThread([network](InfoViewController& card) {
        card.showHUDWithString(stringWithKey(network ? "STR_Common_ServiceDisconnect" : "STR_PUBLIC_NetDisabled"));
    });
}

// The common end of a refresh, for success, failure and the offline case alike. It changes views,
// so it has to run on the main thread; callers on other threads reach it through onMainThread or
// the main queue.
void InfoViewController::doneLoadedTableViewData()
{
    if (!isViewLoaded()) return;
    if (refreshView_) refreshView_->refreshScrollViewDataSourceDidFinishedLoading(*tableView());
    // Cleared here and nowhere else in this class's code, which allows the next refresh to send
    // requests.
    reloading_ = false;
    tableView()->reloadData();
    refreshHeadView();
}

// ---------------------------------------------------------------- table

int InfoViewController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(dataSource().size()) + 1; }

int InfoViewController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    // The portrait section has its one row even without a contact.
    if (section == 0) return 1;
    const auto& sections = dataSource();
    if (section < 1 || section > static_cast<int>(sections.size())) return 0;
    return static_cast<int>(sections[section - 1].size());
}

// Finds the row in the static tables and lets it read from the current contact, card and company.
// Section 2, row 0 is the company name. Anything outside the tables gives an empty string.
std::string InfoViewController::valueAt(int section, int row)
{
    if (section < 1 || section > static_cast<int>(std::size(kInfoSections))) return {};
    const InfoSection& rows = kInfoSections[section - 1];
    if (row < 0 || row >= static_cast<int>(rows.count)) return {};
    // Held in locals until the row has been read, because InfoRowSource carries only raw pointers
    // and another thread may replace the vCard.
    const auto card = vCard();
    const auto company = contact_ ? contact_->Company().lock() : nullptr;
    const std::string value = rows.rows[row].value({contact_.get(), card.get(), company.get()});
    // A company whose name is still unknown is asked for its information again.
    if (section == 2 && row == 0 && value.empty() && company) updateInformation(*company);
    return value;
}

std::shared_ptr<ui::TableViewCell> InfoViewController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                      const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        auto cell = tableView.dequeueReusableCellWithIdentifier(kInfoHeaderCellIdentifier);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kInfoHeaderCellIdentifier);
        cell->setBackgroundColor(gfx::Color::clearColor());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        // Makes sure the header exists and is up to date before it goes into the cell; the same
        // header view is used each time, whichever cell is handed out.
        refreshHeadView();
        cell->contentView()->addSubview(headerView());
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ContactInfoCell>(
        tableView.dequeueReusableCellWithIdentifier(ContactInfoCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<ContactInfoCell>();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto& sections = dataSource();
    // Section 1 reads entry 0 of the labels. An index outside them gives an empty label instead of
    // reading past the vectors.
    const int s = indexPath.section - 1;
    const bool inRange = s >= 0 && s < static_cast<int>(sections.size()) && indexPath.row >= 0 &&
                         indexPath.row < static_cast<int>(sections[s].size());
    cell->leftLabel()->setText(inRange ? sections[s][indexPath.row] : std::string());
    // Set on each call, empty values too, because a reused cell still carries the text of the row
    // it showed before.
    cell->rightLabel()->setText(valueAt(indexPath.section, indexPath.row));
    return cell;
}

double InfoViewController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    return indexPath.section == 0 ? CSPortraitHeaderView::kHeight : kRowHeight;
}

double InfoViewController::tableViewheightForHeaderInSection(ui::TableView&, int section)
{
    // Leaves a gap above and below the company group only; the contact group follows the portrait
    // directly.
    return section == 2 ? kCompanyGap : 0;
}

double InfoViewController::tableViewheightForFooterInSection(ui::TableView&, int section)
{
    return section == 2 ? kCompanyGap : 0;
}

std::shared_ptr<ui::View> InfoViewController::tableViewviewForHeaderInSection(ui::TableView&, int) { return infoClearView(); }

std::shared_ptr<ui::View> InfoViewController::tableViewviewForFooterInSection(ui::TableView&, int) { return infoClearView(); }

void InfoViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& table, ui::TableViewCell& cell,
                                                                   const ui::IndexPath& indexPath)
{
    // The portrait row is left alone, as it belongs to no rounded group.
    if (&table != tableView().get() || indexPath.section < 1) return;
    cell.setBackgroundColor(gfx::Color::clearColor());
    const int rows = tableViewnumberOfRowsInSection(table, indexPath.section);
    // Made anew at each display, since a reused cell may now stand at another place in its group
    // and need other corners.
    auto background = std::make_shared<InfoCardRowBackground>(indexPath.row == 0, indexPath.row == rows - 1);
    background->setFrame({20, 0, cell.bounds().width() - 40, cell.bounds().height()});
    cell.setBackgroundView(background);
}

std::optional<ui::IndexPath> InfoViewController::tableViewwillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    // Refuses the selection, because the rows only display values and a tap has nothing to open.
    return std::nullopt;
}

void InfoViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // The card is also the scroll delegate of the full-screen photo, so the source is compared
    // first; zooming or moving the photo must not drive the refresh header.
    if (refreshView_ && &scrollView == tableView().get()) refreshView_->refreshScrollViewDidScroll(scrollView);
}

void InfoViewController::scrollViewDidEndDraggingwillDecelerate(ui::ScrollView& scrollView, bool)
{
    if (refreshView_ && &scrollView == tableView().get()) refreshView_->refreshScrollViewDidEndDragging(scrollView);
}

// ---------------------------------------------------------------- pull to refresh

void InfoViewController::refreshTableHeaderDidTriggerRefresh(CSRefreshTableHeaderView&)
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // refreshWithFlag may read the database and send requests, so it is run away from the main
    // thread.
    dispatch::globalQueue().async([weak] {
        auto card = std::static_pointer_cast<InfoViewController>(weak.lock());
        if (!card) return;
        const int result = card->refreshWithFlag(true);
        card->reloading_ = true;
        // The card is released on the main thread, never on the global queue's.
        dispatch::mainQueue().async([card = std::move(card), result] {
            // Zero means nothing is outstanding and the refresh ends now. After any other result
            // the header keeps loading until updateVCard or updateInfoFailed ends it.
            if (result == 0) card->doneLoadedTableViewData();
        });
    });
}

bool InfoViewController::refreshTableHeaderDataSourceIsLoading(CSRefreshTableHeaderView&) { return reloading_.load(); }

// Returns 0 when the refresh is complete, 1 when another one is still running and 2 when an answer
// is awaited. Only the caller acts on the result, so a new return path must pick the value that
// matches what is still to come.
int InfoViewController::refreshWithFlag(bool flag)
{
    if (!contact_) return 0;
    if (loggedInWithNetwork()) {
        // The flag found here stems from an earlier refresh: the pull handler sets its own only
        // after this method has returned.
        if (reloading_) return 1;
        const auto card = vCard();
        // With a vCard at hand and the flag set, both the person's card and the company are
        // requested again, even though local data exist.
        if (card && flag) {
            update(*card);
            if (const auto company = contact_->Company().lock()) updateInformation(*company);
            return 2;
        }
        // Without a known vCard the database is tried first; the check then asks for a download if
        // the card is missing there, which makes the result 2.
        setVCard(loadVCardFromDatabase(*contact_));
        return checkVCardIsExistAndDownloadIfNot(*contact_, true) ? 0 : 2;
    }
    // Offline the user sees the reason, and the card still shows what the database holds.
    showDisconnectedHUD();
    setVCard(loadVCardFromDatabase(*contact_));
    return 0;
}

void InfoViewController::dragWithFlag(bool flag)
{
    if (!flag || !refreshView_) return;
    const auto table = tableView();
    // Moves the table one point further than the loading inset, then reports a scroll and an end
    // of drag, in the order a finger would cause them. The header reads the table's offset, so the
    // offset has to be set first.
    table->setContentOffset({0, -(CSRefreshTableHeaderView::kLoadingEdgeInsertsTop + 1)});
    refreshView_->refreshScrollViewDidScroll(*table);
    refreshView_->refreshScrollViewDidEndDragging(*table);
}

// ---------------------------------------------------------------- photo

ui::View* InfoViewController::rootView()
{
    // Asks whether the view is loaded first, so that merely looking for the window does not load
    // it.
    ui::Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) return nullptr;
    // Popover and full-screen photo share this view, and portraitFrame_ is stored in its
    // coordinates. The window itself serves when it has no root controller.
    if (const auto root = window->rootViewController()) return root->view().get();
    return window;
}

void InfoViewController::touchedPortrait()
{
    if (!contact_) return;
    ui::View* root = rootView();
    if (!root) return;
    const auto& control = headerView()->portraitControl();
    // Stored before the choice below because both ways use it: the popover points at it, and the
    // full-screen photo grows out of it and shrinks back to it.
    portraitFrame_ = control->convertRectTo(control->bounds(), root);
    // Somebody else's portrait can only be looked at; the photo actions are reserved for the
    // user's own card.
    if (!::isMe(*contact_)) {
        showFullScreenPhoto();
        return;
    }
    const bool hasPhoto = contact_->PhotoName() && !contact_->PhotoName()->empty();
    const InfoActionTitles titles = infoActionTitles(hasPhoto, hasCamera());
    auto actions = std::make_shared<PortraitActionController>();
    actions->initWithinitWithCameralocaldeletedelegate(titles.camera, titles.local, titles.remove,
                                                       std::static_pointer_cast<PortraitActionControllerDelegate>(self()));
    popover_ = std::make_shared<ui::PopoverController>(actions);
    popover_->setDelegate(std::static_pointer_cast<ui::PopoverControllerDelegate>(self()));
    // Height follows the number of offered actions, so three actions take three times
    // kActionHeight.
    popover_->setPopoverContentSize({kActionWidth, kActionHeight * titles.count()});
    popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(portraitFrame_, *root,
                                                                          ui::PopoverArrowDirectionAny, true);
}

void InfoViewController::controlleractionDidPickedWithTitle(PortraitActionController&, const std::string& title)
{
    // The popover goes before anything else is presented, without animation, so that the picker
    // does not open over it.
    if (popover_) {
        popover_->dismissPopoverAnimated(false);
        popover_.reset();
    }
    // Actions are recognized by their displayed text, so these keys must stay the same as those in
    // infoActionTitles.
    const bool camera = title == stringWithKey("STR_Suc_Camera");
    const bool local = title == stringWithKey("STR_PUBLIC_SelectFromLocal");
    if (camera || local) {
        using Source = ui::ImagePickerControllerSourceType;
        // Asked again at the moment of use, since the titles were put together when the popover
        // opened.
        if (camera && !ui::ImagePickerController::isSourceTypeAvailable(Source::Camera)) return;
        // Checked before the picker opens, because the chosen picture is later written to disk as
        // a temporary JPEG.
        if (KArith::freeDiskSpaceInBytes() < kMinimumFreeBytes) {
            showHUDWithString(stringWithKey("STR_PUBLIC_DiskFull"));
            return;
        }
        presentPicker(camera ? Source::Camera : Source::PhotoLibrary);
        return;
    }
    if (title == stringWithKey("STR_PUBLIC_DeletePhoto")) {
        // Deleting acts on the service's current contact and needs a live login; otherwise only
        // the disconnected message appears.
        const auto me = KovaltService::sharedKovaltService().curContact();
        if (loggedInWithNetwork() && me) {
            deleteVCardPhoto(*me);
        } else {
            showDisconnectedHUD();
        }
    }
}

void InfoViewController::presentPicker(ui::ImagePickerControllerSourceType source)
{
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(source);
    picker->setAllowsEditing(true);
    picker->setPickerDelegate(std::static_pointer_cast<ui::ImagePickerControllerDelegate>(self()));
    picker->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self()));
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    // The floating button would lie over the picker; it is made anew once the picker goes.
    if (const auto app = ZKAppDelegate::sharedInstance()) app->setGlobalButton(nullptr);
    // This appearance is shared by the app's navigation bars, so it has to be put back: each way
    // out of the picker must go through finishPicking, which restores the skin image and the
    // floating button.
    ui::NavigationBar::appearance().setBackgroundImageforBarMetrics(gfx::Image(), ui::BarMetrics::Default);
    presentViewControlleranimatedcompletion(picker, true);
}

// Undoes what presentPicker changed, for a chosen picture and for a cancel alike. The button
// returns only when the dismissal has completed, so it does not lie over the picker as it leaves.
void InfoViewController::finishPicking(ui::ImagePickerController&)
{
    dismissViewControllerAnimatedcompletion(true, [] { infoShowFloatingButton(); });
    ui::NavigationBar::appearance().setBackgroundImageforBarMetrics(skinImage("CSNavigationBar_bg"),
                                                                    ui::BarMetrics::Default);
    if (popover_) {
        popover_->dismissPopoverAnimated(false);
        popover_.reset();
    }
}

void InfoViewController::imagePickerControllerdidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                                           const ui::ImagePickerInfo& info)
{
    const auto pick = [&info](const char* key) {
        const auto found = info.find(key);
        return found == info.end() ? gfx::Image() : found->second;
    };
    // The user's cropped version wins; the original is used when no edited picture came back.
    gfx::Image image = pick(ui::kImagePickerControllerEditedImage);
    if (image.isNull()) image = pick(ui::kImagePickerControllerOriginalImage);
    if (!image.isNull()) {
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        // Queued and not run in place, since encoding and shrinking the picture take time and
        // would hold up the picker's dismissal below.
        dispatch::mainQueue().async([weak, image] {
            if (const auto card = std::static_pointer_cast<InfoViewController>(weak.lock())) card->compressImageInBackground(image);
        });
    }
    // A new camera shot exists nowhere else, so its uncropped original is saved to the album; a
    // library picture is already there.
    if (picker.sourceType() == ui::ImagePickerControllerSourceType::Camera) {
        const gfx::Image original = pick(ui::kImagePickerControllerOriginalImage);
        if (!original.isNull()) ui::ImagePickerController::saveImageToPhotosAlbum(original, {});
    }
    finishPicking(picker);
}

void InfoViewController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) { finishPicking(picker); }

void InfoViewController::navigationControllerwillShowViewControlleranimated(ui::NavigationController& navigation,
                                                                            ui::ViewController&, bool)
{
    const auto* picker = dynamic_cast<const ui::ImagePickerController*>(&navigation);
    // The picker reports here because it is a navigation controller; other navigation controllers
    // fail the cast and are ignored. The status bar is brought back for the photo library only,
    // not for the camera.
    if (picker && picker->sourceType() == ui::ImagePickerControllerSourceType::PhotoLibrary) {
        ui::Application::shared().setStatusBarHidden(false);
    }
}

void InfoViewController::compressImageInBackground(const gfx::Image& image)
{
    // The upload is named after the management user; a JID that is not one safe file name
    // makes no file at all.
    const auto user = sharedMGTService().user();
    const std::optional<std::string> jid = user ? user->JID() : std::nullopt;
    // Both the JID and the file name made from it are tested below; a JID of "u1" gives u1.jpg.
    const std::string name = jid ? *jid + ".jpg" : std::string();
    if (!jid || !ns::FileManager::isSafePathComponent(*jid) || !ns::FileManager::isSafePathComponent(name)) {
        infoAppFileErrorHUD();
        return;
    }
    const std::filesystem::path folder = ns::FileManager::defaultManager().documentsDirectory() / "Kovalt" / "systemp";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / name;
    // An old file is removed first, so that the written-file test below cannot be satisfied by a
    // leftover of an earlier upload.
    std::filesystem::remove(file, ec);

    std::vector<std::uint8_t> data = image.jpegData(1.0);
    // A true result from the write means it failed. The file is also checked on disk, so an empty
    // or missing one stops the upload as well.
    if (ns::FileManager::writeFileAtomically(file, data) || !infoFileWritten(file)) {
        infoAppFileErrorHUD();
        return;
    }
    // Read back from disk to prove that it decodes, and then used as the source for the smaller
    // versions.
    const gfx::Image written = gfx::Image::fromFile(file);
    if (written.isNull()) {
        infoAppFileErrorHUD();
        return;
    }
    // Smaller squares until the JPEG is small enough; the loop ends at a side of 10 even for a
    // picture that never gets there.
    for (int side = kPhotoFirstSide; data.size() >= kPhotoByteLimit && side >= kPhotoSmallestSide; side -= kPhotoSideStep) {
        // Each pass scales the full picture again and not the previous result, so the losses of
        // repeated JPEG encoding do not add up. A picture already below kPhotoByteLimit skips the
        // loop and keeps its size.
        data = getImageFromImage(written, side, side).jpegData(1.0);
    }
    std::filesystem::remove(file, ec);
    if (ns::FileManager::writeFileAtomically(file, data) || !infoFileWritten(file)) {
        infoAppFileErrorHUD();
        return;
    }
    const auto me = KovaltService::sharedKovaltService().curContact();
    // Tested after the file work and right before sending, as the connection may have dropped
    // while the picture was being prepared.
    if (!loggedInWithNetwork() || !me) {
        showDisconnectedHUD();
        return;
    }
    // Stopped again by updateVCardPhotoRes, or by the contact's photo observer.
    headerView()->indicator()->startAnimating();
    updateVCardPhotophotoPath(*me, "jpg", file.string());
}

void InfoViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover)
{
    // Compared by address, so a late report from an earlier popover does not release a newer one.
    if (&popover == popover_.get()) popover_.reset();
}

void InfoViewController::showFullScreenPhoto()
{
    ui::View* root = rootView();
    if (!root) return;
    const gfx::Image image = headerView()->portraitImage();
    auto photo = std::make_shared<ui::ZoomablePhotoView>(gfx::Rect{0, 0, 1024, 768});
    photo->setAutoresizingMask(ui::AutoresizingFlexibleHeight);
    photo->setBackgroundColor(gfx::Color::white(0, 0.75));
    photo->setAlwaysBounceHorizontal(false);
    photo->setMaximumZoomScale(1);
    photo->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    photo->setImage(image);
    const auto imageView = photo->imageView();
    // The picture starts exactly over the small portrait, which makes the animation below look
    // like the portrait growing.
    imageView->setFrame(portraitFrame_);
    root->addSubview(photo);
    // Kept so that the tap handler, the end of the animation and the destructor can find the view
    // in the root view.
    photoView_ = photo;
    if (const auto app = ZKAppDelegate::sharedInstance()) app->globalButton()->setHidden(true);

    const gfx::Rect bounds = photo->bounds();
    ui::View::animate(kPhotoAnimationDuration, 0, ui::AnimationOptionBeginFromCurrentState, [&] {
        // Size in pixels, centred in the view. A picture of 400 by 300 at scale 1 in a view of
        // 1024 by 768 ends at x 512 - 200 = 312 and y 384 - 150 = 234.
        const double w = std::trunc(image.size().width * image.scale());
        const double h = std::trunc(image.size().height * image.scale());
        imageView->setFrame({bounds.midX() - w / 2, bounds.midY() - h / 2, w, h});
    });
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    photo->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (const auto card = std::static_pointer_cast<InfoViewController>(weak.lock())) card->handleSingleFingerEvent(recognizer);
    }));
}

// Shrinks the photo back to the portrait's frame and leaves the removal to the completion handler.
void InfoViewController::handleSingleFingerEvent(ui::GestureRecognizer& recognizer)
{
    if (!photoView_) return;
    // Keep the recogniser alive while it reports.
    const auto photo = photoView_;
    // A second tap during the closing animation would otherwise start it again.
    photo->removeGestureRecognizer(&recognizer);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    const gfx::Rect back = portraitFrame_;
    ui::View::animate(kPhotoAnimationDuration, 0, ui::AnimationOptionBeginFromCurrentState,
                      [&] { photo->imageView()->setFrame(back); },
                      [weak](bool) {
                          if (const auto card = std::static_pointer_cast<InfoViewController>(weak.lock())) {
                              card->animationDidStopfinishedcontext();
                          }
                      });
}

void InfoViewController::animationDidStopfinishedcontext()
{
    // The photo may already be gone when the animation reports, so a repeated call has no effect.
    if (!photoView_) return;
    photoView_->removeFromSuperview();
    infoShowFloatingButton();
    photoView_.reset();
}

// ---------------------------------------------------------------- notices

void InfoViewController::avatarDidLoad(const ns::Notification& notification)
{
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(notification.object);
    // Notices arrive for any user's photo; one without a JID, or with another contact's, is
    // dropped.
    if (!photo || !contact_ || photo->jid() != std::optional<std::string>(contact_->JID())) return;
    onMainThread([](InfoViewController& card) {
        // Without a header there is nothing to redraw, and testing the member avoids building one
        // just for this.
        if (card.headerView_) card.refreshPortrait();
    });
}

void InfoViewController::updateVCard(const ns::Notification& notification)
{
    const auto card = std::dynamic_pointer_cast<CEIMvCard>(notification.object);
    // A vCard of another person is not taken over, yet the refresh is still ended below with the
    // data the card has.
    if (card && contact_ && card->JID() == contact_->JID()) setVCard(card);
    onMainThread([](InfoViewController& c) { c.doneLoadedTableViewData(); });
}

void InfoViewController::updateInfoFailed(const ns::Notification&)
{
    // Ends the loading state before showing the message, so the user can pull again at once.
    onMainThread([](InfoViewController& card) {
        card.doneLoadedTableViewData();
        card.showHUDWithString(stringWithKey("ALERT_HUD_REFRESH_FAILED"));
    });
}

void InfoViewController::updateCorpInfo(const ns::Notification&)
{
    onMainThread([](InfoViewController& card) {
        if (!card.isViewLoaded()) return;
        // The header is refreshed along with the rows, since the title it shows may come from an
        // object updated by the same notice.
        card.refreshHeadView();
        card.tableView()->reloadData();
    });
}

void InfoViewController::updateUnCorpInfo(const ns::Notification& notification) { updateCorpInfo(notification); }

void InfoViewController::updateVCardPhotoRes(const ns::Notification& notification)
{
    const auto info = std::dynamic_pointer_cast<PhotoInfo>(notification.object);
    // The upload is over whatever its outcome, so the spinner stops before the result is examined.
    onMainThread([](InfoViewController& card) {
        if (card.headerView_) card.headerView_->indicator()->stopAnimating();
    });
    if (!info) return;
    if (!info->success) {
        onMainThread([](InfoViewController& card) { card.showHUDWithString(stringWithKey("STR_InfoView_UpLoadFailed")); });
        return;
    }
    if (!contact_) return;
    // Only a file of the contact's photo folder, named by one safe component, is read.
    const gfx::Image image = infoPhotoFrom(photoFileIn(KSUserPhotoDirectory(contact_->JID()).lexically_normal(), info->photoPath));
    // A file that is missing or does not decode leaves the present portrait in place.
    if (image.isNull()) return;
    onMainThread([image](InfoViewController& card) {
        if (card.headerView_) card.headerView_->setPortraitImage(image);
    });
}

void InfoViewController::orgChangeMessageHandler(const ns::Notification&)
{
    onMainThread([](InfoViewController& card) {
        // Department names are read from the linked objects at each reload, so reloading is enough
        // to show a changed organization.
        if (card.isViewLoaded()) card.tableView()->reloadData();
    });
}

void InfoViewController::addObservers()
{
    // Keeps a second call from registering the handlers twice, which would run each of them twice
    // per notice.
    if (observing_) return;
    observing_ = true;
    using Handler = void (InfoViewController::*)(const ns::Notification&);
    struct Entry {
        const char* name;
        Handler handler;
    };
    // One name per handler; a new notice needs just a line here, as removeObservers drops them
    // together by the card's address.
    static constexpr Entry kEntries[] = {
        {kContactAvatarDidLoad, &InfoViewController::avatarDidLoad},
        {"kUpdateVCardNotification", &InfoViewController::updateVCard},
        {"kUpdateInfoFailedNotification", &InfoViewController::updateInfoFailed},
        {"kUpdateCorpInfoNotification", &InfoViewController::updateCorpInfo},
        {"kUpdateUnCorpInfoNotification", &InfoViewController::updateUnCorpInfo},
        {"kUpdatevCardPhotoResNotification", &InfoViewController::updateVCardPhotoRes},
        {"kReceiveOrgChangeMessageNotification", &InfoViewController::orgChangeMessageHandler},
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const Entry& entry : kEntries) {
        center.addObserver(
            this,
            [weak, handler = entry.handler](const ns::Notification& n) {
                // The strong reference keeps the card alive while the handler runs on the thread
                // that posted the notice.
                auto card = std::static_pointer_cast<InfoViewController>(weak.lock());
                if (!card) return;
                ((*card).*handler)(n);
                // The card goes away on the main thread only, even when this was its last owner.
                if (!dispatch::isMainThread()) dispatch::mainQueue().async([card = std::move(card)] {});
            },
            entry.name);
    }
}

void InfoViewController::removeObservers()
{
    // Called from the destructor too, where the view may never have loaded and nothing was
    // registered.
    if (!observing_) return;
    observing_ = false;
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}
