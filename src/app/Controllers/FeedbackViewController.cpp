/*
 * Builds a page with a free-text box and a send button, and turns one press into one request. The
 * press goes through commitFeedback, which checks the network and the text, then
 * commitFeedbackContent, which attaches a device record and hands both to the management service.
 * The answer comes back through a callback that moves to the main queue before it touches the
 * interface. Progress, success and failure share the application's global HUD, so each state
 * replaces the one before it. Callbacks hold the page weakly, and the page must already be owned
 * by a shared_ptr when its view loads or a send starts.
 */
#include "app/Controllers/FeedbackViewController.h"

#include <algorithm>
#include <cmath>

#include "KMOObject/KMOBase.h"
#include "KMOObject/KMOPubDevice.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/net/Carrier.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace {

// The carriers a Chinese SIM's mobile network code names.
struct FeedbackCarrierCode {
    // Compared as text with the SIM's code, so the leading zero counts: "01" matches, "1" would
    // not.
    const char* networkCode;
    // A string key, not display text; deviceInfo looks it up with stringWithKey.
    const char* key;
};
constexpr FeedbackCarrierCode kFeedbackCarriers[] = {
    {"00", "STR_NetworkCarrier_Mobile"},  {"02", "STR_NetworkCarrier_Mobile"},  {"07", "STR_NetworkCarrier_Mobile"},
    {"01", "STR_NetworkCarrier_Unicom"},  {"06", "STR_NetworkCarrier_Unicom"},  {"03", "STR_NetworkCarrier_Telecom"},
    {"05", "STR_NetworkCarrier_Telecom"}, {"20", "STR_NetworkCarrier_Tietong"},
};

// `text` without its leading and trailing blanks and tabs.
std::string feedbackTrimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // Without this return, a text of blanks and tabs would give substr a start of npos, which
    // throws std::out_of_range.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    // Both positions are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, so two
    // characters are kept.
    return text.substr(first, last - first + 1);
}

// An empty text counts as blank too, because all_of is true for an empty range; commitFeedback
// relies on this to stop an empty send.
bool feedbackOnlyBlanks(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; });
}

}  // namespace

FeedbackViewController::FeedbackViewController() = default;

FeedbackViewController::~FeedbackViewController()
{
    // The recognizer's target is registered with this page's raw pointer, so it is detached if a
    // view still has it. tap_ is null when the view was never loaded.
    if (tap_ && tap_->view()) tap_->view()->removeGestureRecognizer(tap_.get());
}

void FeedbackViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    navigationItem()->setTitle(stringWithKey("STR_Setting_Feedback"));
    view()->setBackgroundColor(gfx::Color::white(248 / 255.0));
    const auto self = std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    // The button and tap handlers capture this weak pointer. A shared one would make the page own
    // handlers that own the page, and it would never be destroyed.
    const std::weak_ptr<FeedbackViewController> weak = self;
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::backItemPopping(*this, stringWithKey("STR_Setting_Back")));
    navigationItem()->setRightBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "commitFeedback",
        [weak] {
            if (const auto page = weak.lock()) page->commitFeedback();
        },
        stringWithKey("STR_Suc_Send"), gfx::Image()));
    if (const auto navigation = navigationController()) navigation->navigationBar()->setTranslucent(false);

    tap_ = std::make_shared<ui::TapGestureRecognizer>();
    tap_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self));
    tap_->addTarget(this, [weak](ui::GestureRecognizer& recognizer) {
        const auto page = weak.lock();
        if (page && recognizer.state() == ui::GestureRecognizerState::Ended) page->tapGestureR();
    });
    view()->addGestureRecognizer(tap_);

    feedbackTextField_ = std::make_shared<ui::TextView>(gfx::Rect{15, 20, 390, 250});
    feedbackTextField_->setFont(gfx::Font::systemFont(16));
    feedbackTextField_->setTextColor(gfx::Color::blackColor());
    feedbackTextField_->setBackgroundColor(gfx::Color::white(1));
    feedbackTextField_->layer().setCornerRadius(5);
    feedbackTextField_->layer().setBorderWidth(1);
    feedbackTextField_->layer().setBorderColor(gfx::Color::white(204 / 255.0));
    feedbackTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    feedbackTextField_->setEnablesReturnKeyAutomatically(true);
    feedbackTextField_->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    view()->addSubview(feedbackTextField_);

    // The hint is a separate label laid over the text box and added after it. It takes no
    // interaction, so that a touch on the hint is not caught by the label.
    placeholderLabel_ = std::make_shared<ui::Label>(gfx::Rect{20, 20, 380, 50});
    placeholderLabel_->setFont(gfx::Font::systemFont(13.5));
    placeholderLabel_->setTextColor(gfx::Color::lightGrayColor());
    placeholderLabel_->setTextAlignment(gfx::TextAlignment::Left);
    placeholderLabel_->setNumberOfLines(2);
    placeholderLabel_->setLineBreakMode(gfx::LineBreakMode::CharacterWrap);
    placeholderLabel_->setBackgroundColor(gfx::Color::clearColor());
    placeholderLabel_->setUserInteractionEnabled(false);
    placeholderLabel_->setText(stringWithKey("STR_Feedback_Placeholder"));
    view()->addSubview(placeholderLabel_);
}

