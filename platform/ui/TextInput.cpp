/*
 * Edits text held as UTF-16 and keeps selection and marked range in step with it. TextStorage does
 * the index arithmetic and knows nothing of owners; TextInput wraps it with the order that changes
 * follow: ask the owner if the keyboard or edit menu made the change, alter the storage, request a
 * redraw, then report the text and the selection. Because reports come last, an owner reading the
 * text from a hook sees the finished state.
 */
#include "platform/ui/TextInput.h"

#include <algorithm>

#include "platform/foundation/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/SoftKeyboard.h"

namespace ui {

namespace {

// Characters above U+FFFF take two units in UTF-16, a high one followed by a low one. The helpers
// tell the halves apart.
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// --- TextStorage

std::string TextStorage::text() const { return ns::fromUtf16(units_); }

void TextStorage::setText(std::string_view text)
{
    units_ = ns::toUtf16(text);
    selection_ = {units_.size(), 0};
    // The old marked range would point into text that is gone.
    unmarkText();
}

// True when `index` falls between the two halves of a pair. Both neighbours are checked, so a lone
// low unit counts as a character of its own; the start and the end of the text are never inside a
// pair.
bool TextStorage::isLowSurrogateAt(std::size_t index) const
{
    return index > 0 && index < units_.size() && isLow(units_[index]) && isHigh(units_[index - 1]);
}

ns::Range TextStorage::clamp(ns::Range range) const
{
    const std::size_t n = units_.size();
    std::size_t start = std::min(range.location, n);
    // Compares the length with the room left instead of adding first, so a huge length cannot
    // overflow: {3, max} in five units ends at 5.
    std::size_t end = range.length > n - start ? n : start + range.length;
    // In "a😀b" (four units) the range {2, 1} starts on the low half and becomes {1, 2}. An empty
    // range at 2 is widened on both sides and also becomes {1, 2}.
    if (isLowSurrogateAt(start)) --start;
    if (isLowSurrogateAt(end)) ++end;
    return {start, end - start};
}

void TextStorage::setSelectedRange(ns::Range range) { selection_ = clamp(range); }

ns::Range TextStorage::rangeForDeleteBackward() const
{
    if (selection_.length > 0) return selection_;
    const std::size_t caret = selection_.location;
    if (caret == 0) return {0, 0};
    // With the caret at 3 in "a😀b", unit 2 is the low half of a pair, so the result is {1, 2}; at
    // 4 it is {3, 1}.
    const std::size_t width = caret >= 2 && isLowSurrogateAt(caret - 1) ? 2 : 1;
    return {caret - width, width};
}

ns::Range TextStorage::rangeForDeleteForward() const
{
    if (selection_.length > 0) return selection_;
    const std::size_t caret = selection_.location;
    if (caret >= units_.size()) return {caret, 0};
    // One unit is enough to ask for, since clamp widens it to a whole pair.
    return clamp({caret, 1});
}

ns::Range TextStorage::caretMoved(bool forward) const
{
    // Collapsing does not also step: from {2, 3}, right gives 5 and left gives 2.
    if (selection_.length > 0) return {forward ? selection_.end() : selection_.location, 0};
    const std::size_t caret = selection_.location;
    if (forward) return caret >= units_.size() ? selection_ : ns::Range{clamp({caret, 1}).end(), 0};
    // The start of a backward delete is also where the caret lands when moving left, so both step
    // over a pair alike.
    return caret == 0 ? selection_ : ns::Range{rangeForDeleteBackward().location, 0};
}

void TextStorage::replace(ns::Range range, std::string_view text)
{
    const ns::Range r = clamp(range);
    const std::u16string inserted = ns::toUtf16(text);
    units_.replace(r.location, r.length, inserted);
    selection_ = {r.location + inserted.size(), 0};
    // Dropped even when the edit was elsewhere, as the marked range may have shifted.
    unmarkText();
}

void TextStorage::setMarkedText(std::string_view text, ns::Range selectedRange)
{
    // Each update of a composition replaces the previous one; only the first replaces the
    // selection.
    const ns::Range r = hasMarkedText() ? clamp(marked_) : selection_;
    const std::u16string inserted = ns::toUtf16(text);
    units_.replace(r.location, r.length, inserted);
    if (inserted.empty()) {
        unmarkText();
        selection_ = {r.location, 0};
        return;
    }
    marked_ = {r.location, inserted.size()};
    // `selectedRange` counts from the start of the new text. With two units marked at 4, {1, 5} is
    // cut to {1, 1} and stored as {5, 1}.
    const std::size_t start = std::min(selectedRange.location, inserted.size());
    const std::size_t length = std::min(selectedRange.length, inserted.size() - start);
    selection_ = clamp({r.location + start, length});
}

std::string TextStorage::dots() const
{
    std::string out;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        // A pair adds its dot at the high half and is skipped at the low half, so the dot count is
        // the character count.
        if (!isLowSurrogateAt(i)) out += "\u25CF";
    }
    return out;
}

// --- TextInput

void TextInput::setSecureTextEntry(bool secure)
{
    secure_ = secure;
    textInputNeedsDisplay();
}

void TextInput::reloadInputViews()
{
    // Compared by address. An object with several bases can have a different address for each, so
    // the owner supplies its address as a responder rather than `this` being used here.
    if (Application::shared().firstResponder() == textInputResponder()) SoftKeyboard::shared().reloadInputViews();
}

void TextInput::setText(std::string text)
{
    storage_.setText(text);
    textInputNeedsDisplay();
}

void TextInput::setSelectedRange(ns::Range range)
{
    const ns::Range before = storage_.selectedRange();
    storage_.setSelectedRange(range);
    textInputNeedsDisplay();
    // Compares the stored ranges, not the request: asking for a range that clamps to the present
    // selection reports nothing.
    if (storage_.selectedRange() != before) textInputDidChangeSelection();
}

std::string TextInput::markedText() const
{
    if (!storage_.hasMarkedText()) return {};
    const ns::Range m = storage_.markedRange();
    return ns::fromUtf16(storage_.units().substr(m.location, m.length));
}

std::string TextInput::committedText() const
{
    if (!storage_.hasMarkedText()) return storage_.text();
    // Works on a copy, so the composition itself stays in place.
    std::u16string units = storage_.units();
    const ns::Range m = storage_.markedRange();
    units.erase(m.location, m.length);
    return ns::fromUtf16(units);
}

void TextInput::replaceRangewithText(ns::Range range, std::string_view text)
{
    storage_.replace(range, text);
    textInputNeedsDisplay();
    textInputDidChange();
    textInputDidChangeSelection();
}

void TextInput::setMarkedTextselectedRange(std::string_view text, ns::Range selectedRange)
{
    // An empty composition with nothing marked (input methods send one as they start) changes
    // nothing: it must not take the selection away.
    if (!acceptsTyping() || (text.empty() && !storage_.hasMarkedText())) return;
    storage_.setMarkedText(text, selectedRange);
    textInputNeedsDisplay();
    textInputDidChange();
    textInputDidChangeSelection();
}

void TextInput::unmarkText()
{
    if (!storage_.hasMarkedText()) return;
    storage_.unmarkText();
    // The characters are the same as before, only no longer marked, so no change is reported.
    textInputNeedsDisplay();
}

// Callers must already have the owner's consent; nothing is asked here.
void TextInput::applyTyped(ns::Range range, std::string_view text)
{
    storage_.replace(range, text);
    textInputNeedsDisplay();
    textInputDidChange();
    textInputDidChangeSelection();
}

void TextInput::typeText(std::string_view text)
{
    if (!acceptsTyping() || text.empty()) return;
    // Only a string that is exactly one line break counts as the return key.
    if (text == "\n") {
        // A disabled return key leaves even the composition untouched.
        if (!isReturnKeyEnabled()) return;
        // A composition is committed before the return key acts.
        unmarkText();
        if (handleReturnKey()) return;
    }
    // Read after the return key has been handled, since unmarking changes which range applies.
    // Typing over marked text commits it, because the replacement is stored unmarked.
    const ns::Range range = storage_.hasMarkedText() ? storage_.markedRange() : storage_.selectedRange();
    // An own copy stays valid even if the owner's answer changes whatever `text` points to.
    const std::string replacement(text);
    if (!textInputShouldChange(range, replacement)) return;
    applyTyped(range, replacement);
}

void TextInput::typeDeleteBackward()
{
    if (!acceptsTyping()) return;
    if (storage_.hasMarkedText()) {
        // Inside a composition the backspace takes its last character (or its selection).
        const ns::Range m = storage_.markedRange();
        std::u16string marked = storage_.units().substr(m.location, m.length);
        if (!marked.empty()) marked.pop_back();
        // If the unit just removed was a low half, its high half goes too, so "a😀" becomes "a".
        if (!marked.empty() && isHigh(marked.back())) marked.pop_back();
        // Goes through the composition path, so the owner is not asked. When nothing is left, the
        // empty text ends the composition.
        setMarkedTextselectedRange(ns::fromUtf16(marked), {marked.size(), 0});
        return;
    }
    const ns::Range range = storage_.rangeForDeleteBackward();
    // With nothing to delete the owner is neither asked nor told.
    if (range.length == 0) return;
    if (!textInputShouldChange(range, {})) return;
    applyTyped(range, {});
}

void TextInput::typeEditingKey(EditingKey key)
{
    // Any editing key first turns a composition into ordinary text, so the moves below act on
    // plain text.
    if (storage_.hasMarkedText()) unmarkText();
    switch (key) {
    case EditingKey::Left:
    case EditingKey::Right:
        setSelectedRange(storage_.caretMoved(key == EditingKey::Right));
        break;
    case EditingKey::Up:
        // Up and Down go to the start and the end of the whole text, not to a neighbouring line.
        setSelectedRange({0, 0});
        break;
    case EditingKey::Down:
        setSelectedRange({storage_.length(), 0});
        break;
    case EditingKey::DeleteForward: {
        // Checked only here: the caret can still be moved in text that refuses typing.
        if (!acceptsTyping()) return;
        const ns::Range range = storage_.rangeForDeleteForward();
        if (range.length == 0 || !textInputShouldChange(range, {})) return;
        applyTyped(range, {});
        break;
    }
    }
}

bool TextInput::canPerformEditAction(std::string_view action) const
{
    const ns::Range sel = storage_.selectedRange();
    if (action == kActionCopy) return !secure_ && sel.length > 0;
    if (action == kActionCut) return !secure_ && sel.length > 0 && acceptsTyping();
    if (action == kActionPaste) return acceptsTyping() && Pasteboard::generalPasteboard().string().has_value();
    // Select needs a bare caret, while select all stays available until everything is selected.
    // Secure entry blocks the first but not the second.
    if (action == kActionSelect) return sel.length == 0 && storage_.length() > 0 && !secure_;
    if (action == kActionSelectAll) return storage_.length() > 0 && sel.length < storage_.length();
    return false;
}

void TextInput::performEditAction(std::string_view action)
{
    // Checked again, so a caller that skipped the question cannot copy secure text.
    if (!canPerformEditAction(action)) return;
    const ns::Range sel = storage_.selectedRange();
    if (action == kActionCopy || action == kActionCut) {
        // The pasteboard is filled before the owner is asked about a cut; after a refusal the text
        // remains and the cut has acted as a copy.
        Pasteboard::generalPasteboard().setString(ns::fromUtf16(storage_.units().substr(sel.location, sel.length)));
        if (action == kActionCut && textInputShouldChange(sel, {})) applyTyped(sel, {});
    } else if (action == kActionPaste) {
        const std::string pasted = Pasteboard::generalPasteboard().string().value_or("");
        if (textInputShouldChange(sel, pasted)) applyTyped(sel, pasted);
    } else if (action == kActionSelect) {
        // The character before the caret, or after it at the start.
        const ns::Range before = storage_.rangeForDeleteBackward();
        // With the caret at 0 there is nothing before it, so {0, 1} is used, widened to {0, 2}
        // when the text starts with a pair.
        setSelectedRange(before.length > 0 ? before : storage_.clamp({sel.location, 1}));
    } else if (action == kActionSelectAll) {
        setSelectedRange({0, storage_.length()});
    }
}

}  // namespace ui
