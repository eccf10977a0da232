/*
 * Draws one reply of a message list, an own one at the right edge or a received one at the left
 * with the sender's avatar and name. The row height is computed apart from the layout, so the
 * margins in tableViewrowHeightForObject and layoutSubviews have to be changed together.
 * layoutSubviews rebuilds the row from reply() and first clears what an earlier reply left in the
 * reused cell. Later changes come through updateUIForKeypath and avatarDidLoad, which touch single
 * parts and rely on the bubble already being in place.
 */
#include "app/Views/cells/BrtReMsgCell.h"

#include <algorithm>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/ZKActivityIndicatorView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/categories/UIColorAdditions.h"

NS_OBJECT_IMPL(BrtReMsgCell)

namespace {

const char* const kBrtReGreyText = "#6c6c6c";
constexpr double kBrtReBodyFontSize = 17;
constexpr double kBrtReAvatarSide = 50;
constexpr double kBrtReSpinnerSide = 18.5;
// Both sides add up to the same sums, 24 across and 14 down, so own and received text wrap at the
// same width. The 14 is also the amount the row height adds to the measured text.
constexpr gfx::EdgeInsets kBrtReOwnInsets{.top = 7, .left = 10, .bottom = 7, .right = 14};
constexpr gfx::EdgeInsets kBrtReReceivedInsets{.top = 7, .left = 20, .bottom = 7, .right = 4};

bool brtReIsText(std::int32_t face) { return face == kFaceText || face == kFaceEmoticon; }

}  // namespace

BrtReMsgCell::BrtReMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : SucMsgCell(style, std::move(reuseIdentifier))
{
    // The cell is removed from the centre in its destructor, after which no call starts.
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { avatarDidLoad(n.object); }, kContactAvatarDidLoad);
    // Made here and not on first use, because layoutSubviews uses nameLabel_ without a check.
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setBackgroundColor(gfx::Color::clearColor());
    nameLabel_->setTextColor(UIColorAdditions::colorWithHexString(kBrtReGreyText));
    nameLabel_->setFont(gfx::Font::systemFont(kNameFontSize));
    contentView()->addSubview(nameLabel_);
}

BrtReMsgCell::~BrtReMsgCell() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<CEIMBrtMsg> BrtReMsgCell::reply() const
{
    // Null when the cell holds nothing or an object of another type, so callers test the result
    // before using it.
    return std::dynamic_pointer_cast<CEIMBrtMsg>(CSTableViewCell::userInfo());
}

std::shared_ptr<CEIMUserMsg> BrtReMsgCell::laidOutMessage() const { return reply(); }

const std::shared_ptr<ui::ImageView>& BrtReMsgCell::avatarView()
{
    if (!avatarView_) {
        avatarView_ = std::make_shared<ui::ImageView>();
        avatarView_->layer().setCornerRadius(3);
        // Without clipping, the picture would be drawn over the rounded corners.
        avatarView_->setClipsToBounds(true);
        contentView()->addSubview(avatarView_);
    }
    return avatarView_;
}

const std::shared_ptr<ui::Label>& BrtReMsgCell::stampLabel()
{
    if (!stampLabel_) {
        stampLabel_ = std::make_shared<ui::Label>();
        const gfx::Font font = gfx::Font::systemFont(12);
        stampLabel_->setFont(font);
        stampLabel_->setTextColor(UIColorAdditions::colorWithHexString(kBrtReGreyText));
        stampLabel_->setTextAlignment(gfx::TextAlignment::Center);
        stampLabel_->setBackgroundColor(gfx::Color::clearColor());
        stampLabel_->setAutoresizingMask(0);
        stampLabel_->setHidden(true);
        // A provisional frame: layoutSubviews sizes and places the label for own and received
        // replies and leaves it hidden for others.
        stampLabel_->setFrame({5, 30, contentView()->bounds().width(), font.lineHeight()});
        contentView()->addSubview(stampLabel_);
    }
    return stampLabel_;
}

