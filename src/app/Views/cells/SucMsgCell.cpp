/*
 * Shows chat messages as bubbles in table rows and handles presses on them. ComMsgCell builds the
 * subviews when they are first asked for; SucMsgCell binds a message in setObjectforIndexPath,
 * which requests a layout, and layoutSubviews fits the bubble, hides old marks and places avatar,
 * time and marks around it. Later changes arrive in updateUIForKeypath and adjust marks, avatar or
 * progress without a new layout. A long press leads to showMenu, after which one notification
 * token follows the menu from showing to hiding. Row heights are computed without a cell, from the
 * same markup and width fraction as the bubble, so the two must be changed together.
 */
#include "app/Views/cells/SucMsgCell.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Node/CSNode.h"
#include "app/Views/ZKActivityIndicatorView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/categories/UIColorAdditions.h"
#include "platform/ui/categories/UIViewAdditions.h"

NS_OBJECT_IMPL(ComMsgCell)
NS_OBJECT_IMPL(SucMsgCell)

namespace {

// Serves as both the left and the top cap of the skins, so the picture's borders keep their shape
// while the middle stretches to the bubble's size.
constexpr double kBubbleCapWidth = 30;
constexpr double kAvatarSide = 50;
constexpr double kHighlightDelay = 0.15;
const char* const kGreyText = "#6c6c6c";
// The two sets mirror each other: the wider inset of 14 is on the side facing the avatar, right
// for sent and left for received.
constexpr gfx::EdgeInsets kSentLabelInsets{.top = 7, .left = 10, .bottom = 7, .right = 14};
constexpr gfx::EdgeInsets kReceivedLabelInsets{.top = 7, .left = 14, .bottom = 7, .right = 10};

gfx::Image bubbleSkin(const char* name)
{
    return skinImage(name).stretchable(static_cast<int>(kBubbleCapWidth), static_cast<int>(kBubbleCapWidth));
}

// The nearest view controller: the next responder of the first view on the way up that is a
// controller's view.
ui::ViewController* sucMsgCellViewController(const ui::View& view)
{
    for (const ui::View* v = &view; v; v = v->superview()) {
        if (auto* controller = dynamic_cast<ui::ViewController*>(v->nextResponder())) return controller;
    }
    return nullptr;
}

// The message's body as laid out for its height: 17 points unless the markup says otherwise,
// at 0.6 of the table's width, never less than one line high.
double bodyHeight(CEIMUserMsg& message, double tableWidth)
{
    const gfx::Font font = gfx::Font::systemFont(SucMsgCell::kBodyFontSize);
    double height = 0;
    if (auto text = CSText::textFromXHTMLlineBreaksURLs(SucMsgCell::bodyMarkup(message), true, false)) {
        text->setFont(font);
        // Must be the same share of the width that fitBubble gives the bubble, or the text would
        // wrap differently and the row would be too high or too low. A table 320 wide gives 192.
        text->setWidth(SucMsgCell::kBodyWidthFraction * tableWidth);
        height = text->height();
    }
    return std::max(height, font.lineHeight());
}

}  // namespace

// --- TimeLabel

TimeLabel::TimeLabel() { setOpaque(false); }

// Paints the whole bounds whatever part is asked for, then the text inset by 5 at the sides and 2
// at top and bottom: a label of 100 x 20 leaves 90 x 16 for the text. showTimeRow widens the
// fitted label to make up for the side insets.
void TimeLabel::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    const gfx::Rect b = bounds();
    // Saved and restored around the fill so that the grey does not stay set as the fill colour
    // when the text is drawn.
    context.save();
    context.setFillColor(gfx::Color::rgb(224.0 / 255, 224.0 / 255, 224.0 / 255));
    context.beginPath();
    context.addRoundedRect(b, 3);
    context.fillPath();
    context.restore();
    (void)rect;
    drawTextInRect(context, {b.origin.x + 5, b.origin.y + 2, b.width() - 10, b.height() - 4});
}

// --- ComMsgCell

ComMsgCell::ComMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : CSTableViewCell(style, std::move(reuseIdentifier))
{
}

ComMsgCell::~ComMsgCell() = default;

// Null when nothing is bound or the bound object is not a message, so callers test the result.
std::shared_ptr<CEIMUserMsg> ComMsgCell::userInfo() const
{
    return std::dynamic_pointer_cast<CEIMUserMsg>(CSTableViewCell::userInfo());
}

// Like the accessors below, creates its view on the first call and keeps it. A view made later is
// added later and so lies above the earlier ones. Code that just wants to switch off the retry
// button, the spinner or the unread mark asks the IfMade form first, which avoids building a view
// merely to hide it.
const std::shared_ptr<CSContentsView>& ComMsgCell::content()
{
    if (!content_) {
        content_ = std::make_shared<CSContentsView>();
        content_->textLabel()->setHighlightedTextColor(gfx::Color::blackColor());
        contentView()->addSubview(content_);
    }
    return content_;
}

