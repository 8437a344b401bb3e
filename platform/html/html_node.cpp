/*
 * Builds and queries the element tree and writes it back out as HTML. Serialize hands each
 * top-level child to Write, which recurses through the children and chooses per node between
 * escaped text, raw script or style text, and an element with its attributes. HasClassToken is
 * shared by Write, for Rendering output, and by callers outside this file.
 */
#include "platform/html/html_node.h"

#include <algorithm>

namespace platform::html_detail {

namespace {

bool IsVoid(std::string_view tag) {
    static constexpr std::string_view kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                  "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

bool IsRawText(std::string_view tag) { return tag == "script" || tag == "style"; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The double quote is escaped only in attribute values, which Write always wraps in double quotes;
// in text it stays literal.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += c;
            break;
        default: out += c; break;
        }
    }
}

// Each "</" gets a backslash after its '<', so "a</b" is written as "a<\/b" and cannot close the
// script or style element early.
void AppendRaw(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') out += '\\';
    }
}

void Write(std::string& out, const Node& node, Output output) {
    if (node.kind == Node::Kind::Text) {
        // Only the direct parent decides: text is raw exactly when its parent is a script or style
        // element.
        if (node.parent && IsRawText(node.parent->name)) AppendRaw(out, node.text);
        else AppendEscaped(out, node.text, false);
        return;
    }
    // Returning here drops the element with its whole subtree, so nothing inside an invisible
    // element reaches the output either.
    if (output == Output::Rendering && (node.name == "script" || HasClassToken(node, "invisible"))) return;
    out += '<';
    out += node.name;
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
    }
    out += '>';
    // Void elements get no end tag and their children are never written.
    if (IsVoid(node.name)) return;
    for (const auto& child : node.children) Write(out, *child, output);
    out += "</";
    out += node.name;
    out += '>';
}

} // namespace

const std::string* Node::Attribute(std::string_view attribute) const {
    for (const auto& [name, value] : attributes)
        if (name == attribute) return &value;
    return nullptr;
}

// An existing attribute keeps its position and only its value changes; a new name is added at the
// end, so document order holds.
void Node::SetAttribute(std::string_view attribute, std::string value) {
    for (auto& [name, old] : attributes)
        if (name == attribute) {
            old = std::move(value);
            return;
        }
    attributes.emplace_back(std::string(attribute), std::move(value));
}

// The returned reference stays valid while the node lives, because the vector holds pointers and
// the child object itself never moves.
Node& Node::Append(std::unique_ptr<Node> child) {
    child->parent = this;
    children.push_back(std::move(child));
    return *children.back();
}

std::unique_ptr<Node> Node::Element(std::string tag) {
    auto node = std::make_unique<Node>();
    node->kind = Kind::Element;
    node->name = std::move(tag);
    return node;
}

std::unique_ptr<Node> Node::Text(std::string text) {
    auto node = std::make_unique<Node>();
    node->kind = Kind::Text;
    node->text = std::move(text);
    return node;
}

std::string Serialize(const Node& document, Output output) {
    std::string out;
    for (const auto& child : document.children) Write(out, *child, output);
    return out;
}

bool HasClassToken(const Node& element, std::string_view token) {
    const std::string* classes = element.Attribute("class");
    if (!classes || token.empty()) return false;
    std::string_view rest = *classes;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && IsSpace(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !IsSpace(rest[end])) ++end;
        if (end > start && rest.substr(start, end - start) == token) return true;
        // Dropping everything through the current token moves the scan on; trailing whitespace
        // leaves an empty token, which is skipped.
        rest.remove_prefix(end);
    }
    return false;
}

} // namespace platform::html_detail
