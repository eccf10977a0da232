#pragma once

#include <memory>
#include <string>

#include "app/Views/cells/SucMsgCell.h"

class CEIMMUCMsg;
class CEIMMUCRoom;
class CSLabel;
namespace ui {
class ImageView;
class Label;
class View;
}  // namespace ui

// The chat bubble of a room message: a SucMsgCell with the room's geometry. A received message
// (sub-type 2) shows its sender's name above the bubble, the avatar on the left; a sent one
// (sub-type 1) sits on the right without a name; any other sub-type keeps the single-chat
// layout. A sent message's Status is shown by the room's own rule (sending, failed, unread,
// read), and the long-press menu of a picture or voice clip needs an active room (set by the
// screen before each binding) and the clip's file on disk. Main thread only.
class MucMsgCell : public SucMsgCell {
    NS_OBJECT(MucMsgCell, SucMsgCell)

public:
    static constexpr double kNameFontSize = 15;

    MucMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~MucMsgCell() override;
    static const char* identifier() { return "MucMsgCell"; }

    const std::shared_ptr<CEIMMUCRoom>& room() const { return room_; }
    void setRoom(std::shared_ptr<CEIMMUCRoom> room) { room_ = std::move(room); }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }

    // Declared for the cell's users; nothing of the cell shows or reads them.
    bool showBadge() const { return showBadge_; }
    void setShowBadge(bool showBadge) { showBadge_ = showBadge; }
    const std::shared_ptr<ui::View>& badge() const { return badge_; }
    void setBadge(std::shared_ptr<ui::View> badge) { badge_ = std::move(badge); }
    const std::shared_ptr<ui::ImageView>& stateImageView() const { return stateImageView_; }
    void setStateImageView(std::shared_ptr<ui::ImageView> view) { stateImageView_ = std::move(view); }
    const std::shared_ptr<ui::ImageView>& statusView() const { return statusView_; }
    void setStatusView(std::shared_ptr<ui::ImageView> view) { statusView_ = std::move(view); }
    const std::shared_ptr<CSLabel>& contentLabel() const { return contentLabel_; }
    void setContentLabel(std::shared_ptr<CSLabel> label) { contentLabel_ = std::move(label); }

    void layoutSubviews() override;
    void updateUIForKeypath(const std::string& keyPath) override;
    void handLongPressEvent(ui::GestureRecognizer& recognizer) override;

protected:
    std::shared_ptr<CEIMUserMsg> laidOutMessage() const override;

private:
    std::shared_ptr<CEIMMUCMsg> roomMessage() const;

    std::shared_ptr<CEIMMUCRoom> room_;
    std::shared_ptr<ui::Label> nameLabel_;
    bool showBadge_ = false;
    std::shared_ptr<ui::View> badge_;
    std::shared_ptr<ui::ImageView> stateImageView_;
    std::shared_ptr<ui::ImageView> statusView_;
    std::shared_ptr<CSLabel> contentLabel_;
};