const std::shared_ptr<ui::Button>& ComMsgCell::avatarButton()
{
    if (!avatarButton_) {
        avatarButton_ = std::make_shared<ui::Button>();
        avatarButton_->layer().setCornerRadius(3);
        avatarButton_->setClipsToBounds(true);
        avatarButton_->setUserInteractionEnabled(true);
        // The cell owns the button and the button owns this handler, so a strong pointer would be
        // a cycle that keeps the cell alive. The cell must already be held by a shared_ptr here:
        // during construction weak_from_this gives an empty pointer, and taps would do nothing.
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        avatarButton_->addTarget(ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
            if (auto self = std::static_pointer_cast<ComMsgCell>(weak.lock())) self->avatarButtonClick();
        });
        contentView()->addSubview(avatarButton_);
    }
    return avatarButton_;
}

const std::shared_ptr<TimeLabel>& ComMsgCell::stampLabel()
{
    if (!stampLabel_) {
        stampLabel_ = std::make_shared<TimeLabel>();
        const gfx::Font font = gfx::Font::systemFont(12);
        stampLabel_->setFont(font);
        stampLabel_->setTextColor(UIColorAdditions::colorWithHexString(kGreyText));
        stampLabel_->setTextAlignment(gfx::TextAlignment::Center);
        stampLabel_->setBackgroundColor(gfx::Color::clearColor());
        stampLabel_->setFrame({5, 30, contentView()->bounds().width(), font.lineHeight()});
        stampLabel_->setAutoresizingMask(0);
        stampLabel_->setHidden(true);
        contentView()->addSubview(stampLabel_);
    }
    return stampLabel_;
}

const std::shared_ptr<ui::Label>& ComMsgCell::recordDownLoadErrorLabel()
{
    if (!recordDownLoadErrorLabel_) {
        recordDownLoadErrorLabel_ = std::make_shared<ui::Label>();
        recordDownLoadErrorLabel_->setFont(gfx::Font::systemFont(12));
        recordDownLoadErrorLabel_->setTextColor(UIColorAdditions::colorWithHexString(kGreyText));
        recordDownLoadErrorLabel_->setTextAlignment(gfx::TextAlignment::Center);
        recordDownLoadErrorLabel_->setBackgroundColor(gfx::Color::clearColor());
        recordDownLoadErrorLabel_->setShadowColor(gfx::Color::whiteColor());
        recordDownLoadErrorLabel_->setShadowOffset({0, 1});
        recordDownLoadErrorLabel_->setText(stringWithKey("STR_PUBLIC_DownloadError"));
        // The text is fixed, so fitting it once is enough; showReceivedMarks later reuses this
        // size and sets just the position.
        recordDownLoadErrorLabel_->sizeToFit();
        contentView()->addSubview(recordDownLoadErrorLabel_);
    }
    return recordDownLoadErrorLabel_;
}

const std::shared_ptr<ui::Button>& ComMsgCell::retry()
{
    if (!retry_) {
        retry_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        retry_->setBackgroundImage(skinImage("sendMsgFailedForButton"), ui::ControlStateNormal);
        retry_->setFrame({0, 0, 32, 32});
        retry_->setHidden(true);
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        retry_->addTarget(ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
            if (auto self = std::static_pointer_cast<ComMsgCell>(weak.lock())) self->retryButtonPressed();
        });
        contentView()->addSubview(retry_);
    }
    return retry_;
}

const std::shared_ptr<ZKActivityIndicatorView>& ComMsgCell::activity()
{
    if (!activity_) {
        activity_ = ZKActivityIndicatorView::initWithActivityIndicatorStyle(ZKActivityIndicatorView::Gray);
        activity_->setColor(gfx::Color::lightGrayColor());
        activity_->setBackgroundColor(gfx::Color::clearColor());
        activity_->setHidesWhenStopped(true);
        activity_->stopAnimating();
        activity_->setHidden(true);
        activity_->setStepDuration(0.2);
        activity_->setSteps(12);
        contentView()->addSubview(activity_);
    }
    return activity_;
}

const std::shared_ptr<ui::ImageView>& ComMsgCell::unReadFlag()
{
    if (!unReadFlag_) {
        unReadFlag_ = std::make_shared<ui::ImageView>(skinImage("voice_unread"));
        unReadFlag_->setFrame({});
        unReadFlag_->setHidden(true);
        contentView()->addSubview(unReadFlag_);
    }
    return unReadFlag_;
}

// Does nothing until a handler has been set and a message is bound.
void ComMsgCell::avatarButtonClick()
{
    const auto message = userInfo();
    if (avatarHandler_ && message) avatarHandler_(message);
}

void ComMsgCell::setObjectforIndexPath(const std::shared_ptr<ns::Object>&, const ui::IndexPath&) {}

