#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/Views/CSLabel/Text/CSTextDelegate.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

class CEIMFTTask;
class CSAccessibilityElement;
class CSElement;
class CSFrame;
class CSNode;
class CSStyle;
class CSText;

// The view that shows one rich-text document in a message bubble, a list cell, a notice or a
// broadcast view. It lays the document out to its own width (less its content inset), draws
// it, lights up the link or placeholder under the finger through the style sheet and acts
// when the finger lifts: on a message cell's file it starts, pauses, resumes or repeats the
// transfer (then reloads the enclosing table), anything else it hands to the conversation
// screen it sits in (CSConversationScreenHost). It also offers the edit menu's copy for its
// plain text and lists accessibility elements for its lines and links.
//
// The label owns its document and is the document's delegate; it clears itself from the
// document before letting it go, so no frame is left pointing at a label that is gone. Made
// with std::make_shared like every view. Main thread only.
class CSLabel : public ui::View, public CSTextDelegate {
public:
    CSLabel();
    explicit CSLabel(const gfx::Rect& frame);
    ~CSLabel() override;

    const char* className() const override { return "CSLabel"; }
    using ui::View::copy;

    // --- The document.
    const std::shared_ptr<CSText>& text() const { return text_; }
    // The same document again does nothing. Otherwise the old document is let go (and any
    // highlight in it dropped), the new one takes the label's font and alignment, and layout
    // and drawing are requested.
    void setText(std::shared_ptr<CSText> text);
    // The document's plain text; "" without a document.
    std::string html() const;
    // A document from markup (line breaks off, link detection on).
    void setHtml(std::string_view markup);

    // --- Looks.
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    // Black and white unless set.
    gfx::Color textColor() const;
    void setTextColor(const gfx::Color& color);
    gfx::Color highlightedTextColor() const;
    void setHighlightedTextColor(const gfx::Color& color);
    // 0 left, 1 centre, 2 right.
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int alignment);
    // Room between the view's edges and the text.
    gfx::EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const gfx::EdgeInsets& inset) { contentInset_ = inset; }
    // The whole label drawn highlighted (while its copy menu shows).
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    // --- The node under the finger.
    // A link, or a location; null when nothing is lit.
    const std::shared_ptr<CSElement>& highlightedNode() const { return highlightedNode_; }
    // Null clears the highlight; another node is only kept.
    void setHighlightedNode(std::shared_ptr<CSElement> node);
    // The frame lit (a link's inline frame, a picture, file or location frame); null for none.
    const std::shared_ptr<CSFrame>& highlightedFrame() const { return highlightedFrame_; }
    // Lights up `frame` by the style its element names (or, for a location, only remembers
    // it); null returns the lit frame to its normal style. A frame that names no style the
    // label knows changes nothing.
    void setHighlightedFrame(std::shared_ptr<CSFrame> frame);

    // --- View.
    // Sets the document's width to the view's width less the insets, dropping the highlight
    // when that changes it.
    void layoutSubviews() override;
    // Lays out when pending, then resizes the label to the widest line and the text's height
    // (plus the insets) and answers the document's width and height plus the insets; the
    // proposed size is not used.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

    // --- The copy menu.
    bool canBecomeFirstResponder() const override { return true; }
    // Shows the edit menu over the label's frame and highlights the label, whatever the answer.
    bool becomeFirstResponder() override;
    // Un-highlights the label and hides the menu.
    bool resignFirstResponder() override;
    // Only "copy:".
    bool canPerformActionwithSender(std::string_view action, ns::Object* sender) override;
    void performActionwithSender(std::string_view action, ns::Object* sender) override;
    // The document's plain text (links as their addresses, emoticons as their phrases) to the
    // general pasteboard; the superview, when it has a highlighted state, is un-highlighted.
    void copy(ns::Object* sender);

    // --- Accessibility: one element per link and per line of text, made on first use and
    // dropped with the document.
    std::size_t accessibilityElementCount();
    // Null past the end.
    std::shared_ptr<CSAccessibilityElement> accessibilityElementAtIndex(std::size_t index);
    std::optional<std::size_t> indexOfAccessibilityElement(const CSAccessibilityElement* element);

    // --- The document's delegate.
    ui::View* textHostView() override { return this; }
    gfx::EdgeInsets textContentInset() const override { return contentInset_; }
    void styledTextNeedsDisplay(CSText& text) override;

private:
    // What lighting up `frame` means: a style selector (with ":"), "location", or another name
    // or "" (nothing lights). A link without a class name is "linkText:"; a bundle picture or
    // any other frame goes by its element's class name; a location frame is "location".
    static std::string selectorForFrame(const CSFrame& frame);
    // Sets `style` on the frame; an inline frame passes it to every piece of its run, so that a
    // link broken over lines lights up whole.
    static void setStyleforFrame(const std::shared_ptr<CSStyle>& style, CSFrame* frame);
    // Carries out the tap on the lit node (touch up).
    void performHighlightedNode();
    // The transfer action of a link in a message cell whose message has the task.
    void performTransferAction(const std::string& url, CEIMFTTask& task);
    // Hands `url` to the label's view controller when it is a conversation screen.
    void sendToConversationScreen(const std::string& url);
    // The notice over the view controller's view that the disk has no room, for 4 s.
    void showDiskFullNotice();

    const std::vector<std::shared_ptr<CSAccessibilityElement>>& accessibilityElements();
    // The elements of a node and its descendants; `covered` holds the text frames that earlier
    // line elements took.
    void addAccessibilityElementsForNode(const std::shared_ptr<CSNode>& node, std::unordered_set<const CSFrame*>& covered);
    void addAccessibilityElementFromFrametoFramewithEdges(CSFrame* from, CSFrame* to, const gfx::EdgeInsets& edges);
    // Top, left, bottom and right of the rectangle.
    static gfx::EdgeInsets edgesForRect(const gfx::Rect& rect);
    // The texts of the text frames from `from` up to, not including, `to`.
    static std::string combineTextFromFrametoFrame(CSFrame* from, CSFrame* to);
    // Adds an element with the frame (in the document's coordinates), trait and text.
    void addAccessibilityElement(const gfx::Rect& frame, std::uint64_t traits, std::string label);

    void dropHighlightQuietly();

    std::shared_ptr<CSText> text_;
    gfx::Font font_;
    std::optional<gfx::Color> textColor_;
    std::optional<gfx::Color> highlightedTextColor_;
    int textAlignment_ = 0;
    gfx::EdgeInsets contentInset_;
    bool highlighted_ = false;
    std::shared_ptr<CSElement> highlightedNode_;
    std::shared_ptr<CSFrame> highlightedFrame_;
    std::optional<std::vector<std::shared_ptr<CSAccessibilityElement>>> accessibilityElements_;
};
