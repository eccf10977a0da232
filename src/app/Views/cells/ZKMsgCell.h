#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/cells/CSTableViewCell.h"
#include "platform/foundation/NotificationCenter.h"

class CEIMMUCRoom;
class CSLabel;
namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace ui

// The row of the two conversation list tabs: a single chat (CEIMSUCMsg), a broadcast
// (CEIMBrtMsg), a system message (CEIMSysMsg) or a room (CEIMMUCRoom). It shows the avatar or
// icon with an unread mark (a count for chats and rooms, a dot for broadcasts and system
// messages), the name line with the time stamp at its right (rooms: their state or time as the
// caption), a caption under the icon of broadcasts and system messages, and a one-line preview
// with a spinner or a failure icon in front while the latest own message is being sent or has
// failed.
//
// The row lays itself out again when its object's Status changes (any thread: the change is
// forwarded to the main thread), redraws a room row when the room's member list changes or the
// room could not be entered (block observers on the main queue holding the row weakly), and
// takes a loaded photo of its peer (greyed while the peer is offline). The unread count of a
// chat or room is read from the store at each layout. Made with CSTableViewCell::make, in the
// subtitle style whatever style is asked. Main thread only.
class ZKMsgCell : public CSTableViewCell {
    NS_OBJECT(ZKMsgCell, CSTableViewCell)

public:
    ZKMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ZKMsgCell() override;

    static std::string identifier() { return "ZKMsgCell"; }
    static std::string cellIdentifier() { return "ZKMsgCell"; }

    // Binds the object and fills the row.
    void setObject(std::shared_ptr<ns::Object> object);
    // Fills the row of a room.
    void refreshViewWithRoom(const std::shared_ptr<CEIMMUCRoom>& room);
    void layoutSubviews() override;

    // The object's MsgType; 0 without a message.
    std::int32_t msgType() const;
    // The sending state the row shows: 4 sending, 5 failed, anything else nothing.
    std::int32_t status() const;

    std::vector<std::string> observableKeypaths() const override { return {"userInfo.Status"}; }
    void updateUIForKeypath(const std::string& keyPath) override;
    // A photo loaded (the record of kContactAvatarDidLoad); any other object or none sets the
    // row's avatar again.
    void avatarDidLoad(const std::shared_ptr<ns::Object>& photo);

    // Parts, made on first use and put into the content view.
    const std::shared_ptr<ui::ImageView>& statusView();
    const std::shared_ptr<ui::Label>& stampLabel();
    const std::shared_ptr<ui::ImageView>& badge();
    const std::shared_ptr<CSLabel>& contentLabel();
    const std::shared_ptr<ui::ActivityIndicatorView>& activity();
    const std::shared_ptr<ui::ImageView>& stateImageView();
    const std::shared_ptr<ui::ImageView>& mucBadge();
    const std::shared_ptr<ui::Label>& mucBadgeCountLabel();
    bool showBadge() const { return showBadge_; }
    void setShowBadge(bool show) { showBadge_ = show; }

private:
    void addObservers();
    void removeObservers();
    // The preview from markup, one line.
    void showPreview(const std::string& markup);
    // Shows the sending state in front of the preview at x (layout) or only toggles it (fill).
    void showSendingState(std::int32_t state);
    void placeSendingState(std::int32_t state, double& x);
    // Places the count label and its background over the avatar's top right corner.
    void placeCount();

    bool showBadge_ = false;
    std::shared_ptr<ui::ImageView> statusView_;
    std::shared_ptr<ui::Label> stampLabel_;
    std::shared_ptr<ui::ImageView> badge_;
    std::shared_ptr<CSLabel> contentLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    std::shared_ptr<ui::ImageView> stateImageView_;
    std::shared_ptr<ui::ImageView> mucBadge_;
    std::shared_ptr<ui::Label> mucBadgeCountLabel_;
    std::shared_ptr<ui::View> captionLine_;
    std::vector<ns::NotificationToken> observers_;
};
