/*
 * Builds the login form in code, prefills it from the login history and turns the fields into a
 * record that the login flow takes over. Form and spinner are two pages side by side on one
 * sliding view, and the horizontal offset of that view is the only record of which page shows.
 * viewWillAppear reads the history that login() and textFieldDidEndEditing() use later, and sets
 * the field delegates and keyboard observers. login() checks the network, then tries the untouched
 * saved credentials, then validates and hashes typed ones; both routes end in handOver(). Later,
 * resetUI() or a prompt brings the form back.
 */
#include "app/Controllers/LoginViewController.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace {

// This client runs the system-8 layout: full-screen content starts below the 20-point status bar.
constexpr double kPanelY = 185;
constexpr double kPanelKeyboardY = 20;
// One number serves as the width of the visible clip, the distance the pages slide and the offset
// isSpinnerPageShowing() tests for, so the three have to change together.
constexpr double kPageWidth = 300;
// The shortest password the screen hands over, and the length of the saved hash's prefix that
// stands for the saved password: characters as the platform counts a string's length (UTF-16
// units), so that three Chinese characters are three, not nine.
constexpr std::size_t kPasswordCharacters = 8;

// Dividing by 255.0 rather than 255 keeps the fraction: 22 becomes about 0.086, where integer
// division would give 0.
gfx::Color rgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// Strips spaces and tabs at both ends and leaves inner ones alone; line breaks are not stripped.
// For "  bob " first is 2 and last is 4, so substr(2, 3) gives "bob". Text that is empty or all
// blanks returns "" early, before npos could enter the length arithmetic.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Refuses the touches on the login button, the picture and the text fields, so that a tap there
// is not also taken for a tap on the background (which hides the keyboard the field just asked
// for, and, recognized first, would make the picture's double tap fail).
class ButtonTouchFilter : public ui::GestureRecognizerDelegate {
public:
    ButtonTouchFilter(std::weak_ptr<ui::View> button, std::weak_ptr<ui::View> picture)
        : button_(std::move(button)), picture_(std::move(picture))
    {
    }
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override
    {
        const auto view = touch.view();
        // The test is on the exact view touched, so the plain areas of the panel and the boxes
        // around the fields still count as background.
        return view != button_.lock() && view != picture_.lock() && !std::dynamic_pointer_cast<ui::TextField>(view);
    }

private:
    // Weak references, so the filter does not keep the button or the picture alive.
    std::weak_ptr<ui::View> button_;
    std::weak_ptr<ui::View> picture_;
};

}  // namespace

LoginViewController::LoginViewController() = default;

// The keyboard handlers capture a raw `this`. viewWillDisappear normally removes them, and
// removing them here as well covers a controller destroyed without that call.
LoginViewController::~LoginViewController() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

// Looks for <jid>.jpeg in the user's photo folder, then <jid>.jpg, and falls back to the default
// portrait when neither yields an image. Callers can therefore pass an empty JID and still get a
// picture to show.
gfx::Image LoginViewController::pictureForJID(const std::string& jid)
{
    // The JID names files: one that could leave the photo folder gets the default picture.
    if (jid.empty() || !ns::FileManager::isSafePathComponent(jid + ".jpeg")) return skinImage("portrait_default");
    const auto folder = KSUserPhotoDirectory(jid);
    std::filesystem::path path = folder / (jid + ".jpeg");
    std::error_code ec;
    // The error_code overload reports a missing folder or file as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) path = folder / (jid + ".jpg");
    gfx::Image image = gfx::Image::fromFile(path);
    return image ? image : skinImage("portrait_default");
}

