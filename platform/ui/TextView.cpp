/*
 * Wraps and draws text inside a scroll view and reports its editing to a delegate and the
 * notification centre. Editing starts and stops through the first responder calls, whose did-hooks
 * flip editing_; that flag decides whether a caret is drawn and followed. The textInput hooks ask
 * the delegate, resize the content, redraw and scroll. Measuring, drawing and caret placement all
 * wrap at textWidth() and have to keep doing so, or the caret would stand on another line than its
 * text.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

// The descender is subtracted, so a negative one adds to the height: 9 and -3 give a pitch of 12.
double textLinePitch(const gfx::Font& font) { return font.ascender() - font.descender(); }

// Where the caret before UTF-16 offset `units` stands in `text` wrapped at `width`: its line
// and the x of that point on the line.
struct CaretPlace {
    std::size_t line = 0;
    double x = 0;
};

CaretPlace caretPlace(const std::string& text, std::size_t bytes, const gfx::Font& font, double width)
{
    const std::vector<std::size_t> starts = gfx::Text::lineStarts(text, font, width, gfx::LineBreakMode::WordWrap);
    CaretPlace place;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] <= bytes) place.line = i;
    }
    std::string_view line = std::string_view(text).substr(starts[place.line], bytes - starts[place.line]);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    place.x = gfx::Text::sizeOf(line, font).width;
    // A caret right after a line break stands at the start of the next line.
    if (bytes > 0 && text[bytes - 1] == '\n' && (place.line + 1 >= starts.size() || starts[place.line + 1] != bytes)) {
        ++place.line;
        place.x = 0;
    }
    return place;
}

}  // namespace

TextView::TextView() : TextView(gfx::Rect{}) {}

TextView::TextView(const gfx::Rect& frame) : ScrollView(frame)
{
    setBackgroundColor(gfx::Color::whiteColor());
    setAlwaysBounceVertical(true);
}

// The same object also becomes the scroll view's delegate, so scrolling calls reach it too. One
// that has already expired locks to null and leaves the scroll view without a delegate.
void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate)
{
    delegate_ = delegate;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

// A font changes the wrapping and the height, so the content size is recomputed; colour and
// alignment only need a redraw.
void TextView::setFont(const gfx::Font& font)
{
    font_ = font;
    textInputNeedsDisplay();
}

void TextView::setTextColor(gfx::Color color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void TextView::setTextAlignment(gfx::TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay();
}

// Resigning takes the usual path here, so the delegate can still refuse it.
void TextView::setEditable(bool editable)
{
    editable_ = editable;
    if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::setTextContainerInset(const gfx::EdgeInsets& inset)
{
    containerInset_ = inset;
    textInputNeedsDisplay();
}

// A view 320 wide with no side insets wraps at 310. The floor of 1 keeps the width positive for an
// empty frame.
double TextView::textWidth() const
{
    // The toolkit keeps a 5-point line fragment padding on each side.
    return std::max(1.0, bounds().width() - containerInset_.left - containerInset_.right - 10);
}

// Empty text still takes one line, which leaves room for the caret. A pitch of 13.5 with insets of
// 8 and 8 makes 29.5, rounded up to 30.
double TextView::contentHeightForText() const
{
    const std::string t = text();
    double height = textLinePitch(font_);
    if (!t.empty()) {
        // A trailing line break already counts the empty line after it.
        height = gfx::Text::sizeOf(t, font_, {textWidth(), 0}, gfx::LineBreakMode::WordWrap).height;
    }
    return std::ceil(height + containerInset_.top + containerInset_.bottom);
}

void TextView::updateContentSize() { setContentSize({bounds().width(), contentHeightForText()}); }

void TextView::textInputNeedsDisplay()
{
    updateContentSize();
    setNeedsDisplay();
}

// Only the end of the range counts. It is clamped to the text, then the units before it are
// re-encoded to get a byte offset, because line starts are byte offsets: "é" is one unit but two
// bytes.
void TextView::scrollRangeToVisible(ns::Range range)
{
    const std::string t = text();
    const std::size_t bytes = ns::fromUtf16(std::u16string_view(storage().units()).substr(0, std::min(range.end(), textLength()))).size();
    const CaretPlace place = caretPlace(t, bytes, font_, textWidth());
    const double top = containerInset_.top + place.line * textLinePitch(font_);
    scrollRectToVisible({0, top, 1, textLinePitch(font_)}, false);
}

// The delegate is asked last, so it hears nothing when the view is already first responder or is
// not editable.
bool TextView::becomeFirstResponder()
{
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder()) return true;
    // A forced resign, as when the view leaves its superview, skips the question, so the delegate
    // cannot block it.
    if (!Application::shared().isResignForced()) {
        if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    }
    return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder()
{
    editing_ = true;
    setNeedsDisplay();
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    ns::NotificationCenter::defaultCenter().postNotificationName(kTextDidBeginEditingNotification, sharedFromThis());
}

void TextView::didResignFirstResponder()
{
    // Cleared first, so a selection change reported from here on no longer scrolls, and the
    // delegate sees isEditing() false.
    editing_ = false;
    unmarkText();
    setNeedsDisplay();
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    ns::NotificationCenter::defaultCenter().postNotificationName(kTextDidEndEditingNotification, sharedFromThis());
}

bool TextView::textInputShouldChange(ns::Range range, const std::string& replacement)
{
    auto d = delegate();
    return !d || d->textViewshouldChangeTextInRangereplacementText(*this, range, replacement);
}

void TextView::textInputDidChange()
{
    if (auto d = delegate()) d->textViewDidChange(*this);
    ns::NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, sharedFromThis());
}

void TextView::textInputDidChangeSelection()
{
    setNeedsDisplay();
    if (editing_) scrollRangeToVisible(selectedRange());
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool TextView::canPerformActionwithSender(std::string_view action, ns::Object*)
{
    return isFirstResponder() && canPerformEditAction(action);
}

void TextView::performActionwithSender(std::string_view action, ns::Object*) { performEditAction(action); }

void TextView::touchesEnded(const TouchSet& touches, const Event* event)
{
    // Holds the view for the rest of the method, in case the touch handling below drops its last
    // owner.
    auto keep = weak_from_this().lock();
    ScrollView::touchesEnded(touches, event);
    if (!editable_ || touches.empty() || isDragging()) return;
    if (!isFirstResponder()) becomeFirstResponder();
}

void TextView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    updateContentSize();
}

void TextView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const std::string t = text();
    const gfx::Rect area{containerInset_.left + 5, containerInset_.top, textWidth(),
                         std::max(0.0, contentSize().height - containerInset_.top - containerInset_.bottom)};
    if (!t.empty()) {
        context.setFillColor(textColor_);
        gfx::Text::drawInRect(context, t, area, font_, gfx::LineBreakMode::WordWrap, alignment_);
    }
    if (!editing_) return;
    const ns::Range sel = selectedRange();
    const std::size_t bytes =
        ns::fromUtf16(std::u16string_view(storage().units()).substr(0, std::min(sel.location, textLength()))).size();
    // The prefix before the selection's start gives the caret; area.width() is the wrap width the
    // text was drawn with.
    const CaretPlace place = caretPlace(t, bytes, font_, area.width());
    const double h = textLinePitch(font_);
    context.setFillColor(gfx::Color::rgb(0, 0.48, 1));
    context.fillRect({area.minX() + place.x, area.minY() + place.line * h, 2, h});
}

}  // namespace ui