void ComMsgCell::retryButtonPressed() {}

// Loaded on the first call and then shared by all cells, as are the three pictures below. The
// static keeps its picture until the process ends, so a skin changed later would not show here.
const gfx::Image& ComMsgCell::image()
{
    static const gfx::Image picture = bubbleSkin("chat_send_nor");
    return picture;
}

const gfx::Image& ComMsgCell::highlightedImage()
{
    static const gfx::Image picture = bubbleSkin("chat_send_press");
    return picture;
}

const gfx::Image& ComMsgCell::recvImage()
{
    static const gfx::Image picture = bubbleSkin("chat_recive_nor");
    return picture;
}

const gfx::Image& ComMsgCell::recvHighlightedImage()
{
    static const gfx::Image picture = bubbleSkin("chat_recive_press");
    return picture;
}

// --- SucMsgCell

double transferFraction(std::int64_t transferred, std::int64_t fileSize)
{
    // A size of zero or less counts as no progress, which also avoids the division by zero. The
    // clamp holds a count beyond the size at 1: 50 of 200 gives 0.25, 300 of 200 gives 1.
    if (fileSize <= 0) return 0;
    return std::clamp(static_cast<double>(transferred) / static_cast<double>(fileSize), 0.0, 1.0);
}

SucMsgCell::SucMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ComMsgCell(style, std::move(reuseIdentifier))
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(gfx::Color::clearColor());
    // Made once and kept for the cell's life; setObjectforIndexPath attaches it to the bubble for
    // the faces that take a long press and detaches it for the others.
    lpress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    lpress_->setMinimumPressDuration(0.5);
    lpress_->setAllowableMovement(10);
    // The recogniser is the cell's own, so its action may hold the cell by address.
    lpress_->addAction([this](ui::GestureRecognizer& recognizer) { handLongPressEvent(recognizer); });
    // A press lights the bubble at once.
    cellScrollView()->setDelaysContentTouches(false);
}

// The message and the notification centre can outlive the cell, so its registrations are taken
// back here. The recogniser's action holds the cell by plain address, so it must also leave the
// bubble before the cell is gone.
SucMsgCell::~SucMsgCell()
{
    if (observed_ && transOffsetToken_) observed_->removeObserver(transOffsetToken_);
    if (menuToken_) ns::NotificationCenter::defaultCenter().removeObserver(menuToken_);
    if (auto* view = lpress_->view()) view->removeGestureRecognizer(lpress_.get());
}

// Null for a message of another class, so code shared with subclasses goes through laidOutMessage
// instead.
std::shared_ptr<CEIMSUCMsg> SucMsgCell::message() const
{
    return std::dynamic_pointer_cast<CEIMSUCMsg>(CSTableViewCell::userInfo());
}

// A location message shows the text of its location in place of Msg(), or nothing when it has
// none. If the translation yields no value the markup is empty. Row height and bubble both take
// their text from here, which keeps the measured and the shown text the same.
std::string SucMsgCell::bodyMarkup(CEIMUserMsg& message)
{
    std::string body = message.Msg();
    if (message.Face() == kFaceLocation) {
        std::shared_ptr<CEIMUserLocation_Msg> location;
        if (auto* suc = dynamic_cast<CEIMSUCMsg*>(&message)) location = suc->location();
        if (auto* muc = dynamic_cast<CEIMMUCMsg*>(&message)) location = muc->location();
        body = location ? location->text() : std::string();
    }
    return translateWithMsg(body, message).value_or(std::string());
}

// Adds up fixed margins around the measured body. Take a body of 20 and a stamp line of 15: a
// single-chat row is 20 + 23 + 16 + 10 = 69, and 69 + 15 + 30 = 114 with the time shown. Objects
// that are not one of the three message classes get the base class's height.
double SucMsgCell::tableViewrowHeightForObject(ui::TableView& tableView, const std::shared_ptr<ns::Object>& object)
{
    auto message = std::dynamic_pointer_cast<CEIMUserMsg>(object);
    if (!message) return CSTableViewCell::tableViewrowHeightForObject(tableView, object);
    const double stampRow = gfx::Font::systemFont(kStampFontSize).lineHeight();
    const double tableWidth = tableView.bounds().width();
    if (auto suc = std::dynamic_pointer_cast<CEIMSUCMsg>(message)) {
        // A message with an ordinary file has a fixed row height and its body is not measured;
        // other files are measured like text.
        const auto task = suc->FTTask();
        double height = task && task->FileType() == kFTFileOrdinary ? kFileRowHeight
                                                                     : bodyHeight(*suc, tableWidth) + 23 + 16 + 10;
        if (suc->DispTime()) height += stampRow + 30;
        return height;
    }
    if (auto muc = std::dynamic_pointer_cast<CEIMMUCMsg>(message)) {
        // With the same body of 20 a sent room message needs 60. Other sub-types get one stamp
        // line more, 75, which for a received message makes room for the name above the bubble.
        double height = bodyHeight(*muc, tableWidth) + 12 + 2 + 16 + 10;
        if (muc->MsgSubType() != kMsgSubTypeSent) height += stampRow;
        if (muc->DispTime()) height += stampRow + 30;
        return height;
    }
    if (std::dynamic_pointer_cast<CEIMBrtMsg>(message)) {
        // The time row is counted in without asking, as this class is not tested for DispTime
        // here: 103 for a body of 20 and a stamp line of 15.
        return stampRow + 30 + bodyHeight(*message, tableWidth) + 12 + 16 + 10;
    }
    return CSTableViewCell::tableViewrowHeightForObject(tableView, object);
}

