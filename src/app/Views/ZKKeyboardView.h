#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Controllers/ZKMoreActionController.h"
#include "platform/foundation/Range.h"
#include "platform/ui/GrowingTextView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/View.h"

namespace ns {
struct Notification;
}
namespace ui {
class Button;
class ImageView;
}  // namespace ui
class ZKEmoticonNode;
class ZKKeyboardPanel;

// The caret mark meaning "no caret to restore" in ZKKeyboardView::emojiRange (the largest signed
// 32-bit value, as the toolkit's not-found marker).
inline constexpr std::size_t kZKEmojiRangeNotFound = INT32_MAX;

// The input bar at the foot of the conversation screens: a growing text field with a Send return
// key, a camera button opening the more-actions popover and an emoticon button sliding the
// emoticon panel up under the bar. It follows the keyboard and the panel, reports each move and
// each change of its height to its owner, refuses committed text beyond kTextLimit UTF-16 units,
// deletes a typed emoticon token as one unit, and can show a one-line notice row instead of the
// input controls.
//
// The owner makes it over its root view (the host, held weakly) and hears it through the blocks
// it installs (each add...Handler stores a copy, a later one replacing the earlier). Boards:
// none (bar at the bottom), keyboard (bar on the keyboard), panel (bar kPanelHeight above the
// bottom, the panel under it). The panel is made on first need and inserted into the host below
// the bar; it stays there when the bar goes. Main thread only.
class ZKKeyboardView : public ui::View,
                       public ui::GrowingTextViewDelegate,
                       public ui::PopoverControllerDelegate,
                       public ZKMoreActionControllerDelegate {
public:
    static constexpr double kBarHeight = 64;
    static constexpr double kPanelHeight = 218;
    static constexpr double kDefaultAnimationDuration = 0.25;
    static constexpr std::size_t kTextLimit = 500;                     // UTF-16 units
    static constexpr std::int64_t kFreeSpaceThreshold = 209'715'200;  // bytes to take a picture
    static constexpr int kTipsLabelTag = 124;

    using DidMoveHandler = std::function<void(bool shown)>;
    using HeightChangedHandler = std::function<void(double difference)>;
    using SendTextHandler = std::function<void(const std::string& text)>;
    using SelectionHandler = std::function<void(ns::Range selectedRange)>;
    using EmoticonPickedHandler = std::function<void(const std::string& text)>;
    using MorePickedHandler = std::function<void(int action)>;

    // The bar over `host`, added to it and brought to the front; null without a host.
    static std::shared_ptr<ZKKeyboardView> initWithView(const std::shared_ptr<ui::View>& host);
    // The same; the key is not used.
    static std::shared_ptr<ZKKeyboardView> initWithViewwithKey(const std::shared_ptr<ui::View>& host,
                                                               const std::string& key);
    // A plain view without the bar's content (initWithFrame:); the screens use initWithView.
    explicit ZKKeyboardView(const gfx::Rect& frame);
    ~ZKKeyboardView() override;

    const char* className() const override { return "ZKKeyboardView"; }

    // --- Content.
    // The field's text.
    std::string text() const;
    void setText(const std::string& text);
    // Enables or disables the two buttons and lets the field be edited or not.
    void setEnabled(bool enabled);
    // Ends editing as any view does (the keyboard goes), then closes the panel when it is up.
    bool endEditing(bool force) override;
    // Display mode 0 (input row) or 1 (notice row showing `text` when not empty); the same
    // mode again changes nothing.
    void exchangeWithTypeuserInfo(int type, const std::string& text) { exchangeWithTypeuserInfoanimation(type, text, true); }
    void exchangeWithTypeuserInfoanimation(int type, const std::string& text, bool animated);
    int currentType() const { return currentType_; }

    // --- The owner's blocks.
    void addViewSendTextHandler(SendTextHandler handler) { sendTextHandler_ = std::move(handler); }
    void addViewDidMoveHandler(DidMoveHandler handler) { didMoveHandler_ = std::move(handler); }
    void addViewHeightChangedHandler(HeightChangedHandler handler) { heightChangedHandler_ = std::move(handler); }
    void addTextViewDidChangedHandler(SelectionHandler handler) { didChangeSelectionHandler_ = std::move(handler); }
    // Installed on the panel (made now when needed): the owner's block gets "[phrase]", then the
    // field becomes first responder and takes the caret the owner left in emojiRange.
    void addEmoticonDidPickedHandler(EmoticonPickedHandler handler);
    void addMoreDidPickedHandler(MorePickedHandler handler) { moreDidPickedHandler_ = std::move(handler); }

    // --- Controls and boards.
    void cameraPressed(ui::Button* sender);
    void emotionPressed(ui::Button* sender);
    // Does nothing; no control calls it.
    void morePressed(ui::Button*) {}
    // Deletes the emoticon token right before the caret, if any, as one unit: NO when it did,
    // YES when the ordinary one-character deletion should go ahead.
    bool backspace();
    // Replaces `range` (UTF-16 units) of the field; nothing without a range.
    void replaceTextInRangewithText(const std::optional<ns::Range>& range, const std::string& text);
    bool textInputShouldReplaceTextInRangereplacementText(ns::Range, const std::string&) { return true; }
    // Brings the panel up under the bar (only while the emoticon button is selected); `move`
    // moves the bar too.
    void presentKeyboardWithAnimationchangeFrames(bool animated, bool move);
    // Takes the panel down with the bar (only while the emoticon button is not selected).
    void dismissKeyboard();
    // Deselects the emoticon button and takes the panel down with the bar.
    void dismissAllBoard();

    // --- Delegate answers.
    void controlleractionDidPickedWithIndex(ZKMoreActionController& controller, int index) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;
    void growingTextViewwillChangeHeight(ui::GrowingTextView& view, double height) override;
    void growingTextViewDidBeginEditing(ui::GrowingTextView& view) override;
    void growingTextViewDidChange(ui::GrowingTextView& view) override;
    void growingTextViewDidChangeSelection(ui::GrowingTextView& view) override;
    bool growingTextViewshouldChangeTextInRangereplacementText(ui::GrowingTextView& view, ns::Range range,
                                                               const std::string& text) override;

    // --- Keyboard notifications (observed while the bar lives).
    void inputKeyboardWillShow(const ns::Notification& notification);
    void inputKeyboardWillHide(const ns::Notification& notification);
    void inputKeyboardDidHide(const ns::Notification&) {}
    void applicationDidEnterBackground(const ns::Notification&) {}

    // --- Parts, for the owners (and tests).
    const std::shared_ptr<ui::Button>& emotion() const { return emotion_; }
    const std::shared_ptr<ui::Button>& camera() const { return camera_; }
    // A screen without the camera (the broadcast detail) hides the button and sets this to
    // null: enabling and deselecting no longer reach it.
    void setCamera(std::shared_ptr<ui::Button> camera) { camera_ = std::move(camera); }
    const std::shared_ptr<ui::GrowingTextView>& textView() const { return textView_; }
    const std::shared_ptr<ui::ImageView>& textViewBackgroundView() const { return textViewBackgroundView_; }
    std::shared_ptr<ui::View> superView() const { return superView_.lock(); }
    // Made on first use.
    const std::shared_ptr<ui::View>& inputBackgroundView();
    const std::shared_ptr<ui::View>& tipsBackgroundView();
    const std::shared_ptr<ZKKeyboardPanel>& keyboardPanel();
    // The popover anchored at the bar (the screens also keep their photo-library popover here).
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    void setPopover(std::shared_ptr<ui::PopoverController> popover) { popover_ = std::move(popover); }
    ns::Range emojiRange() const { return emojiRange_; }
    void setEmojiRange(ns::Range range) { emojiRange_ = range; }
    const std::string& tempText() const { return tempText_; }
    void setTempText(std::string text) { tempText_ = std::move(text); }
    int animationCure() const { return animationCure_; }
    double animationDuration() const { return animationDuration_; }

    // The emoticons the backspace matches: the shared table unless set.
    void setEmoticons(std::vector<std::shared_ptr<ZKEmoticonNode>> emoticons);

private:
    struct HostOnly {
        explicit HostOnly() = default;
    };

public:
    // For initWithView only (the key cannot be made elsewhere).
    ZKKeyboardView(HostOnly, const std::shared_ptr<ui::View>& host);

private:
    void setUp();
    void registerNotifications();
    double hostHeight() const;
    // Runs `moves` in a block animation of the stored duration and curve.
    void animateMove(const std::function<void()>& moves) const;
    // The bar to the bottom, the panel under it, the bar in front; then the move block (NO).
    void moveToBottomWithPanel();
    void bringToFront();
    void tellMoved(bool shown) const;
    bool isFieldFirstResponder() const;
    const std::vector<std::shared_ptr<ZKEmoticonNode>>& emoticons() const;

    int animationCure_ = 0;
    double animationDuration_ = 0;
    std::shared_ptr<ui::Button> emotion_;
    std::shared_ptr<ui::Button> camera_;
    std::shared_ptr<ui::ImageView> textViewBackgroundView_;
    std::shared_ptr<ui::GrowingTextView> textView_;
    std::weak_ptr<ui::View> superView_;
    std::shared_ptr<ui::View> inputBackgroundView_;
    std::shared_ptr<ui::View> tipsBackgroundView_;
    std::shared_ptr<ZKKeyboardPanel> keyboardPanel_;
    DidMoveHandler didMoveHandler_;
    HeightChangedHandler heightChangedHandler_;
    SendTextHandler sendTextHandler_;
    SelectionHandler didChangeSelectionHandler_;
    MorePickedHandler moreDidPickedHandler_;
    std::shared_ptr<ui::PopoverController> popover_;
    int currentType_ = 0;
    std::string tempText_;
    ns::Range emojiRange_{kZKEmojiRangeNotFound, 0};
    std::optional<std::vector<std::shared_ptr<ZKEmoticonNode>>> emoticons_;
    bool observing_ = false;
};