double BrtReMsgCell::tableViewrowHeightForObject(ui::TableView& tableView, const std::shared_ptr<ns::Object>& object)
{
    const auto message = std::dynamic_pointer_cast<CEIMBrtMsg>(object);
    if (!message) return CSTableViewCell::tableViewrowHeightForObject(tableView, object);
    gfx::Font font = gfx::Font::systemFont(kBrtReBodyFontSize);
    double textHeight = 0;
    if (auto text = CSText::textFromXHTMLlineBreaksURLs(bodyMarkup(*message), true, false)) {
        text->setFont(font);
        text->setWidth(kTextWidth);
        textHeight = text->height();
    }
    // At least one line is counted, so a reply whose markup is empty or gives no text still gets a
    // full bubble.
    const double h = std::max(textHeight, font.lineHeight()) + 14;
    const double stampLine = gfx::Font::systemFont(12).lineHeight();
    // The 15 is the 10 above the stamp plus the 5 between stamp and bubble, and 20 stay free
    // below. With a text of 21, a bubble image of 40 and a stamp line of 15, the 35 for the text
    // gives way to 40 and the row is 90 high.
    if (message->MsgSubType() == kMsgSubTypeSent) return std::max(h, image().size().height) + stampLine + 15 + 20;
    if (message->MsgSubType() == kMsgSubTypeReceived) return std::max(h, recvImage().size().height) + 16 + 2 + stampLine;
    return CSTableViewCell::tableViewrowHeightForObject(tableView, object);
}

void BrtReMsgCell::setObjectforIndexPath(const std::shared_ptr<ns::Object>& object, const ui::IndexPath& indexPath)
{
    if (!object) return;
    SucMsgCell::setObjectforIndexPath(object, indexPath);
    // Only a text reply offers the copy menu; pictures and voice clips take no long press.
    const auto message = std::dynamic_pointer_cast<CEIMBrtMsg>(object);
    if (!message || !brtReIsText(message->Face())) {
        // A recogniser that is not attached has no view, so there is nothing to remove then.
        if (auto* view = longPress()->view()) view->removeGestureRecognizer(longPress().get());
    }
}

void BrtReMsgCell::startSpinnerBesideBubble()
{
    ZKActivityIndicatorView& spinner = *activity();
    const gfx::Rect b = content()->frame();
    // Reads the bubble's frame, so the bubble must have its final place. For a left edge of 200
    // and a bottom of 80 the spinner starts at 175.5, 61.5: 6 points clear of the bubble and level
    // with its bottom.
    spinner.setFrame({b.minX() - 6 - kBrtReSpinnerSide, b.maxY() - kBrtReSpinnerSide, kBrtReSpinnerSide, kBrtReSpinnerSide});
    spinner.setSteps(12);
    spinner.startAnimating();
}