void SucMsgCell::setObjectforIndexPath(const std::shared_ptr<ns::Object>& object, const ui::IndexPath& indexPath)
{
    // A null object leaves the earlier binding as it is, observer and recogniser included.
    if (!object) return;
    // A reused cell must first let go of its old message, or that message's transfer would go on
    // driving this row. The recogniser comes off as well, since the new message may be of a kind
    // that has no long press.
    if (observed_ && transOffsetToken_) observed_->removeObserver(transOffsetToken_);
    observed_.reset();
    transOffsetToken_.reset();
    if (auto* view = lpress_->view()) view->removeGestureRecognizer(lpress_.get());

    auto message = std::dynamic_pointer_cast<CEIMUserMsg>(object);
    if (message) {
        const std::int32_t face = message->Face();
        if (face == kFaceText || face == kFaceEmoticon || face == kFaceImage || face == kFaceVoice) {
            content()->addGestureRecognizer(lpress_);
        }
    }
    setObject(object);
    setIndexPath(indexPath);
    if (message && message->FTTask()) {
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        // Keeping the message here holds it alive until its observer is removed, even if the
        // cell's object changes in between.
        observed_ = message;
        // ObserveInitial reports the current offset too, so a row bound in the middle of a
        // transfer shows its progress without waiting for the next change. The new object is set
        // before this, so that first report finds the right message. The handler moves to the main
        // thread because it touches views.
        transOffsetToken_ = message->addObserver("FTTask.TransOffset", ns::ObserveNew | ns::ObserveInitial,
                                                 [weak](const ns::Change&) {
                                                     dispatch::onMain([weak] {
                                                         if (auto self = std::static_pointer_cast<SucMsgCell>(weak.lock())) {
                                                             self->updateUIForKeypath("FTTask.TransOffset");
                                                         }
                                                     });
                                                 });
    }
    setNeedsDisplay();
    setNeedsLayout();
}

// Subclasses override this to feed their own message class to the shared layout, status, progress,
// menu and copy code.
std::shared_ptr<CEIMUserMsg> SucMsgCell::laidOutMessage() const { return message(); }

// DispTime is read from the two concrete classes; a message of another class shows no time.
bool SucMsgCell::showsTime(const CEIMUserMsg& message)
{
    if (const auto* suc = dynamic_cast<const CEIMSUCMsg*>(&message)) return suc->DispTime();
    if (const auto* muc = dynamic_cast<const CEIMMUCMsg*>(&message)) return muc->DispTime();
    return false;
}

// Gives the bubble its text, colours, skin and size but leaves it at the origin. The caller reads
// the size from the bounds and moves the bubble to its place afterwards.
void SucMsgCell::fitBubble(CEIMUserMsg& message, bool sent)
{
    CSContentsView& bubble = *content();
    bubble.textLabel()->setContentInset(sent ? kSentLabelInsets : kReceivedLabelInsets);
    bubble.textLabel()->setTextColor(sent ? gfx::Color::whiteColor() : gfx::Color::blackColor());
    // The limits have to be set before the fitting: the width caps the line length, 192 in a
    // content view of 320, and 2000 is simply ample height. sizeToFit then shrinks the frame to
    // the text.
    bubble.setFrame({0, 0, kBodyWidthFraction * contentView()->bounds().width(), 2000});
    bubble.setText(bodyMarkup(message));
    bubble.sizeToFit();
    bubble.setImage(sent ? image() : recvImage());
    bubble.setHighlightedImage(sent ? highlightedImage() : recvHighlightedImage());
}

// Clears what an earlier message or layout left behind, so the steps that follow need to switch on
// just what applies now. Stopping the spinner is enough to hide it, because it is set to hide when
// stopped.
void SucMsgCell::hideMarks()
{
    if (unReadFlagIfMade()) unReadFlag()->setHidden(true);
    stampLabel()->setHidden(true);
    recordDownLoadErrorLabel()->setHidden(true);
    if (retryIfMade()) retry()->setHidden(true);
    if (activityIfMade()) activity()->stopAnimating();
}

