#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CSNode;
class CSElement;

typedef struct _xmlParserCtxt xmlParserCtxt;

// Turns one rich-text body into a node tree: parseXHTML reads the small XHTML-like markup the
// message bodies are written in, parseText reads plain text. In the character data of either
// it can turn newlines into line-break nodes (parseLineBreaks) and web addresses (and, on a
// phone, phone numbers) into link nodes (parseURLs).
//
// How a failure is contained. The markup goes to libxml2's SAX parser inside a wrapper element,
// with no DTD, no network and no external entities; an entity reference is answered from a
// fixed table ("nbsp" is a plain space) and any other name is an error. At the first error the
// parse stops: the nodes made so far stay (an element left open keeps its children) and the
// characters collected since the last tag are dropped. Nesting deeper than kMaxOpenElements
// elements of the table stops the parse the same way, which bounds the tree's depth. No
// exception crosses libxml2's frames: a stop is a flag and xmlStopParser.
//
// A parser is used once: made, switched, run and dropped once rootNode was taken. Main thread
// in practice; the entity table and the link patterns are made once per process (thread-safe).
class CSTextParser {
public:
    // Elements of the table open at once; a deeper element stops the parse.
    static constexpr std::size_t kMaxOpenElements = 64;

    CSTextParser();
    ~CSTextParser();
    CSTextParser(const CSTextParser&) = delete;
    CSTextParser& operator=(const CSTextParser&) = delete;

    bool parseLineBreaks() const { return parseLineBreaks_; }
    void setParseLineBreaks(bool parse) { parseLineBreaks_ = parse; }
    bool parseURLs() const { return parseURLs_; }
    void setParseURLs(bool parse) { parseURLs_ = parse; }

    // Parses the markup into the tree (see rootNode). Returns whether the markup was read to
    // its end: false when it was malformed or nested too deeply (the tree then holds what was
    // made before the stop). For tests and diagnostics; callers look at rootNode.
    bool parseXHTML(std::string_view markup);
    // Adds the nodes for a run of plain text to the tree.
    void parseText(std::string_view text);

    // The first top-level node; null until a node is added.
    const std::shared_ptr<CSNode>& rootNode() const { return rootNode_; }
    void setRootNode(std::shared_ptr<CSNode> node) { rootNode_ = std::move(node); }

    // --- Called by the XML reader only.
    void didStartElement(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes);
    void foundCharacters(std::string_view characters);
    void didEndElement();

private:
    void addNode(const std::shared_ptr<CSNode>& node);
    void pushNode(const std::shared_ptr<CSElement>& element);
    void popNode();
    void flushCharacters();
    void parseTextURLs(std::string_view text, bool detect);
    void parseURLs(std::u16string_view text);
    void stop();

    std::shared_ptr<CSNode> rootNode_;
    bool parseLineBreaks_ = false;
    bool parseURLs_ = false;
    std::weak_ptr<CSNode> lastNode_;  // the last node of the top-level chain
    std::string chars_;
    std::vector<std::shared_ptr<CSElement>> stack_;  // open elements of the table, innermost last (topElement)
    std::vector<bool> openTags_;                     // every open tag: whether it pushed a node
    xmlParserCtxt* context_ = nullptr;               // during parseXHTML
    bool stopped_ = false;
};
