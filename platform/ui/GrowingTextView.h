#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Range.h"
#include "platform/graphics/Font.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace ui {

class GrowingTextView;
class Label;
class TextView;

// What a growing text view tells its delegate. A height change is announced before it happens
// (will change height, with the new height), made, then reported (did change height); after a
// change of text come the height calls, then did change. The return key asks should return
// first (no: no line break), then should change with "\n". Every method is optional; the
// questions answer yes by default.
class GrowingTextViewDelegate {
public:
    virtual ~GrowingTextViewDelegate() = default;
    virtual bool growingTextViewShouldBeginEditing(GrowingTextView&) { return true; }
    virtual void growingTextViewDidBeginEditing(GrowingTextView&) {}
    virtual bool growingTextViewShouldEndEditing(GrowingTextView&) { return true; }
    virtual void growingTextViewDidEndEditing(GrowingTextView&) {}
    virtual bool growingTextViewshouldChangeTextInRangereplacementText(GrowingTextView&, ns::Range,
                                                                      const std::string&)
    {
        return true;
    }
    virtual void growingTextViewDidChange(GrowingTextView&) {}
    virtual void growingTextViewwillChangeHeight(GrowingTextView&, double /*height*/) {}
    virtual void growingTextViewdidChangeHeight(GrowingTextView&, double /*height*/) {}
    virtual void growingTextViewDidChangeSelection(GrowingTextView&) {}
    virtual bool growingTextViewShouldReturn(GrowingTextView&) { return true; }
};

// A multi-line text input that grows and shrinks with its text between minNumberOfLines and
// maxNumberOfLines (its own height; its top stays where it is), scrolling inside once the text
// is taller than the maximum. It wraps a TextView (internalTextView), with a placeholder shown
// while the text is empty. The delegate is held weakly. Main thread only.
class GrowingTextView : public View {
public:
    GrowingTextView();
    explicit GrowingTextView(const gfx::Rect& frame);
    ~GrowingTextView() override;

    const char* className() const override { return "GrowingTextView"; }

    std::shared_ptr<GrowingTextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GrowingTextViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TextView>& internalTextView() const { return textView_; }

    int minNumberOfLines() const { return minLines_; }
    void setMinNumberOfLines(int lines);
    int maxNumberOfLines() const { return maxLines_; }
    void setMaxNumberOfLines(int lines);
    // Room between the view's edges and the text view inside.
    gfx::EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const gfx::EdgeInsets& inset);

    std::string text() const;
    // Programmatic: resizes, then reports did change.
    void setText(std::string text);
    void setFont(const gfx::Font& font);
    gfx::Font font() const;
    void setReturnKeyType(ReturnKeyType type);
    void setEnablesReturnKeyAutomatically(bool on);
    ns::Range selectedRange() const;
    void setSelectedRange(ns::Range range);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    bool hasText() const;

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const;

    // The height the view takes for its current text (within the line limits).
    double fittingHeight() const;
    // Brings the height in line with the text, telling the delegate around the change.
    void refreshHeight();

    void layoutSubviews() override;
    // The whole view is the field: a touch on it, also in the content inset around the text
    // view, goes to the text view.
    std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;

private:
    class Adapter;
    double heightForLines(int lines) const;

    std::weak_ptr<GrowingTextViewDelegate> delegate_;
    std::shared_ptr<TextView> textView_;
    std::shared_ptr<Label> placeholderLabel_;
    std::shared_ptr<Adapter> adapter_;
    std::string placeholder_;
    int minLines_ = 1;
    int maxLines_ = 3;
    gfx::EdgeInsets contentInset_;
};

}  // namespace ui