void SucMsgCell::showSenderAvatar(const CEIMUserMsg& message)
{
    avatarButton()->setHidden(false);
    const auto sender = message.SenderContact();
    // Without a sender an empty picture is set, so a reused cell does not keep the face of the
    // previous one.
    avatarButton()->setBackgroundImage(sender ? avatar(*sender, false) : gfx::Image(), ui::ControlStateNormal);
}

// Returns the y at which the bubble's row starts: 16 without a time, otherwise 16 below the label.
// A label 15 high at y 30 gives 61. The label's drawing takes 5 points off each side, so `grow`
// should be at least 10 for the text to keep its fitted width.
double SucMsgCell::showTimeRow(const CEIMUserMsg& message, double grow)
{
    if (!showsTime(message)) return 16;
    TimeLabel& stamp = *stampLabel();
    stamp.setHidden(false);
    stamp.setText(message.Stamp() ? dateWithSecond(*message.Stamp(), false) : std::string());
    stamp.sizeToFit();
    gfx::Rect f = stamp.frame();
    // Half of the growth is taken off the left so the widened label stays centred. In a content
    // view of 320, a label fitted to 60 and grown by 20 starts at 120 and is 80 wide, with its
    // middle at 160.
    f.origin.x = contentView()->bounds().midX() - f.width() / 2 - grow / 2;
    f.origin.y = 30;
    f.size.width += grow;
    stamp.setFrame(f);
    return f.maxY() + 16;
}

// Places the spinner 6 points left of the bubble, level with its lower edge. It reads the bubble's
// frame, so the bubble must be in its final place. With `still` the spinner is stopped and
// therefore hidden.
void SucMsgCell::showSendingSpinner(bool still)
{
    ZKActivityIndicatorView& spinner = *activity();
    const gfx::Rect b = content()->frame();
    spinner.setFrame({b.minX() - 6 - kSpinnerSize, b.maxY() - kSpinnerSize, kSpinnerSize, kSpinnerSize});
    spinner.setSteps(12);
    if (still) {
        spinner.stopAnimating();
    } else {
        spinner.startAnimating();
    }
}

// When there is a file task its status alone decides and the message's own is ignored; without one
// the message's status does. Either way at most one of retry button and spinner is shown. Call it
// after the bubble has been placed, as both sit beside its frame.
void SucMsgCell::showSentMarks(const CEIMUserMsg& message)
{
    const auto task = message.FTTask();
    bool showRetry = false;
    bool spin = false;
    if (task) {
        showRetry = task->Status() == kFTStatusFailed;
        spin = task->Status() == kFTStatusWaiting || task->Status() == kFTStatusTransferring;
    } else {
        showRetry = message.Status() == kMsgStatusFailed;
        spin = message.Status() == kMsgStatusSending;
    }
    if (showRetry) placeRetryBesideBubble();
    if (spin) showSendingSpinner(false);
}

void SucMsgCell::showReceivedMarks(const CEIMUserMsg& message)
{
    const auto task = message.FTTask();
    const gfx::Rect b = content()->frame();
    if (auto voice = std::dynamic_pointer_cast<CEIMFTTask_Voice>(task)) {
        // A clip that has arrived but has PlayStatus 0 gets the unread mark, a failed one the
        // error text. Voice returns below in either case and so does not get the spinner.
        if (voice->PlayStatus() == 0 && voice->Status() == kFTStatusFinished) {
            ui::ImageView& mark = *unReadFlag();
            mark.setFrame({{b.maxX() + 8, b.minY()}, mark.image().size()});
            mark.setHidden(false);
        } else if (voice->Status() == kFTStatusFailed) {
            ui::Label& error = *recordDownLoadErrorLabel();
            const gfx::Size s = error.bounds().size;
            error.setFrame({b.maxX(), b.maxY() - s.height, s.width, s.height});
            error.setHidden(false);
        }
        return;
    }
    // Pictures are left out because they show progress in the picture itself. For other files the
    // spinner lies inside the bubble: 15 points in size and starting 31 from the right and lower
    // edges, it ends 16 points short of both.
    if (task && !std::dynamic_pointer_cast<CEIMFTTask_Image>(task) && task->Status() == kFTStatusTransferring) {
        ZKActivityIndicatorView& spinner = *activity();
        spinner.setFrame({b.maxX() - 6 - 15 - 10, b.maxY() - 5 - 26, 15, 15});
        spinner.setSteps(8);
        spinner.startAnimating();
    }
}