void BrtReMsgCell::layoutSubviews()
{
    // Goes straight to ComMsgCell, so a layout defined by the direct base SucMsgCell is not run
    // for this cell.
    ComMsgCell::layoutSubviews();
    const auto msg = reply();
    if (!msg) return;
    const double W = contentView()->bounds().width();
    const bool own = msg->MsgSubType() == kMsgSubTypeSent;
    const bool received = msg->MsgSubType() == kMsgSubTypeReceived;

    // The insets are set before the bubble is sized, so that a cell reused from the other side
    // sizes the bubble for this reply's insets.
    CSContentsView& bubble = *content();
    if (own || received) {
        bubble.textLabel()->setContentInset(own ? kBrtReOwnInsets : kBrtReReceivedInsets);
        bubble.textLabel()->setTextColor(own ? gfx::Color::whiteColor() : gfx::Color::blackColor());
    }
    // The height of 2000 is only room to measure in; sizeToFit cuts the bubble down to its text,
    // and each side then sets the real origin.
    bubble.setFrame({0, 0, kBodyWidthFraction * W, 2000});
    bubble.setText(bodyMarkup(*msg));
    bubble.sizeToFit();

    // The parts are hidden first and each branch below shows what it needs. Asking whether the
    // flag, the retry button and the spinner were made avoids creating them merely to hide them.
    if (unReadFlagIfMade()) unReadFlag()->setHidden(true);
    avatarView()->setHidden(true);
    stampLabel()->setHidden(true);
    recordDownLoadErrorLabel()->setHidden(true);
    if (retryIfMade()) retry()->setHidden(true);
    if (activityIfMade()) activity()->stopAnimating();
    const std::string time = msg->Stamp() ? dateWithSecond(*msg->Stamp(), false) : std::string();
    const gfx::Size size = bubble.bounds().size;
    const auto task = msg->FTTask();

    if (own) {
        bubble.setImage(image());
        bubble.setHighlightedImage(highlightedImage());
        nameLabel_->setText("");
        ui::Label& stamp = *stampLabel();
        stamp.setHidden(false);
        stamp.setText(time);
        stamp.sizeToFit();
        gfx::Rect f = stamp.frame();
        // Placed by the measured width and widened afterwards: with W at 320 and a stamp of 100 it
        // starts at 200 and, now 105 wide, ends 15 points from the edge. The spare 5 keeps the
        // centred text from being cut.
        f.origin = {W - f.width() - 20, 10};
        f.size.width += 5;
        stamp.setFrame(f);
        bubble.setFrame({W - 10 - size.width, f.maxY() + 5, size.width + 5, size.height});

        bool showRetry = false;
        bool spin = false;
        // A reply with a file transfer is judged by the transfer's status, one without by its own.
        // Either way retry and spinner exclude each other, and both are placed only after the
        // bubble has its frame.
        if (task) {
            showRetry = task->Status() == kFTStatusFailed;
            spin = task->Status() == kFTStatusWaiting || task->Status() == kFTStatusTransferring;
        } else {
            showRetry = msg->Status() == kMsgStatusFailed;
            spin = msg->Status() == kMsgStatusSending;
        }
        if (showRetry) placeRetryBesideBubble();
        else if (spin) startSpinnerBesideBubble();
        return;
    }

    if (received) {
        ui::ImageView& avatarImage = *avatarView();
        avatarImage.setHidden(false);
        const auto sender = msg->SenderContact();
        if (sender) {
            const std::weak_ptr<ns::Object> weak = weak_from_this();
            avatarWithContactwithOnlineStatusavatarBlock(sender, false, [weak, sender](const gfx::Image& picture) {
                const auto self = std::static_pointer_cast<BrtReMsgCell>(weak.lock());
                const auto shown = self ? self->reply() : nullptr;
                // The block may come after the cell moved on to another reply.
                if (shown && shown->SenderContact() == sender) self->avatarView()->setImage(picture);
            });
        } else {
            avatarImage.setImage(gfx::Image());
        }
        bubble.setImage(recvImage());
        bubble.setHighlightedImage(recvHighlightedImage());
        const gfx::Font nameFont = gfx::Font::systemFont(kNameFontSize);
        // Without a contact for the sender, the name carried by the message itself is used.
        nameLabel_->setText(sender ? sender->Name() : msg->FromName());
        nameLabel_->setFrame({80, 16, kBodyWidthFraction * W, nameFont.lineHeight()});
        avatarImage.setFrame({10, 16, kBrtReAvatarSide, kBrtReAvatarSide});

        ui::Label& stamp = *stampLabel();
        stamp.setHidden(false);
        stamp.setText(time);
        stamp.sizeToFit();
        gfx::Rect f = stamp.frame();
        // Limits the stamp so that it leaves room for the name. With W at 600 the limit is 140: a
        // stamp of 120 becomes 130 wide and starts at 450, one of 150 is cut to 140 and starts at
        // 440, and both end 20 points from the edge.
        const double widest = 0.4 * W - 100;
        f.size.width = f.width() > widest ? widest : f.width() + 10;
        f.origin = {W - f.width() - 20, 16};
        stamp.setFrame(f);
        bubble.setFrame({65, nameLabel_->frame().maxY() + 2, size.width + 5, size.height});
        return;
    }

    nameLabel_->setText("");
    // Reached only by a reply that is neither sent nor received. A running transfer gets a spinner
    // unless it is a picture's.
    if (task && !std::dynamic_pointer_cast<CEIMFTTask_Image>(task) && task->Status() == kFTStatusTransferring) {
        ZKActivityIndicatorView& spinner = *activity();
        const gfx::Rect b = bubble.frame();
        // Inside the bubble, 16 points from its right and bottom edges: 31 less the spinner's own
        // 15.
        spinner.setFrame({b.maxX() - 31, b.maxY() - 31, 15, 15});
        // The same spinner also serves startSpinnerBesideBubble with 12 steps, so each use sets
        // its own count.
        spinner.setSteps(8);
        spinner.startAnimating();
    }
}

