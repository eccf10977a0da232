/*
 * Runs the form on which a broadcast is written or edited: receivers, subject, body with an
 * emoticon keyboard, and a tick that asks for a reply. Loading the view registers observers,
 * builds the controls from the given message and makes the command that later produces the message
 * to send. Edits pass through the text delegates, which hold the body to its limit and rebuild the
 * send button, while keyboard notices move the body area and the sheet. Each way out ends in one
 * teardown that runs once and undoes what loading changed in the rest of the application. Body
 * lengths and ranges count UTF-16 units.
 */
#include "app/Controllers/NewBrtViewController.h"

#include <algorithm>
#include <cmath>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/CSKeyboardPanel.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/ContactGridCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Animator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace {

// The body area for each keyboard state, in NewBrtKeyboardState's order.
constexpr NewBrtKeyboardLayout kNewBrtKeyboardLayouts[] = {
    // tall keyboard
    {{30, 105, 600, 160}, {30, 105, 600, 125}, {585, 233, 28, 28}, {40, 242, 100, 18}, {560, 270, 85, 20},
     {540, 270, 20, 20}},
    // short keyboard
    {{30, 105, 600, 210}, {30, 105, 600, 170}, {585, 280, 28, 28}, {40, 285, 100, 18}, {560, 320, 85, 20},
     {540, 320, 20, 20}},
    // no keyboard
    {{30, 122, 600, 262}, {30, 122, 600, 220}, {588, 350, 28, 28}, {42, 350, 100, 16}, {560, 410, 85, 20},
     {540, 410, 20, 20}},
};

constexpr double kNewBrtEditAnimation = 0.25;

// The text colours of the screen.
gfx::Color newBrtGrey(int value) { return gfx::Color::white(value / 255.0); }

std::shared_ptr<ui::Label> newBrtLabel(const gfx::Rect& frame, double fontSize, gfx::Color color, gfx::TextAlignment align)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(gfx::Font::systemFont(fontSize));
    label->setTextColor(color);
    label->setTextAlignment(align);
    label->setBackgroundColor(gfx::Color::clearColor());
    return label;
}

// Undoes the escapes a body with emoticons got on its way out ("\\" and "\/" for "\" and
// "/"), so that a broadcast edited again is sent with the text the user typed.
std::string newBrtUnescapedSlashes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first backslash of a pair is skipped and the character after it is copied at once,
        // so it cannot start a pair of its own: two backslashes and a slash become one backslash
        // and a slash. A backslash before another character, or at the very end, stays as it is.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '/')) ++i;
        out += text[i];
    }
    return out;
}

// In UTF-16 a character beyond U+FFFF takes two units, a high surrogate followed by a low one. The
// cutting and deleting code uses these two tests to avoid leaving half of such a pair behind.
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

const NewBrtKeyboardLayout& newBrtKeyboardLayout(NewBrtKeyboardState state)
{
    // The state's numeric value is the row index and is not checked, so a new state needs its row
    // at the same position in the table.
    return kNewBrtKeyboardLayouts[static_cast<int>(state)];
}

NewBrtKeyboardState newBrtKeyboardStateForFrame(const gfx::Rect& keyboardEnd)
{
    const double w = keyboardEnd.width(), h = keyboardEnd.height();
    // A keyboard 1024 points wide is tall only above 390 points, so 1024 by 352 is short and 1024
    // by 400 is tall. With another width the height plays no part: anything wider than 400 is
    // tall. An empty rectangle, used when the notice carries no frame, comes out as short.
    const bool tall = (w != 1024 && w > 400) || (w == 1024 && h > 390);
    return tall ? NewBrtKeyboardState::Tall : NewBrtKeyboardState::Short;
}

// Shortens text to at most `limit` units by removing what stands just before the caret, where the
// newest input is, and only then from the end. With 10 units, limit 8 and caret 5, units 3 and 4
// go and the caret lands on 3. With the caret on 1, unit 0 goes first, then the last unit, and the
// caret is 0.
NewBrtCut newBrtCutToLimit(std::u16string text, std::size_t caret, std::size_t limit)
{
    caret = std::min(caret, text.size());
    // A caret between the two halves of a pair moves behind the pair, so the erased stretch ends
    // on a character boundary. This also applies to text that is within the limit and returned
    // unchanged.
    if (caret > 0 && caret < text.size() && isLowSurrogate(text[caret]) && isHighSurrogate(text[caret - 1])) ++caret;
    if (text.size() <= limit) return {std::move(text), caret};
    // The early return above guarantees that the text is longer than the limit, so this unsigned
    // subtraction cannot wrap.
    const std::size_t excess = text.size() - limit;
    // Before the caret, as far as text stands there; a pair cut in two goes whole.
    std::size_t from = caret - std::min(excess, caret);
    // Stepping back over the high half removes one unit more than the excess, so the result may
    // end up one unit under the limit.
    if (from > 0 && isLowSurrogate(text[from]) && isHighSurrogate(text[from - 1])) --from;
    text.erase(from, caret - from);
    caret = from;
    // The rest from the end, again never half a pair.
    if (text.size() > limit) {
        // Reached only when fewer units stood before the caret than had to go. Everything before
        // the caret has then been erased and the caret is already 0, so this second cut takes
        // nothing the caret depends on.
        std::size_t end = limit;
        if (end > 0 && isHighSurrogate(text[end - 1]) && end < text.size() && isLowSurrogate(text[end])) --end;
        text.erase(end);
        caret = std::min(caret, text.size());
    }
    return {std::move(text), caret};
}

// ---- Life ----------------------------------------------------------------------------------

NewBrtViewController::NewBrtViewController() = default;

NewBrtViewController::~NewBrtViewController()
{
    // Normally done when the composer was closed or taken down; here at the latest (the
    // navigation controller may be going too: it is not touched).
    goneNow(false);
    // The recognizer exists only once viewDidLoad has run, so a form destroyed before its view was
    // loaded has nothing to detach.
    if (tap_ && tap_->view()) tap_->view()->removeGestureRecognizer(tap_.get());
}

