/*
 * Reuses the steps SucMsgCell offers (fit the bubble, hide the marks, avatar, time row, sent or
 * received marks) and does the placing for a room itself. The inherited code reaches the message
 * through laidOutMessage, so its progress, menu and copy parts work on room messages too. Status
 * changes of a sent message get a rule of their own here before the inherited one applies; other
 * key paths go to the base class.
 */
#include "app/Views/cells/MucMsgCell.h"

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/ZKActivityIndicatorView.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/categories/UIColorAdditions.h"

NS_OBJECT_IMPL(MucMsgCell)

namespace {

constexpr double kMucAvatarSide = 50;

}  // namespace

MucMsgCell::MucMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : SucMsgCell(style, std::move(reuseIdentifier))
{
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setBackgroundColor(gfx::Color::clearColor());
    nameLabel_->setTextColor(UIColorAdditions::colorWithHexString("#6c6c6c"));
    nameLabel_->setFont(gfx::Font::systemFont(kNameFontSize));
    contentView()->addSubview(nameLabel_);
}

MucMsgCell::~MucMsgCell() = default;

std::shared_ptr<CEIMMUCMsg> MucMsgCell::roomMessage() const
{
    return std::dynamic_pointer_cast<CEIMMUCMsg>(CSTableViewCell::userInfo());
}

// The inherited steps ask this hook for the message, so they see the room message instead of the
// result of SucMsgCell's cast to CEIMSUCMsg.
std::shared_ptr<CEIMUserMsg> MucMsgCell::laidOutMessage() const { return roomMessage(); }

void MucMsgCell::layoutSubviews()
{
    const auto msg = roomMessage();
    const bool sent = msg && msg->MsgSubType() == kMsgSubTypeSent;
    const bool received = msg && msg->MsgSubType() == kMsgSubTypeReceived;
    // Cells are reused: the name of an earlier row is cleared before the branches, since just the
    // received layout sets one.
    nameLabel_->setText(std::string());
    nameLabel_->setFrame({});
    if (!sent && !received) {
        // Other sub-types keep the single-chat bubble, without a name.
        SucMsgCell::layoutSubviews();
        return;
    }
    // Skips SucMsgCell's layout, which would place the bubble and avatar by the single-chat
    // geometry.
    ComMsgCell::layoutSubviews();
    const double W = contentView()->bounds().width();
    fitBubble(*msg, sent);
    hideMarks();
    showSenderAvatar(*msg);
    const double top = showTimeRow(*msg, 20);

    CSContentsView& bubble = *content();
    const gfx::Size size = bubble.bounds().size;
    if (sent) {
        nameLabel_->setFrame({10, top, 0, 0});
        avatarButton()->setFrame({W - 58, top, kMucAvatarSide, kMucAvatarSide});
        // With W 320 and a bubble 100 wide, x is 156 and the right edge 256, 6 points before the
        // avatar at 262.
        bubble.setFrame({W - 8 - size.width - kMucAvatarSide - 6, top, size.width, size.height});
        showSentMarks(*msg);
        return;
    }
    nameLabel_->setText(msg->FromName());
    nameLabel_->setFrame({69, top, kBodyWidthFraction * W, nameLabel_->font().lineHeight()});
    avatarButton()->setFrame({10, top, kMucAvatarSide, kMucAvatarSide});
    bubble.setFrame({64, nameLabel_->frame().maxY() + 2, size.width, size.height});
    showReceivedMarks(*msg);
}

void MucMsgCell::updateUIForKeypath(const std::string& keyPath)
{
    const auto msg = roomMessage();
    if (!msg) return;
    if (keyPath != "userInfo.Status") {
        SucMsgCell::updateUIForKeypath(keyPath);
        return;
    }
    if (msg->MsgSubType() != kMsgSubTypeSent) return;
    const std::int32_t status = msg->Status();
    if (status == kMsgStatusUnread || status == kMsgStatusRead) {
        unReadFlag()->setHidden(status == kMsgStatusRead);
        if (activityIfMade()) activity()->stopAnimating();
        return;
    }
    // Neither read nor unread: the inherited rule handles failed and sending, and stops the
    // spinner for other values.
    applySentStatus(*msg);
}

void MucMsgCell::handLongPressEvent(ui::GestureRecognizer& recognizer)
{
    const auto state = recognizer.state();
    // A long press goes on reporting after it has begun; these later states must not open the menu
    // again.
    if (state == ui::GestureRecognizerState::Changed || state == ui::GestureRecognizerState::Ended ||
        state == ui::GestureRecognizerState::Cancelled)
        return;
    const auto msg = roomMessage();
    if (!msg) return;
    const std::int32_t face = msg->Face();
    if (face == kFaceText || face == kFaceEmoticon) {
        showMenu();
        return;
    }
    if (face != kFaceImage && face != kFaceVoice) return;
    if (ui::MenuController::sharedMenuController().isMenuVisible()) return;
    if (!room_ || room_->Status() != kRoomStatusIn || !taskFileExists(*msg)) return;
    showMenu();
}
