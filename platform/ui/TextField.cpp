/*
 * Draws a one-line editable field and connects it to the responder chain, its delegate, control
 * events and notifications. The text, selection and marked text live in the TextInput base, whose
 * hooks call back here to ask the delegate before typing, report changes and request redraws. A
 * tap asks to begin editing; once the field has become first responder, the editing flag is set,
 * and it then decides whether a caret is drawn and, in two modes, whether the clear button shows.
 * The same rectangle methods serve drawing, font fitting and hit testing, so the three agree.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

// Room the border styles leave around the text.
constexpr double kBorderPadding = 7;
// Gap between the clear button and the right edge of the bounds.
constexpr double kClearButtonMargin = 5;

// Height of one line from the top of the tallest glyph to the bottom of the lowest. The
// subtraction adds the two parts when the descender is negative: 16 and -4 give 20.
double fieldLinePitch(const gfx::Font& font) { return font.ascender() - font.descender(); }

// The part of `units` before `end`, as UTF-8.
std::string prefix(const std::u16string& units, std::size_t end)
{
    // An `end` past the text is cut to its length, so callers may pass any offset.
    return ns::fromUtf16(std::u16string_view(units).substr(0, std::min(end, units.size())));
}

}  // namespace

TextField::TextField() : TextField(gfx::Rect{}) {}

TextField::TextField(const gfx::Rect& frame) : Control(frame)
{
    // drawRect fills a background only for the bordered styles, so the field cannot promise to
    // cover what is behind it.
    setOpaque(false);
    setAutocapitalizationType(TextAutocapitalizationType::Sentences);
}

void TextField::setPlaceholder(std::string placeholder)
{
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(const gfx::Font& font)
{
    font_ = font;
    setNeedsDisplay();
}

void TextField::setTextColor(gfx::Color color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(gfx::TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style)
{
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode)
{
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

void TextField::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    adjusts_ = adjusts;
    setNeedsDisplay();
}

void TextField::setMinimumFontSize(double size)
{
    // Negative sizes become 0, which fittedFont reads as "do not shrink".
    minimumFontSize_ = std::max(0.0, size);
    setNeedsDisplay();
}

bool TextField::isClearButtonVisible() const
{
    // Empty text hides the button in every mode, so clearing the field also removes the button.
    if (textLength() == 0) return false;
    switch (clearButtonMode_) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
    }
    // Reached only by a value outside the enumerators.
    return false;
}

// Right-aligned and vertically centred. In bounds of 200 by 30 at the origin the button starts at
// x = 200 - 5 - 19 = 176 and y = 15 - 9.5 = 5.5.
gfx::Rect TextField::clearButtonRectForBounds(const gfx::Rect& bounds) const
{
    return {bounds.maxX() - kClearButtonMargin - kClearButtonSize, bounds.midY() - kClearButtonSize / 2,
            kClearButtonSize, kClearButtonSize};
}

gfx::Rect TextField::textRectForBounds(const gfx::Rect& bounds) const
{
    gfx::Rect r = bounds;
    if (borderStyle_ != TextBorderStyle::None) r = r.insetBy(kBorderPadding, 0);
    // The text stops where the button starts. With a border in bounds 200 wide the text starts at
    // 7, and with the button at 176 its width is 169 instead of 186. The max keeps the width from
    // going negative in a very narrow field.
    if (isClearButtonVisible()) r.size.width = std::max(0.0, clearButtonRectForBounds(bounds).minX() - r.minX());
    return r;
}

gfx::Font TextField::fittedFont() const
{
    // Shrinking needs both the flag and a positive minimum size; with either one missing, or with
    // no text, the plain font is used. A placeholder is therefore never shrunk.
    if (!adjusts_ || minimumFontSize_ <= 0 || textLength() == 0) return font_;
    const double width = textRectForBounds(bounds()).width();
    // Measures the text as drawn, since dots and the real characters differ in width.
    return font_.withSize(gfx::Text::fittingFontSize(shownText(), font_, width, minimumFontSize_));
}

std::string TextField::shownText() const { return isSecureTextEntry() ? storage().dots() : text(); }

bool TextField::becomeFirstResponder()
{
    // A field that is already first responder succeeds without asking the delegate a second time.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // The delegate is asked last, once the field itself could accept, and a refusal leaves the
    // current responder as it was.
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    return Control::becomeFirstResponder();
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder()) return true;
    // A forced resign cannot be refused, so the delegate is not asked; didResignFirstResponder
    // still tells it that editing ended.
    if (!Application::shared().isResignForced()) {
        if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    }
    return Control::resignFirstResponder();
}

void TextField::didBecomeFirstResponder()
{
    // Set before the delegate, the actions and the observers run, so that isEditing() is already
    // true for them. The caret also moves to the end first, which lets a delegate choose another
    // selection without having it overwritten.
    editing_ = true;
    setSelectedRange({textLength(), 0});
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    ns::NotificationCenter::defaultCenter().postNotificationName(kTextDidBeginEditingNotification, sharedFromThis());
}

void TextField::didResignFirstResponder()
{
    editing_ = false;
    // An unfinished composition stays as ordinary text. Unmarking does not alter the characters,
    // so no editing-changed event is sent for it.
    unmarkText();
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    ns::NotificationCenter::defaultCenter().postNotificationName(kTextDidEndEditingNotification, sharedFromThis());
}

bool TextField::textInputShouldChange(ns::Range range, const std::string& replacement)
{
    auto d = delegate();
    return !d || d->textFieldshouldChangeCharactersInRangereplacementString(*this, range, replacement);
}

// Runs after typing, compositions and replaceRangewithText, but not after setText, which only
// redraws. The delegate has no method for this; listeners use the control event or the
// notification.
void TextField::textInputDidChange()
{
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    ns::NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, sharedFromThis());
}

bool TextField::handleReturnKey()
{
    // A field never takes a line break: the key asks the delegate and ends on exit.
    if (auto d = delegate()) (void)d->textFieldShouldReturn(*this);
    // Sent whatever the delegate answered. Returning true then stops typeText before it would
    // insert the line break.
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return true;
}

void TextField::clearText()
{
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
    // A programmatic replacement: the delegate has answered textFieldShouldClear and is not also
    // asked about changing characters, but the change is still reported.
    replaceRangewithText({0, textLength()}, "");
}

bool TextField::canPerformActionwithSender(std::string_view action, ns::Object*)
{
    // Edit actions are offered only while the field has the focus; the rest depends on selection,
    // secure entry and pasteboard.
    return isFirstResponder() && canPerformEditAction(action);
}

void TextField::performActionwithSender(std::string_view action, ns::Object*) { performEditAction(action); }

void TextField::touchesEnded(const TouchSet& touches, const Event* event)
{
    // Holds a reference for the whole method, because the actions and delegate calls below may
    // drop the last outside one.
    auto keep = weak_from_this().lock();
    // Read before the base class runs, since its handling may start or end editing.
    const bool wasEditing = editing_;
    Control::touchesEnded(touches, event);
    if (!isEnabled() || touches.empty()) return;
    const gfx::Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p)) return;
    // The touch target is 8 points larger on each side than the drawn button, so 19 becomes 35
    // points.
    if (isClearButtonVisible() && clearButtonRectForBounds(bounds()).insetBy(-8, -8).contains(p)) {
        clearText();
        // Tapping the button also starts editing, even when the delegate refused to clear.
        if (!wasEditing) becomeFirstResponder();
        return;
    }
    if (!wasEditing) becomeFirstResponder();
}

void TextField::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect b = bounds();
    if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Line ||
        borderStyle_ == TextBorderStyle::Bezel) {
        const double radius = borderStyle_ == TextBorderStyle::RoundedRect ? 5 : 0;
        context.setFillColor(gfx::Color::whiteColor());
        context.beginPath();
        // The half-point inset keeps the one-point stroke, centred on its path, inside the bounds.
        context.addRoundedRect(b.insetBy(0.5, 0.5), radius);
        context.fillPath();
        context.setStrokeColor(gfx::Color::white(0.75));
        context.setLineWidth(1);
        context.beginPath();
        context.addRoundedRect(b.insetBy(0.5, 0.5), radius);
        context.strokePath();
    }
    const gfx::Rect area = textRectForBounds(b);
    const gfx::Font font = fittedFont();
    const double lineHeight = fieldLinePitch(font);
    // Centred unless the control asks for top or bottom.
    double y = area.midY() - lineHeight / 2;
    switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Top: y = area.minY(); break;
    case ContentVerticalAlignment::Bottom: y = area.maxY() - lineHeight; break;
    default: break;
    }
    const bool empty = textLength() == 0;
    const std::string shown = empty ? placeholder_ : shownText();
    // Capped at the area's width, so text that is too long starts at the left edge under every
    // alignment: the centre offset becomes (100 - 100) / 2 = 0.
    const double width = std::min(gfx::Text::sizeOf(shown, font).width, area.width());
    double x = area.minX();
    if (alignment_ == gfx::TextAlignment::Center) x += (area.width() - width) / 2;
    if (alignment_ == gfx::TextAlignment::Right) x += area.width() - width;
    if (!shown.empty()) {
        context.setFillColor(empty ? gfx::Color::white(0.7) : textColor_);
        // A long placeholder ends in an ellipsis, while typed text is simply cut at the edge.
        gfx::Text::drawAtPoint(context, shown, {x, y}, area.width(), font,
                               empty ? gfx::LineBreakMode::TailTruncation : gfx::LineBreakMode::Clip);
    }
    // Positions inside the drawn text, by UTF-16 offset into the stored text.
    const std::u16string shownUnits = isSecureTextEntry() ? ns::toUtf16(storage().dots()) : storage().units();
    // Turns an offset into an x position by measuring the text before it. With no text, every
    // offset is where the placeholder starts; offsets beyond the visible width stop at the right
    // edge.
    auto offsetX = [&](std::size_t units) {
        if (empty) return x;
        std::size_t shownEnd = units;
        if (isSecureTextEntry()) {
            // One dot per character: count the UTF-8 lead bytes of the prefix.
            shownEnd = 0;
            // Bytes of the form 10xxxxxx continue a character and are skipped. For "a😀b", offset 3
            // gives a five-byte prefix with two lead bytes, hence two dots.
            for (const char c : prefix(storage().units(), units)) shownEnd += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        return x + std::min(gfx::Text::sizeOf(prefix(shownUnits, shownEnd), font).width, area.width());
    };
    // Marked text is underlined just below the line.
    if (storage().hasMarkedText()) {
        const ns::Range m = storage().markedRange();
        context.setStrokeColor(textColor_);
        context.setLineWidth(1);
        context.beginPath();
        context.moveTo({offsetX(m.location), y + lineHeight + 0.5});
        context.lineTo({offsetX(m.end()), y + lineHeight + 0.5});
        context.strokePath();
    }
    if (editing_) {
        const ns::Range sel = selectedRange();
        if (sel.length > 0) {
            // Painted after the text and so over it; the low alpha keeps the characters readable.
            context.setFillColor(gfx::Color::rgb(0, 0.48, 1, 0.25));
            context.fillRect({offsetX(sel.location), y, offsetX(sel.end()) - offsetX(sel.location), lineHeight});
        } else {
            context.setFillColor(gfx::Color::rgb(0, 0.48, 1));
            context.fillRect({offsetX(sel.location), y, 2, lineHeight});
        }
    }
    if (isClearButtonVisible()) {
        const gfx::Rect c = clearButtonRectForBounds(b);
        context.setFillColor(gfx::Color::white(0.7));
        context.fillEllipseInRect(c);
        context.setStrokeColor(gfx::Color::whiteColor());
        context.setLineWidth(1.5);
        context.beginPath();
        // Two diagonals, 6 points in from the button's edges, form a cross 7 points wide.
        context.moveTo({c.minX() + 6, c.minY() + 6});
        context.lineTo({c.maxX() - 6, c.maxY() - 6});
        context.moveTo({c.maxX() - 6, c.minY() + 6});
        context.lineTo({c.minX() + 6, c.maxY() - 6});
        context.strokePath();
    }
}

}  // namespace ui