// Has to run before the view loads: subject, body, tick and command are filled from the message
// once, in viewDidLoad and buildViews, and nothing on screen is refreshed here. A null message
// gives an empty form with no receivers.
void NewBrtViewController::initWithBrtMsg(std::shared_ptr<CEIMBrtMsg> brtMsg)
{
    brtMsg_ = std::move(brtMsg);
    setUserInfo(brtMsg_ ? ns::Value(std::static_pointer_cast<ns::Object>(brtMsg_)) : ns::Value());
    contacts_.clear();
    if (brtMsg_) {
        // The composer fills only people; other kinds of receiver cannot be edited here.
        for (const auto& receiver : receiversList(*brtMsg_)) {
            if (auto contact = std::dynamic_pointer_cast<CEIMContact>(receiver)) contacts_.push_back(std::move(contact));
        }
    }
}

void NewBrtViewController::viewDidLoad()
{
    ZKUserInfoViewController::viewDidLoad();
    // The layout's points are below the navigation bar, not under it.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    const auto me = self();
    // The form needs to be the delegate to give the receivers list its back button. When it is not
    // yet inside a navigation controller, viewWillAppear makes up for this.
    if (const auto navigation = navigationController())
        navigation->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(me));
    // The emoticon grid reports the big panel's picks while the composer lives.
    GlobalCore::sharedInstance().setIsBigKeyboard(true);
    view()->setBackgroundColor(gfx::Color::white(1));
    // Registered before buildViews has made the controls, which is why the keyboard handlers test
    // for the body box before they touch a frame.
    addObservers();
    if (const auto app = ZKAppDelegate::sharedInstance()) {
        if (const auto& button = app->globalButton()) button->setHidden(true);
    }
    // The controls and the recognizer are owned by the screen and keep their handlers, so a strong
    // pointer in a handler would form a cycle and the screen would never be freed. Each handler
    // locks this weak one and does nothing once the screen has gone.
    const std::weak_ptr<NewBrtViewController> weak = me;
    tap_ = std::make_shared<ui::TapGestureRecognizer>();
    tap_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(me));
    tap_->addTarget(this, [weak](ui::GestureRecognizer& recognizer) {
        const auto screen = weak.lock();
        if (screen && recognizer.state() == ui::GestureRecognizerState::Ended) screen->tapGestureR();
    });
    view()->addGestureRecognizer(tap_);
    setTitle(stringWithKey("STR_NewBroadcast_Title"));
    navigationItem()->setTitle(title());
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "close",
        [weak] {
            if (const auto screen = weak.lock()) screen->close();
        },
        stringWithKey("STR_Login_Close"), gfx::Image()));
    buildViews();
    command_ = std::make_shared<BrtCommand>(std::static_pointer_cast<BrtCommandDelegate>(me));
    if (brtMsg_) {
        command_->setUserInfo(brtMsg_);
        // An edited message starts with its own reply setting, in step with the tick that
        // buildViews set from the same value; feedbackPressed changes both together afterwards.
        ncType_ = brtMsg_->NcType();
    }
    view()->bringSubviewToFront(contentTextView_.get());
}

void NewBrtViewController::viewWillAppear(bool animated)
{
    ZKUserInfoViewController::viewWillAppear(animated);
    // Made before it was put in its navigation controller: it becomes the delegate now.
    if (const auto navigation = navigationController(); navigation && !navigation->delegate())
        navigation->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self()));
    reloadRightBarButtonItem();
}

// When the contact picker or the receivers list is pushed over the form, the outermost controller
// is still presented, so the test below leaves everything in place and the form can be returned
// to.
void NewBrtViewController::viewDidDisappear(bool animated)
{
    ZKUserInfoViewController::viewDidDisappear(animated);
    // Taken down with its presentation: no controller above it is presented any more.
    if (!outermost().presentingViewController()) goneNow();
}

// Climbs the parents to the controller that was actually presented, normally the navigation
// controller around the form, since that one carries the presentation state and the sheet's
// container. Without a parent it is the form itself.
const ui::ViewController& NewBrtViewController::outermost() const
{
    const ui::ViewController* top = this;
    while (top->parentViewController()) top = top->parentViewController();
    return *top;
}

// The single teardown, reached from sending, closing, disappearing, the end of the presentation
// and the destructor. Several of these follow each other for one closing, so `gone_` lets only the
// first through. A form whose view never loaded changed nothing and has nothing to undo. With
// `live` false, the navigation controller and the text inputs are left alone.
void NewBrtViewController::goneNow(bool live)
{
    if (gone_ || !isViewLoaded()) return;
    gone_ = true;
    // The observers go before the inputs resign below; otherwise the keyboard's hide notice would
    // come back into keyboardWillHide and lay out a form that is being taken down.
    removeObservers();
    if (const auto app = ZKAppDelegate::sharedInstance()) {
        if (const auto& button = app->globalButton()) button->setHidden(false);
    }
    if (live) {
        if (const auto navigation = navigationController()) {
            // Clears the delegate only while it is still this form, so that a delegate set by
            // someone else in the meantime survives. The cast gives the address of the delegate
            // base, which is what the navigation controller holds.
            if (navigation->delegate().get() == static_cast<ui::NavigationControllerDelegate*>(this))
                navigation->setDelegate({});
        }
        if (contentTextView_ && contentTextView_->isFirstResponder()) (void)contentTextView_->resignFirstResponder();
        if (subjectTextField_ && subjectTextField_->isFirstResponder()) (void)subjectTextField_->resignFirstResponder();
    }
    // The mode is switched off before the notice is posted, so a receiver that reads it finds the
    // new value.
    GlobalCore::sharedInstance().setIsBigKeyboard(false);
    ns::NotificationCenter::defaultCenter().postNotificationName(kZKBigKeyboardDidDismiss);
}

