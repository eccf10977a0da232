#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Controllers/ZKMoreActionController.h"
#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "app/Views/cells/CSTableViewCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"

class CEIMUserMsg;
class CEIMSUCMsg;
class CSContentsView;
class ZKActivityIndicatorView;
namespace ui {
class Button;
class ImageView;
class LongPressGestureRecognizer;
}  // namespace ui

// The time row above a bubble: its text on a light grey rounded plate, 5 points in from the
// sides and 2 from the top and bottom.
class TimeLabel : public ui::Label {
public:
    TimeLabel();
    const char* className() const override { return "TimeLabel"; }
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
};

// The parts every chat bubble cell shares, each made on first use and put into the content
// view: the bubble, the avatar button, the time row, the voice download-error text, the retry
// button, the spinner and the unread-voice mark. The bubble pictures are made once per process.
class ComMsgCell : public CSTableViewCell, public CSMessageCellHost {
    NS_OBJECT(ComMsgCell, CSTableViewCell)

public:
    ComMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ComMsgCell() override;

    // The message shown, when it is a message with a sender.
    std::shared_ptr<CEIMUserMsg> userInfo() const override;

    const std::shared_ptr<CSContentsView>& content();
    const std::optional<ui::IndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<ui::IndexPath> indexPath) { indexPath_ = std::move(indexPath); }
    const std::shared_ptr<ui::Button>& avatarButton();
    const std::shared_ptr<TimeLabel>& stampLabel();
    const std::shared_ptr<ui::Label>& recordDownLoadErrorLabel();
    const std::shared_ptr<ui::Button>& retry();
    const std::shared_ptr<ZKActivityIndicatorView>& activity();
    const std::shared_ptr<ui::ImageView>& unReadFlag();

    // Called with the message when the avatar is tapped.
    using AvatarHandler = std::function<void(const std::shared_ptr<CEIMUserMsg>&)>;
    void setAvatarHandler(AvatarHandler handler) { avatarHandler_ = std::move(handler); }
    void avatarButtonClick();

    // Binds the row; the base does nothing.
    virtual void setObjectforIndexPath(const std::shared_ptr<ns::Object>& object, const ui::IndexPath& indexPath);
    // The retry button's action; the base does nothing.
    virtual void retryButtonPressed();

    // The bubble pictures, stretchable with caps of 30: sent, sent pressed, received, received
    // pressed.
    static const gfx::Image& image();
    static const gfx::Image& highlightedImage();
    static const gfx::Image& recvImage();
    static const gfx::Image& recvHighlightedImage();

protected:
    // The part if made already (null otherwise), for the updates that must not make parts.
    const std::shared_ptr<ZKActivityIndicatorView>& activityIfMade() const { return activity_; }
    const std::shared_ptr<ui::Button>& retryIfMade() const { return retry_; }
    const std::shared_ptr<ui::ImageView>& unReadFlagIfMade() const { return unReadFlag_; }

private:
    std::shared_ptr<CSContentsView> content_;
    std::optional<ui::IndexPath> indexPath_;
    std::shared_ptr<ui::Button> avatarButton_;
    std::shared_ptr<TimeLabel> stampLabel_;
    std::shared_ptr<ui::Label> recordDownLoadErrorLabel_;
    std::shared_ptr<ui::Button> retry_;
    std::shared_ptr<ZKActivityIndicatorView> activity_;
    std::shared_ptr<ui::ImageView> unReadFlag_;
    AvatarHandler avatarHandler_;
};

// The chat bubble of a single-chat message: avatar and bubble on the sender's side, the time
// row above when the message shows one, and the marks of its state (the sending spinner, the
// retry button, the unread-voice mark, the voice download error), kept up to date by observing
// the message's Status, its sender's photo and its transfer's progress. A long press on a text
// bubble offers Copy; the retry button offers resending through a popover, which the
// conversation screen carries out (ZKConversationRetryHost). Also computes the row heights of
// single-chat, room and broadcast bubbles.
class SucMsgCell : public ComMsgCell, public ZKMoreActionControllerDelegate, public ui::PopoverControllerDelegate {
    NS_OBJECT(SucMsgCell, ComMsgCell)

public:
    // Heights of the parts of a row.
    static constexpr double kBodyFontSize = 17;
    static constexpr double kStampFontSize = 12;
    static constexpr double kBodyWidthFraction = 0.6;
    static constexpr double kFileRowHeight = 89;
    static constexpr double kSpinnerSize = 18.5;

    SucMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~SucMsgCell() override;

    // The row height of a row showing `object` in `tableView`.
    static double tableViewrowHeightForObject(ui::TableView& tableView, const std::shared_ptr<ns::Object>& object);
    // The markup of a message's body as a bubble shows it ("" when there is none).
    static std::string bodyMarkup(CEIMUserMsg& message);

    // Moves the transfer observation and the long press to `object`, binds it and lays out.
    // A null object is ignored.
    void setObjectforIndexPath(const std::shared_ptr<ns::Object>& object, const ui::IndexPath& indexPath) override;
    void layoutSubviews() override;

    std::vector<std::string> observableKeypaths() const override;
    void updateUIForKeypath(const std::string& keyPath) override;

    // Offers resending in a popover over the bubble.
    void retryButtonPressed() override;
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    void controlleractionDidPickedWithIndex(ZKMoreActionController& controller, int index) override;

    // The copy menu.
    bool canBecomeFirstResponder() const override { return true; }
    virtual void handLongPressEvent(ui::GestureRecognizer& recognizer);
    void setMenuVisible();
    bool canPerformActionwithSender(std::string_view action, ns::Object* sender) override;
    void performActionwithSender(std::string_view action, ns::Object* sender) override;
    void copy(ns::Object* sender);
    using ui::View::copy;

    void setHighlightedanimated(bool highlighted, bool animated) override;
    void setSelectedanimated(bool selected, bool animated) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

protected:
    // The message this cell lays out as a single-chat bubble: a CEIMSUCMsg here.
    virtual std::shared_ptr<CEIMUserMsg> laidOutMessage() const;
    // Whether a message shows a time row above its bubble.
    static bool showsTime(const CEIMUserMsg& message);
    // The parts the bubble layouts share. The bubble gets the side's insets and text colour, the
    // message's markup and its fitted size at 0.6 of the content width (at 0, 0).
    void fitBubble(CEIMUserMsg& message, bool sent);
    // Hides the unread mark, the time row, the download error and the retry button and stops
    // the spinner.
    void hideMarks();
    // The sender's picture on the avatar button.
    void showSenderAvatar(const CEIMUserMsg& message);
    // Shows the time row of `message` widened by `grow`, centred on the content view, 30 from the
    // top; the top of what goes below it.
    double showTimeRow(const CEIMUserMsg& message, double grow);
    // A sent message's retry button or spinner, from its task's status or else its own.
    void showSentMarks(const CEIMUserMsg& message);
    // A received voice clip's unread mark or download error, or another file's spinner.
    void showReceivedMarks(const CEIMUserMsg& message);
    // The sent message's spinner left of the bubble, turning unless `still`.
    void showSendingSpinner(bool still);
    // A sent message's Status shown: sending, failed, or neither.
    void applySentStatus(const CEIMUserMsg& message);
    void placeRetryBesideBubble();
    // Whether the file of a message's task is on disk.
    static bool taskFileExists(const CEIMUserMsg& message);
    void showMenu();

private:
    std::shared_ptr<CEIMSUCMsg> message() const;
    // The progress of the message's transfer reaches the picture or file bar that carries its id.
    void updateTransferProgress();
    void menuWillAppear();
    void menuWillDisappear();
    void unhighlightBubbleLater();

    std::shared_ptr<ui::LongPressGestureRecognizer> lpress_;
    std::shared_ptr<ui::PopoverController> popover_;
    // The transfer-progress observation and the message it is on.
    std::shared_ptr<ns::Object> observed_;
    ns::ObservationToken transOffsetToken_;
    ns::NotificationToken menuToken_;
};

// What the cell asks of the conversation screen it sits in: resending the message of a cell.
class ZKConversationRetryHost {
public:
    virtual ~ZKConversationRetryHost() = default;
    virtual void retryWithCell(SucMsgCell& cell) = 0;
};

// The transfer fraction of a task: 0 for a file of size 0, kept within 0 to 1.
double transferFraction(std::int64_t transferred, std::int64_t fileSize);