bool FeedbackViewController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch)
{
    const auto view = touch.view();
    // Touches in the text box or its subviews are refused, so tapping there to place the cursor
    // does not close the keyboard. A touch without a view is accepted.
    return !(view && feedbackTextField_ && view->isDescendantOfView(feedbackTextField_.get()));
}

void FeedbackViewController::tapGestureR()
{
    if (feedbackTextField_) (void)feedbackTextField_->resignFirstResponder();
}

void FeedbackViewController::fadePlaceholder(double alpha)
{
    const auto label = placeholderLabel_;
    if (!label) return;
    // The block holds its own reference to the label, so the animation does not depend on the page
    // staying alive.
    ui::View::animate(0.25, [label, alpha] { label->setAlpha(alpha); });
}

// The hint goes when editing starts, not at the first character typed.
void FeedbackViewController::textViewDidBeginEditing(ui::TextView&) { fadePlaceholder(0); }

void FeedbackViewController::textViewDidEndEditing(ui::TextView& textView)
{
    // Only a truly empty text brings the hint back; a single space keeps it hidden, since it would
    // otherwise be drawn over the user's input.
    if (textView.text().empty()) fadePlaceholder(1);
}

std::optional<std::string> FeedbackViewController::carrierKey(const net::CarrierInfo& carrier)
{
    std::string country = carrier.isoCountryCode;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(country.begin(), country.end(), country.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The country and its code must both match before the network code is looked at, since network
    // codes are only unique within a country. For example "CN", "460", "01" gives
    // STR_NetworkCarrier_Unicom.
    if (country != "cn" || carrier.mobileCountryCode != "460") return std::nullopt;
    for (const FeedbackCarrierCode& code : kFeedbackCarriers) {
        if (carrier.mobileNetworkCode == code.networkCode) return std::string(code.key);
    }
    return std::nullopt;
}

std::shared_ptr<KMOPubDeviceInfo> FeedbackViewController::deviceInfo()
{
    auto device = std::make_shared<KMOPubDeviceInfo>();
    const ui::Device& current = ui::Device::currentDevice();
    device->setmodel(current.model());
    device->setmanufacturers(std::string("Apple"));
    device->setosVersion(current.systemVersion());
    // Any status other than 1 or 2 leaves the network type unset.
    switch (KovaltService::sharedKovaltService().networkStatus()) {
    case 2: device->setnetworkType(std::string("wifi")); break;
    case 1: device->setnetworkType(std::string("3G")); break;
    default: break;
    }
    const ui::Screen& screen = ui::Screen::mainScreen();
    const gfx::Rect bounds = screen.bounds();
    // Bounds are in points, and the scale turns them into pixels: a width of 1440 at scale 2 is
    // sent as 2880. lround avoids losing a pixel to truncation when the scale is fractional.
    device->setscreenWidth(static_cast<std::int32_t>(std::lround(bounds.width() * screen.scale())));
    device->setscreenHeight(static_cast<std::int32_t>(std::lround(bounds.height() * screen.scale())));
    if (const auto key = carrierKey(net::Carrier::current())) device->setnetworkCarrier(stringWithKey(*key));
    return device;
}

void FeedbackViewController::commitFeedback()
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate || !feedbackTextField_) return;
    // Checked before the text, so with no network even an empty text gets the network message.
    if (KovaltService::sharedKovaltService().networkStatus() == 0) {
        delegate->showHUDWithString(stringWithKey("STR_PUBLIC_NetDisabled"));
        return;
    }
    const std::string text = feedbackTextField_->text();
    if (feedbackOnlyBlanks(text)) {
        if (!delegate->window()) return;
        // This notice is a new HUD for each press, separate from the global one, so it is set to
        // remove itself from the window once hidden.
        auto hud = ui::ProgressHUD::showHUDAddedToanimated(*delegate->window(), true);
        hud->setMode(ui::ProgressHUDMode::Text);
        hud->setLabelText(stringWithKey("STR_ASSISTANT_NOTIFY"));
        hud->setMargin(10);
        // Above the keyboard while it is up.
        hud->setYOffset(feedbackTextField_->isFirstResponder() ? -140 : -50);
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hideafterDelay(true, 1.0);
        return;
    }
    (void)feedbackTextField_->resignFirstResponder();
    // Only the copy that is sent is trimmed; the text box keeps what the user typed, ready for
    // another try after a failure.
    commitFeedbackContent(feedbackTrimmed(text));
}