void NewBrtViewController::addObservers()
{
    // The flag keeps the handlers from being registered twice, which would run each of them twice
    // per notice.
    if (observing_) return;
    observing_ = true;
    auto& centre = ns::NotificationCenter::defaultCenter();
    // These handlers hold a plain `this`, so they must be removed before the object ends. goneNow
    // does that, at the latest when the destructor calls it.
    centre.addObserver(this, [this](const ns::Notification& n) { keyboardWillShow(n); },
                       ui::Keyboard::kWillShowNotification);
    centre.addObserver(this, [this](const ns::Notification& n) { keyboardWillHide(n); },
                       ui::Keyboard::kWillHideNotification);
    centre.addObserver(this, [this](const ns::Notification& n) { emoticonDidPicked(n); },
                       kZKEmoticonBigMode.pickNotification);
    // With the contact picker or the receivers list on top, the sheet's appearance calls go to
    // that controller only: the end of the presentation is what says the composer went.
    centre.addObserver(this, [this](const ns::Notification& n) { handlePresentationEnded(n); },
                       ui::ViewController::kDismissalDidEndNotification);
}

void NewBrtViewController::handlePresentationEnded(const ns::Notification& notification)
{
    const ui::ViewController& top = outermost();
    // The notice is posted for other presentations as well; only one whose object is this form's
    // outermost controller, and which has really lost its presenter, ends the form.
    if (notification.object.get() == &top && !top.presentingViewController()) goneNow();
}

void NewBrtViewController::removeObservers()
{
    if (!observing_) return;
    observing_ = false;
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Views ---------------------------------------------------------------------------------

void NewBrtViewController::buildViews()
{
    // The receiver and subject rows have fixed frames written out here. The controls of the body
    // area take theirs from the layout for no keyboard, and applyKeyboardLayout moves them later,
    // so a change to their resting place belongs in the layout table.
    const auto me = self();
    const std::weak_ptr<NewBrtViewController> weak = me;
    const auto& v = view();
    const gfx::Color caption = gfx::Color::fromHex(0x000000);
    for (const auto& [frame, key] : {std::pair{gfx::Rect{0, 15, 95, 20}, "STR_NewBroadcast_receivers"},
                                     std::pair{gfx::Rect{0, 60, 95, 20}, "STR_NewBroadcast_subject1"}}) {
        auto label = newBrtLabel(frame, 18, caption, gfx::TextAlignment::Right);
        label->setText(stringWithKey(key));
        v->addSubview(label);
    }
    for (const gfx::Rect& frame : {gfx::Rect{100, 44, 525, 0.6}, gfx::Rect{100, 88, 525, 0.6}}) {
        auto rule = std::make_shared<ui::View>(frame);
        rule->setBackgroundColor(newBrtGrey(220));
        rule->setOpaque(true);
        v->addSubview(rule);
    }

    membersLabel_ = newBrtLabel({100, 15, 500, 20}, 17, gfx::Color::fromHex(0x4d4d4d), gfx::TextAlignment::Left);
    membersLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    v->addSubview(membersLabel_);
    caculateMembersLabel_ = newBrtLabel({550, 15, 50, 18}, 16, gfx::Color::fromHex(0xcacaca), gfx::TextAlignment::Right);
    v->addSubview(caculateMembersLabel_);
    // Both labels must exist by now, because refreshMembersLabel returns without doing anything
    // when either is missing.
    refreshMembersLabel();

    membersButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Has no title or image and lies over the names, so that a tap on them opens the receivers
    // list.
    membersButton_->setFrame({100, 0, 500, 40});
    membersButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(18));
    membersButton_->addTarget(this, "membersButtonClick:", ui::ControlEventTouchUpInside,
                              [weak](ui::Control&, const ui::Event*) {
                                  if (const auto screen = weak.lock()) screen->membersButtonClick();
                              });
    v->addSubview(membersButton_);

    subjectTextField_ = std::make_shared<ui::TextField>(gfx::Rect{105, 50, 520, 40});
    subjectTextField_->setTextColor(gfx::Color::fromHex(0x4d4d4d));
    subjectTextField_->setFont(gfx::Font::systemFont(17));
    subjectTextField_->setBackgroundColor(gfx::Color::clearColor());
    subjectTextField_->setEnablesReturnKeyAutomatically(true);
    subjectTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    subjectTextField_->setKeyboardType(ui::KeyboardType::Default);
    subjectTextField_->setReturnKeyType(ui::ReturnKeyType::Default);
    subjectTextField_->setTextAlignment(gfx::TextAlignment::Left);
    subjectTextField_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    subjectTextField_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    // Filled before the delegate is set, so that the initial text cannot call back into a form
    // whose other controls do not exist yet. The body below keeps the same order.
    if (brtMsg_) subjectTextField_->setText(brtMsg_->Subject());
    subjectTextField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(me));
    v->addSubview(subjectTextField_);

    addButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    addButton_->setFrame({610, 13, 22, 22});
    addButton_->setBackgroundImage(skinImage("new_brt_add_nor"), ui::ControlStateNormal);
    addButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(13));
    // The image is 22 points square, but the margins of 10, 20, 20 and 20 make it answer touches
    // over an area 62 wide and 52 high.
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*addButton_, 10, 20, 20, 20);
    addButton_->addTarget(this, "addButtonClick:", ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
        if (const auto screen = weak.lock()) screen->addButtonClick();
    });
    v->addSubview(addButton_);

    const NewBrtKeyboardLayout& rest = newBrtKeyboardLayout(NewBrtKeyboardState::Hidden);
    box_ = std::make_shared<ui::View>(rest.box);
    box_->setBackgroundColor(gfx::Color::clearColor());
    box_->layer().setCornerRadius(5);
    box_->layer().setBorderWidth(1);
    box_->layer().setBorderColor(newBrtGrey(230));
    v->addSubview(box_);

    contentTextView_ = std::make_shared<ui::TextView>(rest.contentTextView);
    contentTextView_->setTextColor(gfx::Color::blackColor());
    contentTextView_->setFont(gfx::Font::systemFont(16));
    contentTextView_->setBackgroundColor(gfx::Color::clearColor());
    contentTextView_->setEnablesReturnKeyAutomatically(true);
    contentTextView_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    contentTextView_->setKeyboardType(ui::KeyboardType::Default);
    contentTextView_->setReturnKeyType(ui::ReturnKeyType::Default);
    contentTextView_->setTextAlignment(gfx::TextAlignment::Left);
    if (brtMsg_ && !brtMsg_->Msg().empty()) {
        // Back to the typed form: the user's own broadcasts show emoticons as "[phrase]".
        const bool markup = brtMsg_->MsgSubType() != kMsgSubTypeSent;
        // The emoticon form is turned back into typed text first, then the HTML escapes are
        // undone, and the slash escapes come last.
        std::string typed = NSStringAdditions::unescapeHTML(translateWithFlag(brtMsg_->Msg(), markup));
        // Only bodies marked as containing emoticons got their slashes escaped. Running this on a
        // plain body would eat a backslash the user had really typed before a slash.
        if (brtMsg_->Face() == kFaceEmoticon) typed = newBrtUnescapedSlashes(typed);
        contentTextView_->setText(std::move(typed));
    }
    contentTextView_->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(me));
    v->addSubview(contentTextView_);

    caculateInputLabel_ = newBrtLabel(rest.caculateInputLabel, 14.5, gfx::Color::fromHex(0xC7C7CC), gfx::TextAlignment::Left);
    v->addSubview(caculateInputLabel_);
    // Needs the text view and the counter label, both made just above. It shows how much room an
    // edited message leaves and builds the first send button.
    refreshViewWithContent();

    emoticon_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    emoticon_->setFrame(rest.emoticon);
    emoticon_->setBackgroundImage(skinImage("chat_emotion_nor"), ui::ControlStateNormal);
    emoticon_->setBackgroundImage(skinImage("chat_emotion_pre"), ui::ControlStateHighlighted);
    emoticon_->setBackgroundImage(skinImage("chat_emotion_pre"), ui::ControlStateSelected);
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*emoticon_, 15, 20, 10, 20);
    emoticon_->addTarget(this, "emoticonButtonClick:", ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
        if (const auto screen = weak.lock()) screen->emoticonButtonClick();
    });
    v->addSubview(emoticon_);

    feedbackLabel_ = newBrtLabel(rest.feedbackLabel, 17, newBrtGrey(81), gfx::TextAlignment::Center);
    feedbackLabel_->setText(stringWithKey("STR_NewBroadcast_NeedResponse"));
    v->addSubview(feedbackLabel_);

    feedbackButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    feedbackButton_->setFrame(rest.feedbackButton);
    feedbackButton_->setBackgroundImage(skinImage("checkbox_nor"), ui::ControlStateNormal);
    feedbackButton_->setBackgroundImage(skinImage("checkbox_selected"), ui::ControlStateSelected);
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*feedbackButton_, 15, 20, 20, 20);
    feedbackButton_->addTarget(this, "feedbackPressed:", ui::ControlEventTouchUpInside,
                               [weak](ui::Control&, const ui::Event*) {
                                   if (const auto screen = weak.lock()) screen->feedbackPressed();
                               });
    feedbackButton_->setSelected(brtMsg_ && brtMsg_->NcType() == kNcTypeAsksReply);
    v->addSubview(feedbackButton_);
}

