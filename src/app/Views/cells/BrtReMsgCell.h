#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Views/cells/SucMsgCell.h"

class CEIMBrtMsg;

// One reply to a broadcast in the broadcast detail: the body in a bubble, on the right under its
// time when the user wrote it, on the left with the sender's avatar, name and time when a
// colleague did. An own reply shows its sending state: a spinner while it is sent (or while its
// transfer waits or runs), the retry button when sending failed, neither once sent. The retry
// button offers sending again only while the reply's Status is 5; the detail screen carries it
// out (ZKConversationRetryHost).
//
// Built on the chat bubble cell for what the two share: the bubble and its images, the copy
// menu on a long press (here only on text replies), the bubble's highlight under a touch and the
// transfer progress shown in the bubble (its fraction kept within 0 and 1, 0 for an empty file).
// Main thread only, except for the changes of the observed reply.
class BrtReMsgCell : public SucMsgCell {
    NS_OBJECT(BrtReMsgCell, SucMsgCell)

public:
    static constexpr double kTextWidth = 375;
    static constexpr double kNameFontSize = 12;

    BrtReMsgCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~BrtReMsgCell() override;

    // The row height of a reply; the default row height for anything else.
    static double tableViewrowHeightForObject(ui::TableView& tableView, const std::shared_ptr<ns::Object>& object);

    // Shows `object` (a null one is ignored); the long press goes only to text replies.
    void setObjectforIndexPath(const std::shared_ptr<ns::Object>& object, const ui::IndexPath& indexPath) override;
    void layoutSubviews() override;
    void updateUIForKeypath(const std::string& keyPath) override;
    // Offers sending again, only for a failed reply.
    void retryButtonPressed() override;

    const std::shared_ptr<ui::ImageView>& avatarView();
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    // The time above the bubble (a plain label, unlike the chat's time row).
    const std::shared_ptr<ui::Label>& stampLabel();

    // A photo record arrived ("kContactAvatarDidLoad"): the sender's file becomes the avatar,
    // tinted while the sender is offline. Anything else changes nothing.
    void avatarDidLoad(const std::shared_ptr<ns::Object>& object);

protected:
    // The reply, for the copy menu and the transfer progress the chat bubble cell gives.
    std::shared_ptr<CEIMUserMsg> laidOutMessage() const override;

private:
    std::shared_ptr<CEIMBrtMsg> reply() const;
    void startSpinnerBesideBubble();

    std::shared_ptr<ui::ImageView> avatarView_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> stampLabel_;
};