void BrtReMsgCell::updateUIForKeypath(const std::string& keyPath)
{
    const auto msg = reply();
    if (!msg) return;
    if (keyPath == "userInfo.Status") {
        // For an own reply, failed and sending swap the spinner and the retry button, and
        // whichever was showing is put away first. This works on the present layout and does not
        // ask for a new one.
        if (msg->MsgSubType() == kMsgSubTypeSent) {
            if (msg->Status() == kMsgStatusFailed) {
                if (activityIfMade()) activity()->stopAnimating();
                placeRetryBesideBubble();
            } else if (msg->Status() == kMsgStatusSending) {
                if (retryIfMade()) retry()->setHidden(true);
                // A picture shows its progress in the picture itself.
                if (msg->Face() == kFaceImage) {
                    if (activityIfMade()) activity()->stopAnimating();
                } else {
                    startSpinnerBesideBubble();
                }
            }
        } else if (msg->Status() == kMsgStatusRead || msg->Status() == kMsgStatusUnread) {
            // Here the flag may be created, since an unread reply has to show it; a read one hides
            // it.
            unReadFlag()->setHidden(msg->Status() == kMsgStatusRead);
            if (activityIfMade()) activity()->stopAnimating();
        }
    } else if (keyPath == "userInfo.SenderContact.PhotoName") {
        if (const auto sender = msg->SenderContact()) avatarView()->setImage(avatar(*sender, false));
    } else if (keyPath == "FTTask.TransOffset") {
        updateTransferProgress();
    }
}

void BrtReMsgCell::retryButtonPressed()
{
    const auto msg = reply();
    // The status is looked at again at the moment of the press, so a press that arrives once the
    // message no longer counts as failed is dropped.
    if (msg && msg->Status() == kMsgStatusFailed) SucMsgCell::retryButtonPressed();
}

void BrtReMsgCell::avatarDidLoad(const std::shared_ptr<ns::Object>& object)
{
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(object);
    const auto msg = reply();
    const auto sender = msg ? msg->SenderContact() : nullptr;
    // The notification reaches each cell for whichever photo has loaded, so only the one whose JID
    // matches the shown sender goes on. A photo without a JID compares as an empty optional and
    // matches nobody.
    if (!photo || !sender || photo->jid() != std::optional<std::string>(sender->JID()) || !photo->photoFilePath()) return;
    gfx::Image picture = gfx::Image::fromFile(*photo->photoFilePath());
    // A file that cannot be read as a picture leaves the present avatar in place.
    if (picture.isNull()) return;
    // An offline sender's photo is tinted with the mask colour before it is shown.
    if (!isOnline(*sender)) picture = UIImageUtils::imageWithGradientTintColor(picture, KVAvatarMaskColor());
    avatarView()->setImage(picture);
}