const std::shared_ptr<CSKeyboardPanel>& NewBrtViewController::keyboardPanel()
{
    // Each request puts the app in big-keyboard mode again (the panel's grid reads it).
    GlobalCore::sharedInstance().setIsBigKeyboard(true);
    // Made on the first request and kept, so switching between the two keyboards brings back the
    // same panel.
    if (!keyboardPanel_) keyboardPanel_ = CSKeyboardPanel::initWithFrame({0, 0, 1024, 352});
    return keyboardPanel_;
}

// ---- Receivers -----------------------------------------------------------------------------

void NewBrtViewController::setContacts(const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    // Passing the form's own list would otherwise lose it, since clearing `contacts_` would empty
    // the argument too.
    if (&contacts == &contacts_) return;
    contacts_.clear();
    for (const auto& c : contacts) {
        // Null entries are dropped here, and initWithBrtMsg adds none, so the rest of the code
        // uses the contacts without testing them.
        if (c) contacts_.push_back(c);
    }
    refreshMembersLabel();
    reloadRightBarButtonItem();
}

void NewBrtViewController::refreshMembersLabel()
{
    // The receivers can be set before the view is loaded; buildViews then fills the labels from
    // the same list.
    if (!membersLabel_ || !caculateMembersLabel_) return;
    std::string names;
    for (const auto& c : contacts_) {
        if (!names.empty()) names += ",";
        names += c->Name();
    }
    membersLabel_->setText(names);
    const std::string count =
        contacts_.empty() ? std::string() : stringWithFormatNumber(stringWithKey("STR_NewBrt_Total"), contacts_.size());
    caculateMembersLabel_->setText(count);
    const double w = gfx::Text::sizeOf(count, caculateMembersLabel_->font(), {0, 20}, gfx::LineBreakMode::WordWrap).width;
    const double countHeight = std::round(caculateMembersLabel_->font().lineHeight());
    const double namesHeight = std::round(membersLabel_->font().lineHeight());
    // The count ends at x 595 and the names get what is left of it, with a gap of 5 points. For a
    // count 60 wide, it starts at 535 and the names run from 100 to 530, where they are cut with
    // an ellipsis.
    caculateMembersLabel_->setFrame({std::round(595 - w), 15, std::round(w), countHeight});
    membersLabel_->setFrame({100, 15, std::round(490 - w), namesHeight});
}

