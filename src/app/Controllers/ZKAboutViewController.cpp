/*
 * Builds the about page from a logo, labels and a line, and places them by calculation from the
 * page size. loadView installs a view that calls layoutPage on each layout pass, while viewDidLoad
 * creates the pieces and lays them out once itself. The view points back at the controller without
 * owning it, so the controller's destructor has to clear that pointer.
 */
#include "app/Controllers/ZKAboutViewController.h"

#include <cmath>

#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "platform/graphics/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace {

// The label is returned without a frame; layoutPage sets it later from the font's line height.
std::shared_ptr<ui::Label> aboutLabel(const char* key, const gfx::Font& font)
{
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setNumberOfLines(1);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setText(stringWithKey(key));
    return label;
}

// The page's view: lays the page out again whenever its size is settled or changes (the
// navigation controller sizes it after the page has loaded).
class AboutPageView : public ui::View {
public:
    AboutPageView(const gfx::Rect& frame, ZKAboutViewController& page) : ui::View(frame), page_(&page) {}
    void layoutSubviews() override
    {
        ui::View::layoutSubviews();
        if (page_) page_->layoutPage();
    }
    void forget() { page_ = nullptr; }

private:
    // Not owning, because the controller owns this view and a shared pointer back would form a
    // cycle. Null after forget, when layout passes no longer reach the page.
    ZKAboutViewController* page_;
};

}  // namespace

ZKAboutViewController::~ZKAboutViewController()
{
    // The view may outlive the controller. isViewLoaded is asked first so that destruction does
    // not load a view just to clear it.
    if (const auto page = std::dynamic_pointer_cast<AboutPageView>(isViewLoaded() ? view() : nullptr)) page->forget();
}

void ZKAboutViewController::loadView() { setView(std::make_shared<AboutPageView>(gfx::Rect{0, 0, 420, 436}, *this)); }

void ZKAboutViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    navigationItem()->setTitle(stringWithKey("STR_Setting_About"));
    view()->setBackgroundColor(gfx::Color::white(248 / 255.0));
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::backItemPopping(*this, stringWithKey("STR_Setting_Back")));

    logo_ = std::make_shared<ui::ImageView>(skinImage("about_logo.png"));
    name_ = aboutLabel("STR_PUBLIC_KovaltTeam", gfx::Font::boldSystemFont(26));
    version_ = aboutLabel("STR_About_Version", gfx::Font::boldSystemFont(15));
    version_->setTextColor(gfx::Color::white(1));
    version_->setBackgroundColor(gfx::Color::fromHex(0x329BF7));
    version_->layer().setCornerRadius(5);
    // Needed for the rounded corners to cut the label's blue background.
    version_->setClipsToBounds(true);
    line_ = std::make_shared<ui::View>();
    line_->setBackgroundColor(gfx::Color::blackColor());
    service_ = aboutLabel("STR_About_ServiceTel", gfx::Font::boldSystemFont(21));
    subtitle_ = aboutLabel("STR_About_SubTitle", gfx::Font::systemFont(15));
    // Pieces are added only after all six exist, since layoutPage checks logo_ alone and then uses
    // every one.
    for (const auto& piece : std::initializer_list<std::shared_ptr<ui::View>>{logo_, name_, version_, line_, service_,
                                                                             subtitle_}) {
        view()->addSubview(piece);
    }
    layoutPage();
}

void ZKAboutViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (const auto navigation = navigationController()) navigation->navigationBar()->setTranslucent(false);
}

void ZKAboutViewController::layoutPage()
{
    // Layout passes can come before viewDidLoad has made the pieces.
    if (!logo_) return;
    const gfx::Rect page = view()->bounds();
    const gfx::Size logoSize = logo_->image().size();
    // Rounded down to a whole point: a logo 101 wide on a page of 420 starts at 159, not 159.5.
    // The name and version share this left edge and width.
    const double x = std::floor((page.width() - logoSize.width) / 2);
    logo_->setFrame({x, 30, logoSize.width, logoSize.height});
    const gfx::Rect logo = logo_->frame();
    name_->setFrame({x, logo.maxY() + 10, logoSize.width, name_->font().lineHeight()});
    version_->setFrame({x, name_->frame().maxY() + 10, logoSize.width, version_->font().lineHeight() + 10});
    line_->setFrame({20, version_->frame().maxY() + 10, page.width() - 40, 1});
    service_->setFrame({0, line_->frame().maxY() + 50, page.width(), service_->font().lineHeight()});
    const double subtitleHeight = subtitle_->font().lineHeight();
    // Measured up from the bottom, unlike the pieces above: on a page 436 high with a line height
    // of 18 it starts at 408 and ends 10 short of the edge.
    subtitle_->setFrame({0, page.height() - 10 - subtitleHeight, page.width(), subtitleHeight});
}