// Static, so that a failure can still be shown after the page itself is gone.
void FeedbackViewController::showFailed()
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate || !delegate->window()) return;
    auto hud = delegate->globalHUD();
    delegate->window()->bringSubviewToFront(hud.get());
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setLabelText(stringWithKey("STR_CommitFeedback_Failed"));
    // After a send, the progress HUD is normally still up and is changed in place; show is called
    // only when nothing is visible.
    if (!hud->isShowing()) hud->show(true);
    hud->hideafterDelay(true, 1.5);
}

// A reply is a success only when it was read (transport code 0) and the site's reply code is
// 0: a site that answered with an error code did not take the feedback, and closing the page
// then would lose the text.
void FeedbackViewController::commitFeedbackContent(const std::string& content)
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate || !delegate->window()) return;
    auto feedback = std::make_shared<KMOFeedback>();
    feedback->setcontent(content);
    feedback->setdevice(deviceInfo());

    auto hud = delegate->globalHUD();
    delegate->window()->bringSubviewToFront(hud.get());
    // No hide delay is set here, as the length of the request is unknown. The success text or
    // showFailed takes over this HUD and hides it after 1.5 s.
    hud->setMode(ui::ProgressHUDMode::Indeterminate);
    hud->setLabelText(stringWithKey("STR_PUBLIC_Committing"));
    if (!hud->isShowing()) hud->show(true);

    const std::weak_ptr<FeedbackViewController> weak =
        std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    // There are two ways to fail: the return value tells at once whether the request was queued,
    // while the block reports how a queued request ended.
    const auto refused = sharedMGTService().feedbackWithObjectwithAppVerusingBlock(
        feedback, std::string(kAppVersion), [weak](int code, const std::shared_ptr<MGTHttpRespose>& response) {
            // The order matters: the null test must come before response->code(). The result is
            // reduced to a bool here, so the reply need not be carried to the main queue.
            const bool failed = code != 0 || !response || response->code() != 0;
            dispatch::mainQueue().async([weak, failed] {
                if (failed) {
                    showFailed();
                    return;
                }
                const auto app = ZKAppDelegate::sharedInstance();
                if (app && app->window()) {
                    auto done = app->globalHUD();
                    app->window()->bringSubviewToFront(done.get());
                    done->setMode(ui::ProgressHUDMode::Text);
                    done->setLabelText(stringWithKey("STR_CommitFeedback_Successed"));
                    if (!done->isShowing()) done->show(true);
                    done->hideafterDelay(true, 1.5);
                }
                // Locked only now, so the success text above appears even if the page has gone
                // meanwhile. Without a page in a navigation controller there is nothing to
                // dismiss.
                const auto page = weak.lock();
                if (page && page->navigationController()) {
                    page->navigationController()->dismissViewControllerAnimatedcompletion(true);
                }
            });
        });
    // Replaces the progress HUD raised above, which would otherwise keep spinning for a request
    // that was not queued.
    if (refused != MGTService::kQueued) showFailed();
}
