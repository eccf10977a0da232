#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/SegmentedControl.h"

namespace ui {
class ImageView;
}

// The two-segment control of the messages tab (chats, then broadcasts and system messages)
// with a mark over each segment that holds unread items: the chat mark on the top of the border
// between the segments, the other on the control's top right corner. The marks show that
// something is unread, not how much. Main thread only.
class ZKSegmentedControl : public ui::SegmentedControl {
public:
    explicit ZKSegmentedControl(std::vector<std::string> items = {});
    const char* className() const override { return "ZKSegmentedControl"; }

    int sucMsgUnreadCount() const { return sucMsgUnreadCount_; }
    // Stores the count and asks for layout.
    void setSucMsgUnreadCount(int count);
    int appMsgUnreadCount() const { return appMsgUnreadCount_; }
    void setAppMsgUnreadCount(int count);

    // The marks, made hidden on first use with the skin image "msg_cell_badge" at its size.
    const std::shared_ptr<ui::ImageView>& badgeForSuc();
    const std::shared_ptr<ui::ImageView>& badgeForApp();

    void layoutSubviews() override;
    // Places or hides the two marks.
    void updateUI();

private:
    std::shared_ptr<ui::ImageView> makeMark();

    int sucMsgUnreadCount_ = 0;
    int appMsgUnreadCount_ = 0;
    std::shared_ptr<ui::ImageView> badgeForSuc_;
    std::shared_ptr<ui::ImageView> badgeForApp_;
};