void SucMsgCell::layoutSubviews()
{
    ComMsgCell::layoutSubviews();
    const auto msg = laidOutMessage();
    if (!msg) return;
    const double W = contentView()->bounds().width();
    const bool sent = msg->MsgSubType() == kMsgSubTypeSent;
    // Offline messages are laid out like received ones, with the avatar on the left.
    const bool received = msg->MsgSubType() == kMsgSubTypeReceived || msg->MsgSubType() == kMsgSubTypeOffline;

    CSContentsView& bubble = *content();
    if (sent || received) {
        fitBubble(*msg, sent);
    } else {
        // Other sub-types are just fitted at the origin; they return below without avatar, time or
        // marks.
        bubble.setFrame({0, 0, kBodyWidthFraction * W, 2000});
        bubble.setText(bodyMarkup(*msg));
        bubble.sizeToFit();
    }
    hideMarks();
    // Hidden up front for the early return; showSenderAvatar shows it again for sent and received
    // messages.
    avatarButton()->setHidden(true);
    if (!sent && !received) return;

    showSenderAvatar(*msg);
    const double top = showTimeRow(*msg, sent ? 20 : 10);
    const gfx::Size size = bubble.bounds().size;
    // With W 320 and a bubble 100 wide, a sent bubble runs from 154 to 254 and its avatar starts
    // at 259. A received one starts at 65, after an avatar that ends at 60. Both leave a gap of 5.
    bubble.setFrame({sent ? W - 66 - size.width : 65, top, size.width, size.height});
    avatarButton()->setFrame({sent ? W - 61 : 10, top, kAvatarSide, kAvatarSide});
    // The marks come last because they are positioned from the bubble's final frame.
    if (sent) {
        showSentMarks(*msg);
    } else {
        showReceivedMarks(*msg);
    }
}

// Puts the button 6 points left of the bubble with the lower edges level. For a bubble starting at
// 154 with its bottom at 80, the 32-point button goes to 116, 48.
void SucMsgCell::placeRetryBesideBubble()
{
    ui::Button& button = *retry();
    const gfx::Rect b = content()->frame();
    const gfx::Size s = button.bounds().size;
    button.setFrame({b.minX() - 6 - s.width, b.maxY() - s.height, s.width, s.height});
    button.setHidden(false);
}

// The transfer offset is missing from this list because setObjectforIndexPath observes it on the
// message directly.
std::vector<std::string> SucMsgCell::observableKeypaths() const
{
    return {"userInfo.Status", "userInfo.SenderContact.PhotoName"};
}

// Follows a status change without a new layout, so it relies on the bubble already being in place.
// Failed and sending undo each other's mark: one stops the spinner, the other hides the retry
// button.
void SucMsgCell::applySentStatus(const CEIMUserMsg& message)
{
    switch (message.Status()) {
    case kMsgStatusFailed:
        if (activityIfMade()) activity()->stopAnimating();
        placeRetryBesideBubble();
        break;
    case kMsgStatusSending:
        if (retryIfMade()) retry()->setHidden(true);
        // A picture shows its progress in the picture itself.
        showSendingSpinner(message.Face() == kFaceImage);
        break;
    default:
        if (activityIfMade()) activity()->stopAnimating();
        break;
    }
}

// Takes the two paths of observableKeypaths and the offset path that the cell's own observer
// passes in; other paths are ignored. For a message that is not sent, just read and unread have an
// effect.
void SucMsgCell::updateUIForKeypath(const std::string& keyPath)
{
    const auto msg = laidOutMessage();
    if (!msg) return;
    if (keyPath == "userInfo.Status") {
        if (msg->MsgSubType() == kMsgSubTypeSent) {
            applySentStatus(*msg);
        } else if (msg->Status() == kMsgStatusRead || msg->Status() == kMsgStatusUnread) {
            unReadFlag()->setHidden(msg->Status() == kMsgStatusRead);
            if (activityIfMade()) activity()->stopAnimating();
        }
    } else if (keyPath == "userInfo.SenderContact.PhotoName") {
        if (const auto sender = msg->SenderContact()) {
            avatarButton()->setBackgroundImage(avatar(*sender, false), ui::ControlStateNormal);
        }
    } else if (keyPath == "FTTask.TransOffset") {
        updateTransferProgress();
    }
}

// The pictures and progress bars of a body are subviews of its text label, so the view to update
// is searched for there. Nothing is kept between calls, which lets the body be rebuilt at any
// time.
void SucMsgCell::updateTransferProgress()
{
    const auto msg = laidOutMessage();
    const auto task = msg ? msg->FTTask() : nullptr;
    if (!task) return;
    const std::int32_t status = task->Status();
    const std::int32_t fileType = task->FileType();
    const auto& subviews = content()->textLabel()->subviews();
    // Counts as moving whatever is not waiting, finished or failed, so a status added later would
    // be treated as moving too.
    const bool moving = status != kFTStatusWaiting && status != kFTStatusFinished && status != kFTStatusFailed;
    if (moving && (fileType == kFTFileImage || fileType == kFTFileOrdinary)) {
        const auto file = task->FileInfo();
        // Without file information the size is taken as 0, for which transferFraction returns 0.
        const double fraction = transferFraction(task->TransOffset(), file ? file->FileSize() : 0);
        for (const auto& view : subviews) {
            if (fileType == kFTFileImage) {
                auto picture = std::dynamic_pointer_cast<ImageView>(view);
                if (!picture) continue;
                picture->setHidden(false);
                // The view belongs to this transfer if its guid equals the task's id; others are
                // passed over, and the search ends at the first match.
                if (picture->guid() != task->TaskID()) continue;
                picture->setProgress(fraction);
                picture->setNeedsDisplay();
            } else {
                auto bar = std::dynamic_pointer_cast<ProgressBar>(view);
                if (!bar) continue;
                bar->setHidden(false);
                if (bar->guid() != task->TaskID()) continue;
                bar->setProgressValue(fraction);
                bar->setNeedsDisplay();
            }
            break;
        }
        return;
    }
    if (fileType == kFTFileOrdinary) {
        for (const auto& view : subviews) {
            if (auto picture = std::dynamic_pointer_cast<ImageView>(view)) {
                picture->setHidden(true);
                break;
            }
        }
    }
}