// Builds the whole view tree with fixed frames for a 1024 by 768 landscape screen. The panel is
// centred across it: 332 + 360 / 2 = 512. Positions below are relative to the parent view, so the
// button and the prompt move along when the keyboard handlers move the panel.
void LoginViewController::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
    view->setBackgroundColor(gfx::Color::white(71 / 255.0));
    setView(view);

    backgroundView_ = std::make_shared<ui::View>(gfx::Rect{332, kPanelY, 360, 400});
    backgroundView_->setBackgroundColor(gfx::Color::white(56 / 255.0));
    backgroundView_->layer().setCornerRadius(12);
    // Clipping does more than round the corners: it also hides the prompt bar, which rests just
    // above the panel's top edge.
    backgroundView_->setClipsToBounds(true);
    view->addSubview(backgroundView_);

    portraitView_ = std::make_shared<ui::ImageView>(gfx::Rect{140, 45, 80, 80});
    portraitView_->layer().setCornerRadius(40);
    portraitView_->setClipsToBounds(true);
    portraitView_->setImage(skinImage("portrait_default"));
    portraitView_->setUserInteractionEnabled(true);
    backgroundView_->addSubview(portraitView_);
    auto doubleTapRecognizer = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { doubleTap(); });
    doubleTapRecognizer->setNumberOfTapsRequired(2);
    portraitView_->addGestureRecognizer(doubleTapRecognizer);

    // The clip is one page wide and the sliding view inside it two. The form occupies x 0 to 300
    // and the spinner page 300 to 600, so moving the sliding view by -300 swaps one for the other.
    auto clip = std::make_shared<ui::View>(gfx::Rect{30, 150, kPageWidth, 150});
    clip->setClipsToBounds(true);
    backgroundView_->addSubview(clip);
    slideBGView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 2 * kPageWidth, 150});
    clip->addSubview(slideBGView_);

    loginButton_ = std::make_shared<ui::Button>(gfx::Rect{30, 315, 300, 40});
    loginButton_->setBackgroundColor(rgb(22, 119, 232));
    // Darker while a finger holds it; the rounded corners clip the pressed colour too.
    UIButtonHelpers::setBackgroundColorforState(*loginButton_, rgb(32, 109, 202), ui::ControlStateHighlighted);
    loginButton_->layer().setCornerRadius(8);
    loginButton_->setClipsToBounds(true);
    loginButton_->setTitle(stringWithKey("STR_Login_Login_Btn_Title"), ui::ControlStateNormal);
    loginButton_->setTitleColor(gfx::Color::fromHex(0xb7d3e3), ui::ControlStateNormal);
    loginButton_->setTitleColor(gfx::Color::lightGrayColor(), ui::ControlStateHighlighted);
    loginButton_->addTarget(this, "login:", ui::ControlEventTouchUpInside, [this](ui::Control&, const ui::Event*) { login(); });
    backgroundView_->addSubview(loginButton_);

    // Builds one white input row and hands the label and field back through the reference
    // parameters, which are the controller's members. The label takes x 0 to 50 and the field 55
    // to 300, filling the page width.
    const auto makeBox = [&](double y, const std::string& caption, std::shared_ptr<ui::Label>& label,
                             std::shared_ptr<ui::TextField>& field) {
        auto box = std::make_shared<ui::View>(gfx::Rect{0, y, kPageWidth, 40});
        box->setBackgroundColor(gfx::Color::white(1));
        box->layer().setCornerRadius(8);
        slideBGView_->addSubview(box);
        label = std::make_shared<ui::Label>(gfx::Rect{0, 0, 50, 40});
        label->setText(stringWithKey(caption));
        label->setFont(gfx::Font::boldSystemFont(18));
        label->setTextColor(rgb(63, 122, 254));
        label->setTextAlignment(gfx::TextAlignment::Right);
        box->addSubview(label);
        field = std::make_shared<ui::TextField>(gfx::Rect{55, 0, 245, 40});
        field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
        field->setClearButtonMode(ui::TextFieldViewMode::Never);
        box->addSubview(field);
    };
    makeBox(15, "STR_Login_Account", accountLabel_, accountTextField_);
    accountTextField_->setFont(gfx::Font::boldSystemFont(18));
    accountTextField_->setKeyboardType(ui::KeyboardType::EmailAddress);
    accountTextField_->setReturnKeyType(ui::ReturnKeyType::Next);
    makeBox(90, "STR_Login_Password", passwordLabel_, passwordTextField_);
    passwordTextField_->setSecureTextEntry(true);
    passwordTextField_->setFont(gfx::Font::systemFont(18));
    passwordTextField_->setAdjustsFontSizeToFitWidth(true);
    passwordTextField_->setReturnKeyType(ui::ReturnKeyType::Join);
    // Keeps the return key disabled while the field is empty, so the keyboard cannot submit an
    // empty password.
    passwordTextField_->setEnablesReturnKeyAutomatically(true);

    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // 450 is the middle of the second page (300 + 300 / 2); the label below it, 390 to 510, is
    // centred on the same line.
    spinner_->setCenter({450, 50});
    spinner_->startAnimating();
    slideBGView_->addSubview(spinner_);
    auto loging = std::make_shared<ui::Label>(gfx::Rect{390, 90, 120, 30});
    loging->setText(stringWithKey("STR_Login_Loging"));
    loging->setFont(gfx::Font::boldSystemFont(18));
    loging->setTextColor(gfx::Color::white(1));
    loging->setTextAlignment(gfx::TextAlignment::Center);
    slideBGView_->addSubview(loging);

    // Rests 30 points above the panel, exactly its own height, so it is clipped away until
    // showPromptViewWithString() moves it down by 30.
    promptView_ = std::make_shared<ui::View>(gfx::Rect{0, -30, 360, 30});
    promptView_->setBackgroundColor(gfx::Color::white(5 / 255.0));
    backgroundView_->addSubview(promptView_);
    promptImageView_ = std::make_shared<ui::ImageView>(gfx::Rect{0, 2.5, 25, 25});
    promptImageView_->setImage(skinImage("notReachable"));
    promptView_->addSubview(promptImageView_);
    promptLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 5, 300, 20});
    promptLabel_->setFont(gfx::Font::boldSystemFont(14));
    promptLabel_->setTextColor(gfx::Color::white(1));
    promptLabel_->setText(stringWithKey("STR_Network_NotReachable"));
    promptView_->addSubview(promptLabel_);

    auto tap = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) {
        ui::Application::shared().sendActiontofromforEvent("resignFirstResponder", nullptr, nullptr, nullptr);
    });
    // The touch still reaches the view under the finger; the recognizer only adds the hiding of
    // the keyboard.
    tap->setCancelsTouchesInView(false);
    auto filter = std::make_shared<ButtonTouchFilter>(loginButton_, portraitView_);
    tap->setDelegate(filter);
    filter_ = filter;
    view->addGestureRecognizer(tap);
    // The fields were just created, so nothing has been typed into them yet.
    isEdited_ = false;
}

void LoginViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    view();  // the parts exist from here on
    // shared_from_this() needs the controller to be owned by a shared_ptr already, so this cannot
    // move into the constructor.
    const auto weak = std::weak_ptr<LoginViewController>(std::static_pointer_cast<LoginViewController>(shared_from_this()));
    accountTextField_->setDelegate(weak);
    passwordTextField_->setDelegate(weak);
    // Read again at each appearance. The front record is the one offered for login, and login()
    // compares the fields with this same copy.
    historyLoginArr_ = sharedMGTService().logininfos();
    auto& center = ns::NotificationCenter::defaultCenter();
    // Without usable userInfo the duration stays 0.25 and the rectangle stays empty. A height of 0
    // then makes keyboardWillShow() take its "no keyboard" path instead of raising the panel.
    center.addObserver(this, [this](const ns::Notification& n) {
        double duration = 0.25;
        gfx::Rect end;
        if (n.userInfo.isDictionary()) {
            if (const ns::Value* v = n.userInfo.dictionary().find(ui::Keyboard::kAnimationDurationUserInfoKey)) duration = v->doubleValue();
            if (const ns::Value* v = n.userInfo.dictionary().find(ui::Keyboard::kFrameEndUserInfoKey)) {
                end = ui::Keyboard::rectFromValue(*v).value_or(gfx::Rect{});
            }
        }
        keyboardWillShow(duration, end.size.width, end.size.height);
    }, ui::Keyboard::kWillShowNotification);
    center.addObserver(this, [this](const ns::Notification& n) {
        double duration = 0.25;
        if (n.userInfo.isDictionary()) {
            if (const ns::Value* v = n.userInfo.dictionary().find(ui::Keyboard::kAnimationDurationUserInfoKey)) duration = v->doubleValue();
        }
        keyboardWillHide(duration);
    }, ui::Keyboard::kWillHideNotification);
    if (historyLoginArr_.empty()) return;
    const auto& r = historyLoginArr_.front();
    if (r->loginName()) accountTextField_->setText(*r->loginName());
    const std::string password = r->password().value_or("");
    // Only the first eight units of the saved hash go into the field. A shorter saved value is not
    // shown, and login() makes the same length test, so such a record never takes the saved route.
    if (ns::utf16Length(password) >= kPasswordCharacters) passwordTextField_->setText(ns::utf16Truncate(password, kPasswordCharacters));
    setPicture(pictureForJID(r->jid().value_or("")));
}

void LoginViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void LoginViewController::setPicture(const gfx::Image& image) { portraitView_->setImage(image); }

// Approves each edit, but uses the question to keep the rest of the form consistent. Any edit of
// the password marks it as typed; any edit of the account drops the password and the picture,
// since both belonged to the previous account.
bool LoginViewController::textFieldshouldChangeCharactersInRangereplacementString(ui::TextField& field, ns::Range range,
                                                                                  const std::string& text)
{
    // Deleting one character has range length 1 and empty text, so it counts as a change; an empty
    // range with empty text alters nothing and must not mark the password as edited.
    const bool change = range.length > 0 || !text.empty();
    if (!change) return true;
    if (&field == passwordTextField_.get()) isEdited_ = true;
    if (&field == accountTextField_.get()) {
        ui::View::animate(0.25, [this] {
            passwordTextField_->setText("");
            setPicture(skinImage("portrait_default"));
        });
    }
    return true;
}

// Shows the portrait of the account just entered. The service's account records take precedence,
// and the login history is consulted only when there are none. A name that matches nothing leaves
// the current picture in place.
void LoginViewController::textFieldDidEndEditing(ui::TextField& field)
{
    if (&field != accountTextField_.get()) return;
    const std::string name = trimmed(accountTextField_->text());
    // A failed query becomes an empty list, which leads to the history search below.
    const auto records = KovaltService::sharedKovaltService().accountRecords(0).value_or(KSLoginInfoList{});
    if (!records.empty()) {
        for (const auto& r : records) {
            if (r && r->LoginName() == name) setPicture(pictureForJID(r->JID()));
        }
        return;
    }
    for (const auto& r : historyLoginArr_) {
        if (r->loginName() != name) continue;
        const std::string jid = r->jid().value_or("");
        if (jid.empty()) return;
        const gfx::Image image = pictureForJID(jid);
        if (image) setPicture(image);
        return;
    }
}

bool LoginViewController::textFieldShouldReturn(ui::TextField& field)
{
    if (&field == passwordTextField_.get()) {
        ui::Application::shared().sendActiontofromforEvent("resignFirstResponder", nullptr, nullptr, nullptr);
        login();
        return true;
    }
    // Return in the account field only moves on to the password; the login starts from the
    // password field or the button.
    if (&field == accountTextField_.get()) passwordTextField_->becomeFirstResponder();
    return false;
}

// Exact comparison of doubles works here because the offset is set from the same constant and 300
// has an exact binary form. Before loadView() has run there is no sliding view, and the answer is
// false.
bool LoginViewController::isSpinnerPageShowing() const
{
    return slideBGView_ && slideBGView_->transform().tx == -kPageWidth;
}