void NewBrtViewController::addButtonClick()
{
    const auto navigation = navigationController();
    if (!navigation) return;
    // The picker is made by its class name. If the registry gives nothing, or an object of another
    // type, the tap has no effect.
    const auto picker =
        std::dynamic_pointer_cast<ContactPickerController>(ns::ClassRegistry::shared().create("ContactPickerController"));
    if (!picker) return;
    // The picker is handed the present receivers because its answer replaces the whole list in
    // setContacts and is not added to it.
    picker->initWithStylecontacts(11, contacts_);
    picker->setDelegate(std::static_pointer_cast<ContactPickerControllerDelegate>(self()));
    navigation->pushViewControlleranimated(picker, true);
}

void NewBrtViewController::contactPickerControllerdidFinishPickingContacts(
    ContactPickerController&, const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    setContacts(contacts);
}

void NewBrtViewController::membersButtonClick()
{
    // Editing ends before the test for receivers, so the tap puts the keyboard away even when
    // there is no list to show.
    view()->endEditing(true);
    if (contacts_.empty()) return;
    const auto navigation = navigationController();
    if (!navigation) return;
    const auto me = self();
    auto list = std::make_shared<ui::TableViewController>(ui::TableViewStyle::Plain);
    list->setTitle(stringWithKey("STR_NewBroadcast_title_edit"));
    list->navigationItem()->setTitle(list->title());
    const auto table = list->tableView();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    // Held weakly: the navigation controller owns the list, and once it has been popped and freed
    // the lock in the delegate method fails, so no other controller is taken for it.
    membersList_ = list;
    // Set before the push, because the push is what brings the call that gives the list its back
    // button.
    navigation->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(me));
    navigation->pushViewControlleranimated(list, true);
}

void NewBrtViewController::navigationControllerwillShowViewControlleranimated(ui::NavigationController&,
                                                                             ui::ViewController& controller, bool)
{
    // The delegate is told of the form and the picker as well; they keep the buttons they have.
    const auto list = membersList_.lock();
    if (!list || &controller != list.get()) return;
    const std::weak_ptr<NewBrtViewController> weak = self();
    list->navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "goBack:",
        [weak] {
            if (const auto screen = weak.lock()) screen->goBack();
        },
        stringWithKey("STR_Setting_Back"), gfx::Image()));
}