void SucMsgCell::retryButtonPressed()
{
    auto list = std::make_shared<ZKMoreActionController>(kZKMoreActionResend);
    list->setDelegate(std::static_pointer_cast<SucMsgCell>(shared_from_this()));
    // Kept in a member so that the popover lives on after this method and can be dismissed once a
    // choice is made.
    popover_ = std::make_shared<ui::PopoverController>(list);
    popover_->setPopoverContentSize({180, 45});
    popover_->setDelegate(std::dynamic_pointer_cast<ui::PopoverControllerDelegate>(shared_from_this()));
    auto table = UIViewAdditions::ancestorOrSelfWithClass<ui::TableView>(*this);
    // Outside a table there is nothing to present in, so no list appears.
    if (!table) return;
    // The bubble's frame is in its superview's coordinates, so the conversion to the table starts
    // from that superview and not from the bubble.
    const gfx::Rect rect = content()->superview()->convertRectTo(content()->frame(), table.get());
    popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(rect, *table, ui::PopoverArrowDirectionDown,
                                                                          true);
}

void SucMsgCell::controlleractionDidPickedWithIndex(ZKMoreActionController&, int)
{
    if (popover_) popover_->dismissPopoverAnimated(false);
    // The controller that shows the cell does the resending. If none is found, or it does not
    // implement the retry interface, the cast gives null and the choice has no effect.
    if (auto* host = dynamic_cast<ZKConversationRetryHost*>(sucMsgCellViewController(*this))) host->retryWithCell(*this);
}

// --- Press, menu and copy

bool SucMsgCell::taskFileExists(const CEIMUserMsg& message)
{
    const auto task = message.FTTask();
    const auto path = task ? extraFilePathName(*task) : std::nullopt;
    std::error_code error;
    // A message without a task or path counts as having no file. The error_code form reports a
    // file system error as false instead of throwing.
    return path && std::filesystem::exists(*path, error);
}

void SucMsgCell::showMenu()
{
    // Menu actions are sent to the first responder, so the cell must become it before the menu
    // shows. touchesEnded later takes this state as the sign that a menu has to be closed.
    becomeFirstResponder();
    setMenuVisible();
}

void SucMsgCell::handLongPressEvent(ui::GestureRecognizer& recognizer)
{
    // Acts once per press, when it is recognised, and ignores the later states.
    if (recognizer.state() != ui::GestureRecognizerState::Began) return;
    const auto msg = laidOutMessage();
    if (!msg) return;
    const std::int32_t face = msg->Face();
    if (face == kFaceImage || face == kFaceVoice) {
        if (ui::MenuController::sharedMenuController().isMenuVisible()) return;
        // Without a task the menu opens directly. A picture that has one must be past waiting and
        // transferring, and its file must be on disk.
        if (const auto task = msg->FTTask()) {
            const bool ready = face == kFaceImage
                                   ? task->Status() != kFTStatusWaiting && task->Status() != kFTStatusTransferring
                                   : task->Status() == kFTStatusFailed;
            if (!ready || !taskFileExists(*msg)) return;
        }
    } else if (face != kFaceText && face != kFaceEmoticon) {
        return;
    }
    showMenu();
}

void SucMsgCell::setMenuVisible()
{
    becomeFirstResponder();
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setTargetRectinView(content()->frame(), this);
    menu.setMenuItems({});
    auto& center = ns::NotificationCenter::defaultCenter();
    // A single token is kept, so an earlier observer is removed first; otherwise repeated presses
    // would pile up observers.
    if (menuToken_) center.removeObserver(menuToken_);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // Has to be registered before the menu is made visible below, because the notification is
    // posted as the menu is about to show.
    menuToken_ = center.addObserverForName(ui::MenuController::kWillShowMenuNotification, nullptr,
                                           [weak](const ns::Notification&) {
                                               if (auto self = std::static_pointer_cast<SucMsgCell>(weak.lock())) {
                                                   self->menuWillAppear();
                                               }
                                           });
    menu.setMenuVisibleanimated(true, true);
}

