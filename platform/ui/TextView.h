#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"

namespace ui {

class TextView;

// What a text view asks and tells its delegate (besides the scroll view's calls), in the
// toolkit's order: should begin, did begin, should change text in a range (the return key too:
// "\n"), did change, did change selection, should end, did end. Every method is optional; the
// questions answer yes by default.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewshouldChangeTextInRangereplacementText(TextView&, ns::Range, const std::string&)
    {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

// A multi-line editable text in a scroll view: the text wraps at the width less the text
// container inset, the content size follows its height, and the caret is kept in view. A tap
// makes an editable text view first responder; the return key inserts a line break unless the
// delegate refuses the change. Posts the toolkit's text-view notifications with the view as
// object. The delegate is held weakly. Main thread only.
class TextView : public ScrollView, public TextInput {
public:
    static constexpr const char* kTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
    static constexpr const char* kTextDidChangeNotification = "UITextViewTextDidChangeNotification";
    static constexpr const char* kTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

    TextView();
    explicit TextView(const gfx::Rect& frame);

    const char* className() const override { return "TextView"; }

    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate);

    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    gfx::Color textColor() const { return textColor_; }
    void setTextColor(gfx::Color color);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment alignment);
    bool isEditable() const { return editable_; }
    // A text view that is not editable takes no typing and resigns when first responder.
    void setEditable(bool editable);
    // Room between the view's edges and the text (the toolkit's 8-point default at the top
    // and bottom).
    gfx::EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(const gfx::EdgeInsets& inset);
    bool isEditing() const { return editing_; }

    // The height the text takes at the view's width, insets included.
    double contentHeightForText() const;
    // Scrolls so that the caret is visible.
    void scrollRangeToVisible(ns::Range range);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(std::string_view text) override { typeText(text); }
    void deleteBackward() override { typeDeleteBackward(); }
    bool canPerformActionwithSender(std::string_view action, ns::Object* sender) override;
    void performActionwithSender(std::string_view action, ns::Object* sender) override;

    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool textInputShouldChange(ns::Range range, const std::string& replacement) override;
    void textInputDidChange() override;
    void textInputDidChangeSelection() override;
    bool handleReturnKey() override { return false; }
    bool acceptsTyping() const override { return editable_; }
    void textInputNeedsDisplay() override;
    const void* textInputResponder() const override { return static_cast<const Responder*>(this); }

private:
    double textWidth() const;
    void updateContentSize();

    std::weak_ptr<TextViewDelegate> delegate_;
    gfx::Font font_ = gfx::Font::systemFont(12);
    gfx::Color textColor_ = gfx::Color::blackColor();
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    bool editable_ = true;
    bool editing_ = false;
    gfx::EdgeInsets containerInset_{8, 0, 8, 0};
};

}  // namespace ui