// Toggles between the pages, so a second call undoes the first. The title is a string key and is
// used only on the way back to the form; on the way to the spinner the button is merely hidden.
void LoginViewController::switchPage(const std::string& title)
{
    if (isSpinnerPageShowing()) {
        ui::View::animate(0.25, [this, title] {
            slideBGView_->setTransform(gfx::AffineTransform::identity());
            loginButton_->setHidden(false);
            loginButton_->setTitle(stringWithKey(title), ui::ControlStateNormal);
        });
    } else {
        ui::View::animate(0.25, [this] {
            slideBGView_->setTransform(gfx::AffineTransform::makeTranslation(-kPageWidth, 0));
            loginButton_->setHidden(true);
        });
    }
}

// Order matters: the network check comes first, and the spinner page appears only after the input
// passes, so a refused input leaves the form in view with a prompt above it.
void LoginViewController::login()
{
    ui::Application::shared().sendActiontofromforEvent("resignFirstResponder", nullptr, nullptr, nullptr);
    if (KovaltService::sharedKovaltService().networkStatus() == 0) {
        showPromptViewWithString(stringWithKey("STR_PUBLIC_NetDisabled"));
        return;
    }
    GlobalCore& core = GlobalCore::sharedInstance();
    if (!historyLoginArr_.empty()) {
        const auto& r = historyLoginArr_.front();
        r->setautoLogin(1);
        const std::string password = r->password().value_or("");
        // The field holds just a prefix of the saved hash, so it must not be hashed as if it were
        // a password. If the saved hash starts with "abcdef0123", the field shows "abcdef01"; with
        // the same account and no edit, the complete saved record is handed over instead.
        if (r->loginName() && accountTextField_->text() == *r->loginName() && !isEdited_ &&
            ns::utf16Length(password) >= kPasswordCharacters &&
            passwordTextField_->text() == ns::utf16Truncate(password, kPasswordCharacters)) {
            switchPage("STR_Login_Login");
            handOver(r);
            return;
        }
    }
    const std::string account = trimmed(accountTextField_->text());
    // The trimmed name goes back into the field so that the user sees the name actually used. The
    // password is taken as typed, blanks included.
    accountTextField_->setText(account);
    const std::string password = passwordTextField_->text();
    if (account.empty()) {
        showPromptViewWithString(stringWithKey("STR_PUBLIC_AccountShouldNotNil"));
        return;
    }
    if (password.empty()) {
        showPromptViewWithString(stringWithKey("STR_PUBLIC_PasswdShouldNotNil"));
        return;
    }
    // Seven units are refused and eight accepted.
    if (ns::utf16Length(password) < kPasswordCharacters) {
        showPromptViewWithString(stringWithKey("STR_Login_PassWDError1"));
        return;
    }
    switchPage("STR_Login_Login_Btn_Title");
    auto record = std::make_shared<KMOMgtPubUser>();
    record->setloginName(account);
    // The record carries the hash, not the typed text.
    record->setpassword(KArith::ComputeSHA(password));
    record->setautoLogin(1);
    // Assumes a first login and withdraws that if the service already has a record for this
    // account. The flag is settled before handOver() starts the login.
    core.setFirstLogin(true);
    for (const auto& r : KovaltService::sharedKovaltService().accountRecords(0).value_or(KSLoginInfoList{})) {
        if (r && r->LoginName() == account) core.setFirstLogin(false);
    }
    handOver(record);
}

// An installed handler takes the place of the application delegate, so the record goes to one of
// them, not both.
void LoginViewController::handOver(const std::shared_ptr<KMOMgtPubUser>& record)
{
    if (loginHandler_) {
        loginHandler_(record);
    } else if (const auto app = ZKAppDelegate::sharedInstance()) {
        app->startLoginWithInfowithGracefulLoginMode(record, false);
    }
}

