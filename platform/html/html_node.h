#pragma once

// The tree behind an HtmlDocument, and the reading and writing of it. Only the html layer uses
// this header; callers go through HtmlDocument.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::html_detail {

struct Node {
    enum class Kind { Element, Text };

    Kind kind = Kind::Element;
    std::string name; ///< element: the tag name in lower case; empty for the document itself
    std::vector<std::pair<std::string, std::string>> attributes; ///< in document order, decoded
    std::string text; ///< text node: the characters, decoded (no entities)
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    bool IsElement(std::string_view tag) const { return kind == Kind::Element && name == tag; }
    /// The attribute's value; null when the element has none of that name.
    const std::string* Attribute(std::string_view attribute) const;
    void SetAttribute(std::string_view attribute, std::string value);
    Node& Append(std::unique_ptr<Node> child);
    static std::unique_ptr<Node> Element(std::string tag);
    static std::unique_ptr<Node> Text(std::string text);
};

/// The deepest element nesting a document may have (the parser's own limit); deeper documents
/// are refused.
inline constexpr int kMaxDepth = 256;
/// The largest document accepted, in bytes.
inline constexpr std::size_t kMaxSize = 16 * 1024 * 1024;

/// Reads `html` (UTF-8) as a browser would, repairing malformed markup, into the children of
/// `document` (replacing what it had). Comments, processing instructions and the document type
/// are left out. False with `error` set when the input is over kMaxSize or nested deeper than
/// kMaxDepth; `document` is then left empty.
bool Parse(std::string_view html, Node& document, std::string& error);

enum class Output {
    Markup,    ///< everything, as the document stands
    Rendering, ///< what a viewer that runs no scripts shows: no scripts, no element of class "invisible"
};

/// Writes the children of `document` as HTML. Texts and attribute values are escaped; the
/// contents of script and style elements are written raw, with "</" broken up so that they
/// cannot end their element.
std::string Serialize(const Node& document, Output output);

/// True when the element's class attribute holds `token` (classes are separated by ASCII
/// whitespace; compared exactly).
bool HasClassToken(const Node& element, std::string_view token);

} // namespace platform::html_detail