void NewBrtViewController::goBack()
{
    if (const auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
    // Removing a receiver in the list updates only the table and the send button, so the names and
    // the count on the form are brought up to date here.
    refreshMembersLabel();
}

int NewBrtViewController::tableViewnumberOfRowsInSection(ui::TableView&, int)
{
    // Rounds up so that a last row that is not full still counts. With four to a row, 9 receivers
    // give (9 + 3) / 4 = 3 rows, and no receivers give 0.
    return static_cast<int>((contacts_.size() + kReceiversPerRow - 1) / kReceiversPerRow);
}

std::shared_ptr<ui::TableViewCell> NewBrtViewController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                        const ui::IndexPath& indexPath)
{
    static const std::string kIdentifier = "ContactGridCell";
    auto cell = std::dynamic_pointer_cast<ContactGridCell>(tableView.dequeueReusableCellWithIdentifier(kIdentifier));
    if (!cell) {
        cell = std::make_shared<ContactGridCell>(4, kIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    const std::weak_ptr<NewBrtViewController> weak = self();
    const std::weak_ptr<ui::TableView> table =
        std::static_pointer_cast<ui::TableView>(tableView.shared_from_this());
    // Set on each request, also for a reused cell. It holds screen and table weakly, as the cell
    // belongs to the table and may outlive the form.
    cell->setHandler([weak, table](const std::shared_ptr<ns::Object>& object) {
        const auto screen = weak.lock();
        if (!screen) return;
        auto& list = screen->contacts_;
        // Receivers are matched by object and not by id, so each entry that is this very object
        // goes and another object for the same person stays.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == object.get(); }),
                   list.end());
        screen->reloadRightBarButtonItem();
        // Removing one receiver moves the later ones up across the rows, so the whole table is
        // reloaded and not a single row.
        if (const auto t = table.lock()) t->reloadData();
    });
    std::vector<std::shared_ptr<ns::Object>> row;
    // The slice of the list for this row: with four to a row, row 2 starts at index 8 and takes up
    // to index 11, or fewer in the last row. A negative row is read as 0.
    const std::size_t from = static_cast<std::size_t>(std::max(indexPath.row, 0)) * kReceiversPerRow;
    for (std::size_t i = from; i < contacts_.size() && i < from + kReceiversPerRow; ++i) row.push_back(contacts_[i]);
    cell->setContacts(std::move(row));
    return cell;
}

std::shared_ptr<ui::View> NewBrtViewController::tableViewviewForHeaderInSection(ui::TableView&, int)
{
    auto header = std::make_shared<ui::View>();
    header->setBackgroundColor(gfx::Color::clearColor());
    return header;
}

// ---- Send button, subject and body ---------------------------------------------------------

bool NewBrtViewController::hasContent(const std::string& subject, const std::string& body) const
{
    // One filled part is enough to enable the button. Sending asks for more, and
    // rightBarButtonItemPressed then tells the user what is lacking, so this test is wider than
    // that one on purpose.
    return !contacts_.empty() || !NSStringAdditions::isWhitespaceAndNewlines(subject) || !NSStringAdditions::isWhitespaceAndNewlines(body);
}

namespace {

// Puts a new item in the bar at each call, so state and action are always set together and no
// earlier disabled look has to be reversed.
void setNewBrtSendButton(ui::ViewController& screen, bool enabled, std::function<void()> action)
{
    auto item = UIBarButtonItemHelpers::itemWithTargetselectortitleimage(&screen, "rightBarButtonItemPressed:",
                                                                        std::move(action),
                                                                        stringWithKey("STR_PUBLIC_SEND"), gfx::Image());
    if (!enabled) {
        item->setEnabled(false);
        // The button inside the item takes the touches itself, so disabling the item alone would
        // not be enough. Grey is set for both states, so the title looks the same whichever colour
        // the button draws.
        if (const auto button = std::dynamic_pointer_cast<ui::Button>(item->customView())) {
            button->setEnabled(false);
            button->setTitleColor(gfx::Color::grayColor(), ui::ControlStateNormal);
            button->setTitleColor(gfx::Color::grayColor(), ui::ControlStateDisabled);
        }
    }
    screen.navigationItem()->setRightBarButtonItem(item);
}

}  // namespace

void NewBrtViewController::reloadRightBarButtonItem()
{
    // Before the inputs are made, they count as empty, so this can be called at any moment of the
    // form's life.
    const std::string subject = subjectTextField_ ? subjectTextField_->text() : std::string();
    const std::string body = contentTextView_ ? contentTextView_->text() : std::string();
    const std::weak_ptr<NewBrtViewController> weak = self();
    setNewBrtSendButton(*this, hasContent(subject, body), [weak] {
        if (const auto screen = weak.lock()) screen->rightBarButtonItemPressed();
    });
}

bool NewBrtViewController::textFieldshouldChangeCharactersInRangereplacementString(ui::TextField& field,
                                                                                   ns::Range range,
                                                                                   const std::string& text)
{
    // The field still holds the old text at this point, so the edit is carried out on a copy and
    // the button is judged by the result. With "a" in the subject and nothing else filled,
    // deleting it disables the button at once.
    std::u16string units = ns::toUtf16(field.text());
    // The range counts UTF-16 units, hence the conversion. Start and length are held to the text,
    // because a start past the end would make `replace` throw.
    const std::size_t at = std::min(range.location, units.size());
    units.replace(at, std::min(range.length, units.size() - at), ns::toUtf16(text));
    const std::string body = contentTextView_ ? contentTextView_->text() : std::string();
    const std::weak_ptr<NewBrtViewController> weak = self();
    setNewBrtSendButton(*this, hasContent(ns::fromUtf16(units), body), [weak] {
        if (const auto screen = weak.lock()) screen->rightBarButtonItemPressed();
    });
    return true;
}

bool NewBrtViewController::textViewshouldChangeTextInRangereplacementText(ui::TextView& view, ns::Range range,
                                                                          const std::string& text)
{
    if (text.empty()) {
        // One character: one unit, or the two of a surrogate pair.
        const std::u16string units = ns::toUtf16(view.text());
        // The bounds test comes before the two units are read. An emoji outside the basic plane
        // arrives as a deletion of length 2 and has to count as one backspace.
        const bool pair = range.length == 2 && range.location + 1 < units.size() &&
                          isHighSurrogate(units[range.location]) && isLowSurrogate(units[range.location + 1]);
        // Deleting a single character goes through backspace(), which may remove a whole emoticon
        // and then answers false. A longer deletion is allowed as it is, and no deletion needs the
        // limit check.
        return range.length == 1 || pair ? backspace() : true;
    }
    const std::size_t length = view.textLength();
    const std::size_t replaced = std::min(range.length, length);
    // Judges the length the body would have after the edit and refuses the whole insertion if it
    // is too long. With a limit of 100 and 98 units present, replacing 3 by 6 would give 101 and
    // is refused. `replaced` was held to the length, so the subtraction cannot wrap.
    return length - replaced + ns::utf16Length(text) <= kBodyLimit;
}

void NewBrtViewController::textViewDidChange(ui::TextView& view)
{
    if (view.textLength() > kBodyLimit) {
        // Past the limit only through an input method, which is not asked before it writes.
        NewBrtCut cut = newBrtCutToLimit(ns::toUtf16(view.text()), view.selectedRange().location, kBodyLimit);
        view.setText(ns::fromUtf16(cut.text));
        view.setSelectedRange({cut.caret, 0});
    }
    refreshViewWithContent();
    reloadRightBarButtonItem();
}

void NewBrtViewController::refreshViewWithContent()
{
    std::size_t count = 0;
    if (contentTextView_) {
        const ns::Range marked = contentTextView_->markedTextRange();
        // Text an input method is still composing is left out of the count, so the number shown
        // does not jump until the characters are settled.
        count = contentTextView_->textLength() - (marked.isNotFound() ? 0 : marked.length);
    }
    reloadRightBarButtonItem();
    if (caculateInputLabel_) {
        // The length can be over the limit for a moment, and the unsigned difference would then
        // wrap to a huge number, so 0 is shown.
        const std::size_t left = count > kBodyLimit ? 0 : kBodyLimit - count;
        caculateInputLabel_->setText(stringWithFormatNumber(stringWithKey("STR_NewBroadcast_InputLimit"), left));
    }
}

bool NewBrtViewController::textViewShouldBeginEditing(ui::TextView&)
{
    // The block keeps its own pointer to the button, so the animation does not depend on the
    // screen.
    const auto button = emoticon_;
    if (button) ui::View::animate(kNewBrtEditAnimation, [button] { button->setSelected(false); });
    return true;
}

bool NewBrtViewController::textViewShouldEndEditing(ui::TextView&)
{
    if (emoticon_) emoticon_->setSelected(false);
    // The emoticon panel is dropped when editing ends, so the next edit starts with the system
    // keyboard and a button that is not selected.
    if (contentTextView_) contentTextView_->setInputView(nullptr);
    return true;
}

// ---- Emoticons -----------------------------------------------------------------------------

void NewBrtViewController::setUseSystemKeyboard()
{
    // A null input view stands for the system keyboard. While the body is being edited, the caller
    // must also call reloadInputViews for the change to appear, as both emoticon handlers do.
    contentTextView_->setInputView(nullptr);
    emoticon_->setSelected(false);
}

void NewBrtViewController::emoticonButtonClick()
{
    if (!contentTextView_) return;
    (void)contentTextView_->becomeFirstResponder();
    // The body is made first responder before this test and not after it: the start of editing
    // clears the button's selection through textViewShouldBeginEditing, which would undo the
    // selection set here.
    if (!contentTextView_->inputView()) {
        contentTextView_->setInputView(keyboardPanel());
        emoticon_->setSelected(true);
    } else {
        setUseSystemKeyboard();
    }
    contentTextView_->reloadInputViews();
}

void NewBrtViewController::emoticonDidPicked(const ns::Notification& notification)
{
    const auto phrase = std::dynamic_pointer_cast<AppText>(notification.object);
    if (!phrase) return;
    const std::weak_ptr<NewBrtViewController> weak = self();
    // The insertion is queued on the main thread and may run after the form has closed, so the
    // weak pointer, `gone_` and the text view are tested again there. The token is built now and
    // travels with the block.
    dispatch::mainQueue().async([weak, token = "[" + phrase->text + "]"] {
        const auto screen = weak.lock();
        if (!screen || screen->gone_ || !screen->contentTextView_) return;
        const auto& body = screen->contentTextView_;
        // A token that does not fit is dropped whole; with its bracket cut off it would no longer
        // be recognised as an emoticon by backspace().
        if (body->textLength() + ns::utf16Length(token) > kBodyLimit) return;
        // Reported as a change: the counter and the send button follow.
        body->replaceRangewithText(body->selectedRange(), token);
        // One pick returns to the system keyboard, so the button has to be tapped again for the
        // next emoticon.
        screen->setUseSystemKeyboard();
        body->reloadInputViews();
        screen->refreshViewWithContent();
    });
}

// Removes a whole "[phrase]" that ends exactly at the caret and returns false, since the deletion
// is done; true lets the text view delete its one character. For the phrase "smile" and the text
// "hi [smile]" with the caret at 10, the token has 7 units, range {3, 7} is removed and "hi " is
// left.
bool NewBrtViewController::backspace()
{
    const std::u16string units = ns::toUtf16(contentTextView_->text());
    const std::size_t caret = std::min(contentTextView_->selectedRange().location, units.size());
    const std::u16string_view before(units.data(), caret);
    for (const auto& node : ZKEmoticonManager::sharedInstance().emoticons()) {
        if (!node) continue;
        const std::u16string token = ns::toUtf16("[" + node->phrase() + "]");
        // The length is compared first, as the subtraction would wrap for a token longer than the
        // text before the caret. A token typed by hand matches just like a picked one.
        if (before.size() >= token.size() && before.substr(before.size() - token.size()) == token) {
            contentTextView_->replaceRangewithText({caret - token.size(), token.size()}, "");
            return false;
        }
    }
    return true;
}

// ---- Keyboard ------------------------------------------------------------------------------

void NewBrtViewController::applyKeyboardLayout(NewBrtKeyboardState state)
{
    // Moves the six controls of the body area together; the receiver and subject rows stay put in
    // each state. It is called inside animation blocks, so the frames glide along with the
    // keyboard.
    const NewBrtKeyboardLayout& l = newBrtKeyboardLayout(state);
    box_->setFrame(l.box);
    contentTextView_->setFrame(l.contentTextView);
    emoticon_->setFrame(l.emoticon);
    caculateInputLabel_->setFrame(l.caculateInputLabel);
    feedbackLabel_->setFrame(l.feedbackLabel);
    feedbackButton_->setFrame(l.feedbackButton);
}

void NewBrtViewController::keyboardWillShow(const ns::Notification& notification)
{
    // The notice can arrive before buildViews has run. The box stands for the whole body area
    // here, since its controls are all made in that one method.
    if (!isViewLoaded() || !box_) return;
    const ns::Dictionary& info = notification.userInfo.dictionary();
    const double duration = info[ui::Keyboard::kAnimationDurationUserInfoKey].doubleValue();
    const unsigned curve = static_cast<unsigned>(info[ui::Keyboard::kAnimationCurveUserInfoKey].intValue());
    // When the notice has no readable frame, the short layout is used, and placeSheet is told that
    // there is no keyboard to make room for.
    const std::optional<gfx::Rect> end = ui::Keyboard::rectFromValue(info[ui::Keyboard::kFrameEndUserInfoKey]);
    const NewBrtKeyboardState state = newBrtKeyboardStateForFrame(end.value_or(gfx::Rect{}));
    const auto me = self();
    // The options take the animation curve in the bits from 16 up, hence the shift; with the
    // keyboard's own duration and curve, the form moves in step with it. The block holds the
    // screen strongly until it has run.
    ui::View::animate(duration, 0, ui::AnimationOptionBeginFromCurrentState | (curve << 16), [me, state, end] {
        me->applyKeyboardLayout(state);
        me->placeSheet(end);
    });
    const auto& body = contentTextView_;
    // Scrolls to the end of the body, where text is usually being added: content 300 high in a
    // view of 170 gives an offset of 130. Content that fits stays at 0, as a negative offset would
    // push it down.
    const double content = body->contentSize().height, height = body->frame().height();
    body->setContentOffset({0, content > height ? content - height : 0}, true);
}

void NewBrtViewController::keyboardWillHide(const ns::Notification& notification)
{
    if (!isViewLoaded() || !box_) return;
    const ns::Dictionary& info = notification.userInfo.dictionary();
    const double duration = info[ui::Keyboard::kAnimationDurationUserInfoKey].doubleValue();
    const unsigned curve = static_cast<unsigned>(info[ui::Keyboard::kAnimationCurveUserInfoKey].intValue());
    const auto me = self();
    ui::View::animate(duration, 0, ui::AnimationOptionBeginFromCurrentState | (curve << 16), [me] {
        // The counterpart of keyboardWillShow: the resting frames come back, and the sheet is
        // placed as if there were no keyboard at all.
        me->applyKeyboardLayout(NewBrtKeyboardState::Hidden);
        me->placeSheet(std::nullopt);
    });
}

void NewBrtViewController::placeSheet(const std::optional<gfx::Rect>& keyboard)
{
    // The keyboard's frame is in screen coordinates, which are the window's: the sheet's
    // container lies directly in the full-screen window.
    const ui::ViewController& sheet = outermost();
    const auto& container = sheet.presentationContainerView();
    const ui::View* window = container ? container->superview() : nullptr;
    // Without a container in a window there is no sheet to move, and a full-screen presentation
    // has to keep covering the window.
    if (!window || sheet.modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen) return;
    // The container's present size is passed on, so only the position is worked out anew from the
    // window and the keyboard.
    container->setFrame(ui::ViewController::formSheetFrame(window->bounds(), container->frame().size, keyboard));
}

void NewBrtViewController::tapGestureR()
{
    view()->endEditing(true);
    // Ending the edit of the body already goes back to the system keyboard; doing it here as well
    // covers a tap made while the subject had the focus.
    if (contentTextView_) setUseSystemKeyboard();
}

bool NewBrtViewController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch)
{
    const auto touched = touch.view();
    // A touch that belongs to no view cannot be on one of the controls, so it counts as a tap on
    // the background.
    if (!touched) return true;
    // Touches on these controls, or on views inside them, are left to the controls; otherwise a
    // tap in the body would end the editing it was meant to start. Labels, rules and the box are
    // not listed, so a tap on them puts the keyboard away. A new control that takes touches
    // belongs in this list.
    for (const ui::View* v : {static_cast<ui::View*>(subjectTextField_.get()), static_cast<ui::View*>(contentTextView_.get()),
                              static_cast<ui::View*>(emoticon_.get()), static_cast<ui::View*>(addButton_.get()),
                              static_cast<ui::View*>(feedbackButton_.get()), static_cast<ui::View*>(membersButton_.get())}) {
        if (v && touched->isDescendantOfView(v)) return false;
    }
    return true;
}