// Slides the bar in over 0.25 seconds, brings back the form if the spinner page was showing, and
// slides the bar out one second after that first animation ends.
void LoginViewController::showPromptViewWithString(const std::string& text)
{
    const double width = gfx::Text::sizeOf(text, promptLabel_->font()).width;
    promptLabel_->setText(text);
    promptLabel_->setFrame({195 - width / 2, 5, width, 20});
    // Centres icon and text together on the 360-point panel. For a text 100 wide the label spans
    // 145 to 245 and the 25-point icon, centred at 127.5, spans 115 to 140; the pair runs from 115
    // to 245, whose middle is 180.
    promptImageView_->setCenter({192.5 - (width + 30) / 2, 15});
    const auto weak = std::weak_ptr<LoginViewController>(std::static_pointer_cast<LoginViewController>(shared_from_this()));
    ui::View::animate(0.25, [this] { promptView_->setTransform(gfx::AffineTransform::makeTranslation(0, 30)); },
                      [weak](bool) {
                          // The controller may be gone by the time the animation ends, so the
                          // callback holds it weakly and does nothing then.
                          const auto self = weak.lock();
                          if (!self) return;
                          if (self->isSpinnerPageShowing()) {
                              ui::View::animate(0.25, [self] {
                                  self->slideBGView_->setTransform(gfx::AffineTransform::identity());
                              }, [self](bool) {
                                  ui::View::animate(0.25, [self] { self->loginButton_->setHidden(false); });
                              });
                          }
                          // The delayed block captures the weak pointer again, so waiting out the
                          // second does not keep the controller alive.
                          dispatch::after(1.0, dispatch::mainQueue(), [weak] {
                              if (const auto s = weak.lock()) {
                                  ui::View::animate(0.25, [s] {
                                      s->promptView_->setTransform(gfx::AffineTransform::identity());
                                  });
                              }
                          });
                      });
}

// Does nothing while the form is showing, so it can be called without knowing which page is up.
// Unlike switchPage(), it never moves to the spinner and leaves the button's title as it is.
void LoginViewController::resetUI()
{
    if (!isSpinnerPageShowing()) return;
    ui::View::animate(0.25, [this] {
        slideBGView_->setTransform(gfx::AffineTransform::identity());
        loginButton_->setHidden(false);
    });
}

void LoginViewController::doubleTap()
{
    // The server-address form: the application delegate presents it on this notification.
    ns::NotificationCenter::defaultCenter().postNotificationName("kPresentServerAddressSettings");
}

// The form moves up to stay above the tablet's keyboard. A keyboard that takes no room (a
// hardware keyboard on the desktop: a band of no height at the bottom edge) leaves it at rest.
void LoginViewController::keyboardWillShow(double duration, double width, double height)
{
    if (height <= 0) {
        keyboardWillHide(duration);
        return;
    }
    // At a width of 1024 the button moves up only for keyboards taller than 390 points. With the
    // panel at 20, a button at 315 ends at 20 + 315 + 40 = 375; a keyboard 398 high starts at 768
    // - 398 = 370 and would cover its edge, while at 300 it ends at 360. For other widths the
    // choice depends on width alone: above 400 raises it.
    const bool raise = (width != 1024 && width > 400) || (width == 1024 && height > 390);
    ui::View::animate(duration, [this, raise] {
        gfx::Rect panel = backgroundView_->frame();
        panel.origin.y = kPanelKeyboardY;
        backgroundView_->setFrame(panel);
        gfx::Rect button = loginButton_->frame();
        button.origin.y = raise ? 300 : 315;
        loginButton_->setFrame(button);
    });
}

// Sets the resting positions outright instead of undoing an offset, so repeated calls, or a call
// without a preceding show, do no harm. 315 must match the button's y in loadView().
void LoginViewController::keyboardWillHide(double duration)
{
    ui::View::animate(duration, [this] {
        gfx::Rect panel = backgroundView_->frame();
        panel.origin.y = kPanelY;
        backgroundView_->setFrame(panel);
        gfx::Rect button = loginButton_->frame();
        button.origin.y = 315;
        loginButton_->setFrame(button);
    });
}
