/*
 * Makes a text field that sizes itself, out of an inner text view and a placeholder label. The
 * user's edits arrive through the adapter, which is the inner view's delegate, and changes from
 * code through the setters. Those that affect the size lead to refreshHeight, which fits the
 * height between the line limits, switches inner scrolling and sets the frame between the
 * delegate's two height calls. Text, font and selection are kept by the inner view, so reading
 * them asks it.
 */
#include "platform/ui/GrowingTextView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

namespace ui {

// Hears the inner text view and speaks to the growing view's delegate. Owned by the growing
// view, which outlives it.
class GrowingTextView::Adapter : public TextViewDelegate {
public:
    explicit Adapter(GrowingTextView& owner) : owner_(owner) {}

    bool textViewShouldBeginEditing(TextView&) override
    {
        auto d = owner_.delegate();
        return !d || d->growingTextViewShouldBeginEditing(owner_);
    }
    void textViewDidBeginEditing(TextView&) override
    {
        if (auto d = owner_.delegate()) d->growingTextViewDidBeginEditing(owner_);
    }
    bool textViewShouldEndEditing(TextView&) override
    {
        auto d = owner_.delegate();
        return !d || d->growingTextViewShouldEndEditing(owner_);
    }
    void textViewDidEndEditing(TextView&) override
    {
        if (auto d = owner_.delegate()) d->growingTextViewDidEndEditing(owner_);
    }
    bool textViewshouldChangeTextInRangereplacementText(TextView&, ns::Range range, const std::string& text) override
    {
        auto d = owner_.delegate();
        if (!d) return true;
        // Only a replacement that is exactly one line break counts as the return key. Inserted
        // text such as "a\nb" skips this question and goes straight to the next.
        if (text == "\n" && !d->growingTextViewShouldReturn(owner_)) return false;
        return d->growingTextViewshouldChangeTextInRangereplacementText(owner_, range, text);
    }
    void textViewDidChange(TextView&) override
    {
        // Delegate code run by the calls below may drop the last reference to the growing view,
        // which owns this adapter; the local reference keeps both alive to the end.
        auto keep = owner_.sharedFromThis();
        owner_.refreshHeight();
        owner_.placeholderLabel_->setHidden(owner_.hasText());
        if (auto d = owner_.delegate()) d->growingTextViewDidChange(owner_);
    }
    void textViewDidChangeSelection(TextView&) override
    {
        if (auto d = owner_.delegate()) d->growingTextViewDidChangeSelection(owner_);
    }

private:
    GrowingTextView& owner_;
};

GrowingTextView::GrowingTextView() : GrowingTextView(gfx::Rect{}) {}

GrowingTextView::GrowingTextView(const gfx::Rect& frame) : View(frame)
{
    adapter_ = std::make_shared<Adapter>(*this);
    textView_ = std::make_shared<TextView>(gfx::Rect{0, 0, frame.width(), frame.height()});
    textView_->setDelegate(adapter_);
    textView_->setScrollEnabled(false);
    textView_->setShowsHorizontalScrollIndicator(false);
    textView_->setTextContainerInset({0, 0, 0, 0});
    addSubview(textView_);
    placeholderLabel_ = std::make_shared<Label>();
    placeholderLabel_->setTextColor(gfx::Color::lightGrayColor());
    placeholderLabel_->setBackgroundColor(std::nullopt);
    placeholderLabel_->setUserInteractionEnabled(false);
    addSubview(placeholderLabel_);
    // Comes last because it needs both children. Its refreshHeight also gives a view made with an
    // empty frame at least one line of height.
    setFont(textView_->font());
}

GrowingTextView::~GrowingTextView()
{
    // The text view may outlive this view (someone else holding it): it must not call back.
    textView_->setDelegate({});
}

void GrowingTextView::setMinNumberOfLines(int lines)
{
    // Raising the minimum past the maximum takes the maximum along: from 1 and 3, a minimum of 5
    // gives 5 and 5. The two must not cross, as std::clamp in fittingHeight is undefined for
    // crossed bounds.
    minLines_ = std::max(1, lines);
    maxLines_ = std::max(maxLines_, minLines_);
    refreshHeight();
}

void GrowingTextView::setMaxNumberOfLines(int lines)
{
    // The reverse of the minimum's rule: from 2 and 3, a maximum of 1 gives 1 and 1. Zero or less
    // counts as 1.
    maxLines_ = std::max(1, lines);
    minLines_ = std::min(minLines_, maxLines_);
    refreshHeight();
}

void GrowingTextView::setContentInset(const gfx::EdgeInsets& inset)
{
    contentInset_ = inset;
    // Asked for separately because a new inset can leave the height as it was, and refreshHeight
    // then returns without laying out.
    setNeedsLayout();
    refreshHeight();
}

std::string GrowingTextView::text() const { return textView_->text(); }

void GrowingTextView::setText(std::string text)
{
    textView_->setText(std::move(text));
    placeholderLabel_->setHidden(hasText());
    refreshHeight();
    if (auto d = delegate()) d->growingTextViewDidChange(*this);
}

void GrowingTextView::setFont(const gfx::Font& font)
{
    textView_->setFont(font);
    placeholderLabel_->setFont(font);
    refreshHeight();
}

gfx::Font GrowingTextView::font() const { return textView_->font(); }

void GrowingTextView::setReturnKeyType(ReturnKeyType type) { textView_->setReturnKeyType(type); }

void GrowingTextView::setEnablesReturnKeyAutomatically(bool on) { textView_->setEnablesReturnKeyAutomatically(on); }

ns::Range GrowingTextView::selectedRange() const { return textView_->selectedRange(); }

void GrowingTextView::setSelectedRange(ns::Range range) { textView_->setSelectedRange(range); }

void GrowingTextView::setPlaceholder(std::string placeholder)
{
    placeholder_ = std::move(placeholder);
    placeholderLabel_->setText(placeholder_);
    placeholderLabel_->setHidden(hasText());
}

bool GrowingTextView::hasText() const { return textView_->textLength() > 0; }

// The inner text view is the real first responder, so focus requests and queries are passed to it.
bool GrowingTextView::becomeFirstResponder() { return textView_->becomeFirstResponder(); }

bool GrowingTextView::resignFirstResponder() { return textView_->resignFirstResponder(); }

bool GrowingTextView::isFirstResponder() const { return textView_->isFirstResponder(); }

double GrowingTextView::heightForLines(int lines) const
{
    const gfx::Font f = font();
    const gfx::EdgeInsets t = textView_->textContainerInset();
    // Rounds the sum, not each line. With an ascender of 12, a descender of -3.5 and no insets,
    // one line gives 16 and three give 47 (46.5 rounded up).
    return std::ceil(lines * (f.ascender() - f.descender()) + t.top + t.bottom + contentInset_.top +
                     contentInset_.bottom);
}

double GrowingTextView::fittingHeight() const
{
    const double text = textView_->contentHeightForText() + contentInset_.top + contentInset_.bottom;
    // The text and both limits include the content inset, so they compare alike. With limits of 16
    // and 47, a height of 60 gives 47 and 10 gives 16; one in between is kept unrounded.
    return std::clamp(text, heightForLines(minLines_), heightForLines(maxLines_));
}

void GrowingTextView::refreshHeight()
{
    const double height = fittingHeight();
    // Past the maximum the text scrolls inside.
    textView_->setScrollEnabled(textView_->contentHeightForText() + contentInset_.top + contentInset_.bottom >
                                heightForLines(maxLines_));
    // Text can outgrow the maximum while the height already stands at it, so scrolling has to be
    // settled before this return.
    if (height == frame().height()) return;
    // One strong reference serves both calls, so the delegate that hears of the coming change also
    // hears that it was made.
    auto d = delegate();
    if (d) d->growingTextViewwillChangeHeight(*this, height);
    // Read after the announcement, so a position the delegate sets there is kept and just the
    // height is replaced.
    gfx::Rect f = frame();
    f.size.height = height;
    setFrame(f);
    layoutIfNeeded();
    if (d) d->growingTextViewdidChangeHeight(*this, height);
}

void GrowingTextView::layoutSubviews()
{
    const gfx::Rect inner = bounds().insetBy(contentInset_);
    textView_->setFrame(inner);
    // Starts 5 in from the left and leaves 5 at the right; an inner width under 10 gives 0, not a
    // negative width. The content inset is taken off the line height because the inner rectangle
    // already excludes it.
    placeholderLabel_->setFrame({inner.minX() + 5, inner.minY(), std::max(0.0, inner.width() - 10),
                                 heightForLines(1) - contentInset_.top - contentInset_.bottom});
}

std::shared_ptr<View> GrowingTextView::hitTest(gfx::Point point, const Event* event)
{
    // Null or a hit on a child goes back unchanged; just a hit on this view itself is redirected.
    std::shared_ptr<View> hit = View::hitTest(point, event);
    // A hidden text view, or one that takes no touches, is not handed any.
    if (hit.get() != this || textView_->isHidden() || !textView_->isUserInteractionEnabled()) return hit;
    return textView_;
}

}  // namespace ui
