#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ns {
struct Notification;
}
struct ZKEmoticonMode;
class ZKEmoticonPreview;
class ZKEmoticonsPopupView;

// What the two emoticon panels share: a container holding the preview bubble and the grid area;
// the panel turns the grid's notifications of its own size into calls of its handlers (always
// later, on the main thread) and places the bubble over the emoticon under the finger. Which
// size's notifications it hears, its grid-area frame and the bubble's offset come from the
// panel class's column of the size table; what the grid inside shows follows the app-wide
// switch. Every live panel of a size receives every pick, highlight and delete of that size.
// Main thread only.
class ZKEmoticonPanel : public ui::View {
public:
    using PickHandler = std::function<void(const std::string& text)>;
    using BackspaceHandler = std::function<void()>;

    ~ZKEmoticonPanel() override;

    // Each stores the handler, replacing an earlier one.
    void addEmoticonDidPickedHandler(PickHandler handler) { setEmoticonDidPickedHandler(std::move(handler)); }
    void addBackspaceDidPickedHandler(BackspaceHandler handler) { setBackspaceDidPickedHandler(std::move(handler)); }
    void setEmoticonDidPickedHandler(PickHandler handler) { emoticonDidPickedHandler_ = std::move(handler); }
    void setBackspaceDidPickedHandler(BackspaceHandler handler) { backspaceDidPickedHandler_ = std::move(handler); }

    // The observers. A highlight shows the bubble over its emoticon (or hides it for none); a
    // pick hands "[phrase]" to the pick handler; a delete reaches the delete handler after a
    // pass through a global queue. Each continues in a later turn of the main queue.
    void emoticonDidHighlighted(const ns::Notification& notification);
    void emoticonDidPicked(const ns::Notification& notification);
    void backspaceDidPicked(const ns::Notification& notification);

    void registerForObserver();
    void unregisterFromObserver();

    const std::shared_ptr<ui::View>& emoticonView();
    const std::shared_ptr<ZKEmoticonPreview>& emoticonPreviewView();
    const std::shared_ptr<ZKEmoticonsPopupView>& emoticonsPopupView();

protected:
    // `classMode` is the panel class's column; `hearsPicks` whether it observes picks.
    ZKEmoticonPanel(const gfx::Rect& frame, const ZKEmoticonMode& classMode, bool hearsPicks);
    // Builds the container, the bubble and the grid area, in that order, then registers.
    void build();

private:
    const ZKEmoticonMode& classMode_;
    bool hearsPicks_;
    std::shared_ptr<ui::View> emoticonView_;
    std::shared_ptr<ZKEmoticonPreview> emoticonPreviewView_;
    std::shared_ptr<ZKEmoticonsPopupView> emoticonsPopupView_;
    PickHandler emoticonDidPickedHandler_;
    BackspaceHandler backspaceDidPickedHandler_;
};