void NewBrtViewController::feedbackPressed()
{
    feedbackButton_->setSelected(!feedbackButton_->isSelected());
    // Kept equal to the tick at each press, so the setting need not be read back from the button.
    ncType_ = feedbackButton_->isSelected() ? kNcTypeAsksReply : kNcTypeNotice;
}

// ---- Sending -------------------------------------------------------------------------------

std::string NewBrtViewController::contentOfBrtWithObject(CEIMBrtMsg& message)
{
    return translate(contentTextView_ ? contentTextView_->text() : std::string(), &message);
}

std::string NewBrtViewController::subjectOfBrt() { return subjectTextField_ ? subjectTextField_->text() : std::string(); }

// Groups the receivers by company, one element for each company in the order it first appears,
// with ids and names in two comma-separated lists that run in parallel. Receivers A1, B1 and A2 of
// companies A and B give "A1,A2" for A and "B1" for B.
std::shared_ptr<CEIMToInfo> NewBrtViewController::tos()
{
    auto info = std::make_shared<CEIMToInfo>();
    const auto own = KovaltService::sharedKovaltService().curCompany();
    std::vector<std::shared_ptr<CEIMToElementInfo>> elements;
    for (const auto& contact : contacts_) {
        const auto company = contact->Company().lock();
        // Contacts without a company share one element with an empty id, which counts as a partner
        // company, since the own company has to be known on both sides to match.
        const std::string companyID = company ? company->ObjID() : std::string();
        auto found = std::find_if(elements.begin(), elements.end(),
                                  [&](const auto& e) { return e->CompanyID() == companyID; });
        if (found == elements.end()) {
            auto element = std::make_shared<CEIMToElementInfo>();
            element->setCompanyID(companyID);
            const bool ownCompany = own && company && own->ObjID() == companyID;
            element->setCompanyType(ownCompany ? kToOwnCompany : kToPartnerCompany);
            elements.push_back(element);
            // Adding to the vector may move its storage and invalidate `found`, so it is taken
            // again from the end, where the new element stands.
            found = elements.end() - 1;
        }
        CEIMToElementInfo& element = **found;
        element.setToUsers(element.ToUsers().empty() ? contact->ObjID() : element.ToUsers() + "," + contact->ObjID());
        element.setToUserNames(element.ToUserNames().empty() ? contact->Name()
                                                             : element.ToUserNames() + "," + contact->Name());
    }
    info->setToElementList(std::move(elements));
    return info;
}

