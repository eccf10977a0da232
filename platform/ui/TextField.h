#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"

namespace ui {

class TextField;

// What a text field asks and tells its delegate, in the toolkit's order: should begin, (it
// becomes first responder) did begin, then for each keyboard change should change characters;
// the return key asks should return; the clear button asks should clear; leaving asks should
// end, then did end. Every method is optional; the questions answer yes by default.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldshouldChangeCharactersInRangereplacementString(TextField&, ns::Range, const std::string&)
    {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// When the clear button shows.
enum class TextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None = 0, Line, Bezel, RoundedRect };

// A one-line editable text (see TextInput for the editing model). A tap makes it first
// responder (the keyboard comes up); typing goes through the delegate; the return key asks
// textFieldShouldReturn and sends the editing-did-end-on-exit event. Editing sends the
// editing control events and posts the toolkit's text-field notifications with the field as
// object. Secure entry draws dots and refuses copy and cut. The delegate is held weakly.
// Main thread only.
class TextField : public Control, public TextInput {
public:
    static constexpr const char* kTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
    static constexpr const char* kTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
    static constexpr const char* kTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
    // The clear button's side.
    static constexpr double kClearButtonSize = 19;

    TextField();
    explicit TextField(const gfx::Rect& frame);

    const char* className() const override { return "TextField"; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    gfx::Color textColor() const { return textColor_; }
    void setTextColor(gfx::Color color);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    // Shrinks the font down to minimumFontSize to fit the text on the line.
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    bool isEditing() const { return editing_; }
    // The font the text is drawn with now (smaller than font() when shrunk to fit).
    gfx::Font fittedFont() const;
    bool isClearButtonVisible() const;

    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect clearButtonRectForBounds(const gfx::Rect& bounds) const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(std::string_view text) override { typeText(text); }
    void deleteBackward() override { typeDeleteBackward(); }
    bool canPerformActionwithSender(std::string_view action, ns::Object* sender) override;
    void performActionwithSender(std::string_view action, ns::Object* sender) override;

    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool textInputShouldChange(ns::Range range, const std::string& replacement) override;
    void textInputDidChange() override;
    void textInputDidChangeSelection() override { setNeedsDisplay(); }
    bool handleReturnKey() override;
    void textInputNeedsDisplay() override { setNeedsDisplay(); }
    const void* textInputResponder() const override { return static_cast<const Responder*>(this); }

private:
    void clearText();
    // The text as drawn (dots for secure entry).
    std::string shownText() const;

    std::weak_ptr<TextFieldDelegate> delegate_;
    std::string placeholder_;
    gfx::Font font_ = gfx::Font::systemFont(17);
    gfx::Color textColor_ = gfx::Color::blackColor();
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool adjusts_ = false;
    double minimumFontSize_ = 0;
    bool editing_ = false;
};

}  // namespace ui
