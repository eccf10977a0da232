/*
 * Links the emoticon grid to whoever owns the panel through the notification center. Touches on a
 * grid page post notifications; the observers registered here turn them into bubble moves or
 * handler calls, each deferred to the main queue and holding the panel weakly. The subviews are
 * created on first use, the container before its children, and build() has to run once a
 * shared_ptr owns the panel, because registering calls sharedFromThis().
 */
#include "app/Views/Emoticons/ZKEmoticonPanel.h"

#include "app/Helpers/UIView+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "app/Views/Emoticons/ZKEmoticonPreview.h"
#include "app/Views/Emoticons/ZKEmoticonsPopupView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

// The mode is held by reference, so it must outlive the panel, as the two constexpr columns do.
ZKEmoticonPanel::ZKEmoticonPanel(const gfx::Rect& frame, const ZKEmoticonMode& classMode, bool hearsPicks)
    : ui::View(frame), classMode_(classMode), hearsPicks_(hearsPicks)
{
}

ZKEmoticonPanel::~ZKEmoticonPanel()
{
    unregisterFromObserver();
}

void ZKEmoticonPanel::build()
{
    // Creation order is stacking order: the grid area lands above the bubble, which is why a
    // highlight has to bring the bubble forward.
    emoticonView();
    emoticonPreviewView();
    emoticonsPopupView();
    registerForObserver();
}

const std::shared_ptr<ui::View>& ZKEmoticonPanel::emoticonView()
{
    if (!emoticonView_) {
        emoticonView_ = std::make_shared<ui::View>(bounds());
        addSubview(emoticonView_);
    }
    return emoticonView_;
}

const std::shared_ptr<ZKEmoticonPreview>& ZKEmoticonPanel::emoticonPreviewView()
{
    if (!emoticonPreviewView_) {
        emoticonPreviewView_ = std::make_shared<ZKEmoticonPreview>();
        emoticonView()->addSubview(emoticonPreviewView_);
    }
    return emoticonPreviewView_;
}

const std::shared_ptr<ZKEmoticonsPopupView>& ZKEmoticonPanel::emoticonsPopupView()
{
    if (!emoticonsPopupView_) {
        gfx::Rect frame = classMode_.gridAreaFrame;
        // The normal column has width 0 here, so a container 625 wide gives a grid area of 625 x
        // 218; the big column keeps its own 1024.
        if (frame.size.width == 0) frame.size.width = emoticonView()->bounds().size.width;
        emoticonsPopupView_ = std::make_shared<ZKEmoticonsPopupView>(frame);
        emoticonView()->addSubview(emoticonsPopupView_);
    }
    return emoticonsPopupView_;
}

void ZKEmoticonPanel::registerForObserver()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    // The center's closures hold the panel weakly; a strong capture would keep it alive and the
    // destructor that unregisters would never run.
    const std::weak_ptr<ZKEmoticonPanel> weak = std::static_pointer_cast<ZKEmoticonPanel>(sharedFromThis());
    center.addObserver(this, [weak](const ns::Notification& n) {
        if (const auto self = weak.lock()) self->emoticonDidHighlighted(n);
    }, classMode_.highlightNotification);
    if (hearsPicks_) {
        center.addObserver(this, [weak](const ns::Notification& n) {
            if (const auto self = weak.lock()) self->emoticonDidPicked(n);
        }, classMode_.pickNotification);
    }
    center.addObserver(this, [weak](const ns::Notification& n) {
        if (const auto self = weak.lock()) self->backspaceDidPicked(n);
    }, classMode_.deleteNotification);
}

void ZKEmoticonPanel::unregisterFromObserver()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZKEmoticonPanel::emoticonDidHighlighted(const ns::Notification& notification)
{
    const std::weak_ptr<ZKEmoticonPanel> weak = std::static_pointer_cast<ZKEmoticonPanel>(sharedFromThis());
    const auto node = std::dynamic_pointer_cast<ZKEmoticonNode>(notification.object);
    dispatch::mainQueue().async([weak, node] {
        const auto self = weak.lock();
        if (!self) return;
        const auto& bubble = self->emoticonPreviewView();
        // A notification without an object, or with one of another type, casts to null and counts
        // as "no emoticon".
        if (!node) {
            bubble->setHidden(true);
            return;
        }
        const auto& grid = self->emoticonsPopupView();
        grid->setHidden(false);
        const gfx::Rect area = grid->frame();
        const gfx::Rect at = node->frame();
        bubble->setHidden(false);
        // In the normal size an emoticon at (100, 46.8) puts the bubble at (74, -18.2): 26 to the
        // left and 65 up. Its 120 points of height then reach down to 101.8, over the emoticon
        // itself.
        bubble->setFrame({area.origin.x + at.origin.x + self->classMode_.bubbleOffsetX, area.origin.y + at.origin.y - 65,
                          80, 120});
        bubble->setEmoticonNode(node);
        self->emoticonView()->bringSubviewToFront(bubble.get());
        // The bubble reaches above the grid's first row: the panel goes in front of its
        // screen's other views (the input bar comes forward again at its next move).
        if (const auto controller = UIViewZKHelpers::viewController(*self)) {
            // Raised only when the panel sits directly in the controller's root view; inside any
            // other parent the order stays as it is.
            if (const auto root = controller->view(); root && self->superview() == root.get()) {
                root->bringSubviewToFront(self.get());
            }
        }
    });
}

void ZKEmoticonPanel::emoticonDidPicked(const ns::Notification& notification)
{
    const auto phrase = std::dynamic_pointer_cast<AppText>(notification.object);
    if (!phrase) return;
    const std::weak_ptr<ZKEmoticonPanel> weak = std::static_pointer_cast<ZKEmoticonPanel>(sharedFromThis());
    // The text is built now and carried by value, so a phrase "smile" arrives as "[smile]"
    // whatever becomes of the notification. The handler is looked up when the block runs, so one
    // replaced meanwhile gets the call.
    dispatch::mainQueue().async([weak, text = "[" + phrase->text + "]"] {
        const auto self = weak.lock();
        if (self && self->emoticonDidPickedHandler_) self->emoticonDidPickedHandler_(text);
    });
}

void ZKEmoticonPanel::backspaceDidPicked(const ns::Notification&)
{
    const std::weak_ptr<ZKEmoticonPanel> weak = std::static_pointer_cast<ZKEmoticonPanel>(sharedFromThis());
    // The extra hop means deletes and picks keep no common order: a delete posted just before a
    // pick can reach its handler after it.
    dispatch::globalQueue().async([weak] {
        dispatch::mainQueue().async([weak] {
            const auto self = weak.lock();
            if (self && self->backspaceDidPickedHandler_) self->backspaceDidPickedHandler_();
        });
    });
}
