#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Range.h"

namespace ui {

class View;

// The keyboard a text input asks for (the toolkit's values). The simulated keyboard keeps the
// choice; on the desktop the real keyboard types whatever it has.
enum class KeyboardType { Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad,
                          EmailAddress, DecimalPad, Twitter, WebSearch };
// What the return key says, in the toolkit's numbering (only the look differs).
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };

// Keys that edit rather than type, as the desktop window sends them.
enum class EditingKey { Left, Right, Up, Down, DeleteForward };

// The editable text of a text field or text view, with its selection and marked text, counted
// in UTF-16 code units as the toolkit counts them.
//
// The text is stored as UTF-16 so that ranges index it directly. A range that would cut a
// surrogate pair is widened to take the whole character: no operation ever leaves half a pair.
// Marked text (what an input method is composing) is part of the text, in `markedRange`, until
// it is committed or unmarked. Plain value type; the owning view says who may change it.
class TextStorage {
public:
    std::string text() const;
    const std::u16string& units() const { return units_; }
    std::size_t length() const { return units_.size(); }

    // Replaces everything; the caret goes to the end and nothing is marked.
    void setText(std::string_view text);

    ns::Range selectedRange() const { return selection_; }
    // Clamped to the text and widened to whole characters.
    void setSelectedRange(ns::Range range);
    // NotFound when nothing is marked.
    ns::Range markedRange() const { return marked_; }
    bool hasMarkedText() const { return !marked_.isNotFound(); }

    // `range` clamped to the text and widened to whole characters.
    ns::Range clamp(ns::Range range) const;
    // The range a backward delete takes: the selection, or the one character before the caret
    // (both units of a pair); an empty range at 0 when there is nothing before the caret.
    ns::Range rangeForDeleteBackward() const;
    // The same forwards: the selection, or the character after the caret.
    ns::Range rangeForDeleteForward() const;
    // The caret moved by one character left or right (a selection collapses to its edge).
    ns::Range caretMoved(bool forward) const;

    // Puts `text` in place of `range` (clamped); the caret goes after it; marked text is unmarked.
    void replace(ns::Range range, std::string_view text);
    // Puts `text` in place of the marked text (or of the selection when nothing is marked), marks
    // it and selects `selectedRange` inside it (clamped to it). Empty text unmarks.
    void setMarkedText(std::string_view text, ns::Range selectedRange);
    // Keeps the marked text as ordinary text.
    void unmarkText() { marked_ = {ns::Range::NotFound, 0}; }

    // The text with each character replaced by a dot, for secure entry.
    std::string dots() const;

private:
    bool isLowSurrogateAt(std::size_t index) const;

    std::u16string units_;
    ns::Range selection_;
    ns::Range marked_{ns::Range::NotFound, 0};
};

// What a text field and a text view share: the input traits the keyboard reads, the editable
// text, and the typing entry the application uses for the first responder (typed text, the
// backspace and editing keys, marked text from an input method).
//
// Typing asks the owner (shouldChange) before a change made by the keyboard and tells it after
// (didChange, selectionDidChange); programmatic changes (setText, replaceRange) do not ask.
// Marked text is not asked about either, as on the device: an input method's composition
// reaches the text at once and the owner sees it in didChange. Main thread only.
class TextInput {
public:
    virtual ~TextInput() = default;

    // --- Traits.
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    // With this set, the return key does nothing while the text is empty.
    bool enablesReturnKeyAutomatically() const { return enablesReturnKey_; }
    void setEnablesReturnKeyAutomatically(bool on) { enablesReturnKey_ = on; }
    bool isReturnKeyEnabled() const { return !enablesReturnKey_ || storage_.length() > 0; }
    TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { autocapitalization_ = type; }
    // Secure entry: drawn as dots, never copied or cut to the pasteboard.
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);

    // The view shown instead of the system keyboard while this input is first responder (null:
    // the system keyboard). Changing it takes effect at reloadInputViews.
    const std::shared_ptr<View>& inputView() const { return inputView_; }
    void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
    // Swaps the keyboard for the current input view (or back) when this input is first responder.
    void reloadInputViews();

    // --- Content.
    std::string text() const { return storage_.text(); }
    // Programmatic: no delegate is asked or told; the caret goes to the end.
    void setText(std::string text);
    std::size_t textLength() const { return storage_.length(); }
    ns::Range selectedRange() const { return storage_.selectedRange(); }
    // Tells the owner of the selection change when it differs.
    void setSelectedRange(ns::Range range);
    ns::Range markedTextRange() const { return storage_.markedRange(); }
    // The text an input method is composing; empty when none.
    std::string markedText() const;
    // The text without the marked part.
    std::string committedText() const;
    // Programmatic replacement of `range` (clamped): not asked about, reported as a change.
    void replaceRangewithText(ns::Range range, std::string_view text);
    // An input method's composition: `text` becomes the marked text with `selectedRange` (inside
    // it) selected; reported as a change.
    void setMarkedTextselectedRange(std::string_view text, ns::Range selectedRange);
    void unmarkText();

    // --- Typing (the first responder's share of the application's key entry).
    // Inserts `text` at the selection (or over the marked text, committing it) once the owner
    // agrees; "\n" is the return key (see handleReturnKey).
    void typeText(std::string_view text);
    // Deletes the selection or the character before the caret once the owner agrees; inside
    // marked text, the last marked character.
    void typeDeleteBackward();
    void typeEditingKey(EditingKey key);

    // The edit menu's actions on the text ("copy:", "cut:", "paste:", "select:", "selectAll:"):
    // copy and cut need a selection and are never offered for secure entry; paste and cut are
    // keyboard changes (the owner is asked).
    bool canPerformEditAction(std::string_view action) const;
    void performEditAction(std::string_view action);

protected:
    const TextStorage& storage() const { return storage_; }
    // Whether the owner lets the keyboard put `replacement` in place of `range`.
    virtual bool textInputShouldChange(ns::Range range, const std::string& replacement) = 0;
    virtual void textInputDidChange() = 0;
    virtual void textInputDidChangeSelection() = 0;
    // The return key. Return true when the owner took it (a field); false inserts a line break
    // as typed text (a text view).
    virtual bool handleReturnKey() = 0;
    // Whether typing reaches the text at all (a text view that is not editable refuses).
    virtual bool acceptsTyping() const { return true; }
    // The look changed (text, selection, traits).
    virtual void textInputNeedsDisplay() = 0;
    // The responder this input is (for the first-responder checks).
    virtual const void* textInputResponder() const = 0;

private:
    // Applies a keyboard change the owner agreed to.
    void applyTyped(ns::Range range, std::string_view text);

    TextStorage storage_;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    bool enablesReturnKey_ = false;
    TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
    bool secure_ = false;
    std::shared_ptr<View> inputView_;
};

}  // namespace ui