// Selects the row, which keeps the bubble lit while the menu is open, then swaps the observer for
// one that waits for the menu to hide. The same member holds the new token, so there is one
// registration at a time.
void SucMsgCell::menuWillAppear()
{
    auto table = UIViewAdditions::ancestorOrSelfWithClass<ui::TableView>(*this);
    if (table && indexPath()) table->selectRowAtIndexPathanimatedscrollPosition(*indexPath(), false, ui::TableViewScrollPosition::None);
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(menuToken_);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    menuToken_ = center.addObserverForName(ui::MenuController::kWillHideMenuNotification, nullptr,
                                           [weak](const ns::Notification&) {
                                               if (auto self = std::static_pointer_cast<SucMsgCell>(weak.lock())) {
                                                   self->menuWillDisappear();
                                               }
                                           });
}

// Undoes menuWillAppear: the row is deselected, which puts the bubble's light out, and the token
// is cleared so that neither the next menu nor the destructor removes it again.
void SucMsgCell::menuWillDisappear()
{
    ui::MenuController::sharedMenuController().setMenuItems({});
    auto table = UIViewAdditions::ancestorOrSelfWithClass<ui::TableView>(*this);
    if (table && indexPath()) table->deselectRowAtIndexPathanimated(*indexPath(), false);
    ns::NotificationCenter::defaultCenter().removeObserver(menuToken_);
    menuToken_.reset();
}

// Copy is offered for text and emoticon messages alone; other actions are refused.
bool SucMsgCell::canPerformActionwithSender(std::string_view action, ns::Object*)
{
    const auto msg = laidOutMessage();
    return action == ui::kActionCopy && msg && (msg->Face() == kFaceText || msg->Face() == kFaceEmoticon);
}

void SucMsgCell::performActionwithSender(std::string_view action, ns::Object* sender)
{
    if (action == ui::kActionCopy) copy(sender);
}

// Takes the plain text of the parsed body, not its markup. When that is empty the pasteboard keeps
// what it held.
void SucMsgCell::copy(ns::Object*)
{
    const auto& text = content()->textLabel()->text();
    const auto& root = text ? text->rootNode() : nullptr;
    const std::string plain = root ? root->outerText() : std::string();
    if (!plain.empty()) ui::Pasteboard::generalPasteboard().setValueforPasteboardType(plain, ui::Pasteboard::kTypeUTF8PlainText);
}

void SucMsgCell::setHighlightedanimated(bool highlighted, bool animated)
{
    ComMsgCell::setHighlightedanimated(highlighted, animated);
    content()->setHighlighted(highlighted);
    auto& menu = ui::MenuController::sharedMenuController();
    // The menu controller is shared, so a row losing its highlight closes an open menu whichever
    // cell opened it.
    if (!highlighted && menu.isMenuVisible()) menu.setMenuVisibleanimated(false, true);
}

// The row itself has no selection style, so the bubble is what shows the selection.
void SucMsgCell::setSelectedanimated(bool selected, bool animated)
{
    ComMsgCell::setSelectedanimated(selected, animated);
    content()->setHighlighted(selected);
}

void SucMsgCell::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    ComMsgCell::touchesBegan(touches, event);
    if (!userInfo() || touches.empty()) return;
    // While a menu is open the lit bubble is the one it belongs to, so a new touch does not light
    // another.
    if (ui::MenuController::sharedMenuController().isMenuVisible()) return;
    const gfx::Point point = touches.front()->locationInView(content().get());
    if (content()->bounds().contains(point)) content()->setHighlighted(true);
}

// Waits 0.15 seconds so that a short tap is still seen. With a menu open it does nothing, since
// the selection keeps the bubble lit until the menu hides. The weak pointer lets the cell go away
// during the wait.
void SucMsgCell::unhighlightBubbleLater()
{
    if (ui::MenuController::sharedMenuController().isMenuVisible()) return;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(kHighlightDelay, dispatch::mainQueue(), [weak] {
        if (auto self = std::static_pointer_cast<SucMsgCell>(weak.lock())) self->content()->setHighlighted(false);
    });
}

void SucMsgCell::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    ComMsgCell::touchesEnded(touches, event);
    unhighlightBubbleLater();
    // The cell is first responder after it has opened a menu; lifting a finger on it then closes
    // that menu and gives the role back.
    if (isFirstResponder()) {
        auto& menu = ui::MenuController::sharedMenuController();
        menu.setMenuVisibleanimated(false, true);
        menu.update();
        resignFirstResponder();
    }
}

// Unlike touchesEnded it leaves the menu and the first responder alone, so a cancelled touch does
// not close a menu that is open.
void SucMsgCell::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    ComMsgCell::touchesCancelled(touches, event);
    unhighlightBubbleLater();
}