void NewBrtViewController::rightBarButtonItemPressed()
{
    const auto app = ZKAppDelegate::sharedInstance();
    if (contacts_.empty()) {
        if (app) app->showHUDWithString(stringWithKey("STR_PUBLIC_PleaseChose"));
        return;
    }
    // Either a subject or a body is enough; only when both are blank is the message refused. The
    // form stays open after each hint, with everything typed still in place.
    if (NSStringAdditions::isWhitespaceAndNewlines(subjectOfBrt()) &&
        NSStringAdditions::isWhitespaceAndNewlines(contentTextView_ ? contentTextView_->text() : std::string())) {
        if (app) app->showHUDWithString(stringWithKey("STR_Broadcast_Notify1"));
        return;
    }
    // The command builds the message with this form as its delegate. If it gives nothing, or
    // something that is not a broadcast, the method stops here and the form stays open.
    const auto message = std::dynamic_pointer_cast<CEIMBrtMsg>(command_ ? command_->excute() : nullptr);
    if (!message) return;
    // An edited message passes on its record id, so the new one refers to the same record; a
    // broadcast written from scratch has 0.
    message->setRecordID(brtMsg_ ? brtMsg_->RecordID() : 0);
    message->setStamp(KArith::localCurrentData());
    // Posted before the send, so listeners know the message before anything about its sending can
    // reach them. Id and time stamp have to be set by then.
    ns::NotificationCenter::defaultCenter().postNotificationName(kWillSendBrtStatusNotification, message);
    (void)send(message);
    // The teardown runs while the form is still in its navigation controller, so the delegate and
    // the keyboard can be released properly. The later calls set off by the dismissal then find
    // `gone_` set.
    goneNow();
    dismissViewControllerAnimatedcompletion(true);
}

void NewBrtViewController::close()
{
    // Listeners hear of the closing while the form is still intact; teardown and dismissal follow
    // in the same order as after sending.
    ns::NotificationCenter::defaultCenter().postNotificationName(kClosedNotification);
    goneNow();
    dismissViewControllerAnimatedcompletion(true);
}
