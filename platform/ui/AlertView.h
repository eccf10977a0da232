#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class AlertView;
class Button;
class Label;
class Window;

// What an alert tells its delegate: a tapped button (by index), then will and did dismiss with
// that index. Every method is optional.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void alertViewclickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewwillDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewdidDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
};

// A modal box with a title, a message and buttons, shown in a window of its own at the alert
// level over everything (the screen behind is dimmed and takes no touches). Buttons are
// numbered as the toolkit numbers them: the cancel button first (index 0) when there is one,
// then the others in order; two buttons stand side by side in that order, more stand in a
// column with the cancel button last.
//
// An alert shown while another is up covers it; when the newer goes the older shows again.
// While shown an alert is kept alive by the stack of shown alerts. The delegate is held
// weakly. Main thread only.
class AlertView : public View {
public:
    static constexpr double kWidth = 270;

    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    ~AlertView() override;

    const char* className() const override { return "AlertView"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Returns the new button's index.
    int addButtonWithTitle(std::string title);
    std::string buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    // -1 when there is none.
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);
    int firstOtherButtonIndex() const;
    // The button views, by index.
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    bool isVisible() const { return window_ != nullptr; }
    // Shows the alert above everything (nothing when it is shown already).
    void show();
    // Takes the alert down as if button `index` had been tapped, without the clicked call.
    void dismissWithClickedButtonIndexanimated(int index, bool animated);

    // The alerts on the screen, the one in front last.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    // Takes every alert down without telling delegates (between tests).
    static void removeAll();

    void layoutSubviews() override;

private:
    void buttonTapped(int index);
    void rebuildButtons();
    gfx::Size fittingSize();

    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> titles_;
    int cancelIndex_ = -1;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Window> window_;
};

}  // namespace ui
