/*
 * Keeps an HTML page as a tree of Nodes and serves the page's script functions natively instead of
 * running scripts. Parse builds the tree through html_detail, then Ready scans each script's text.
 * Declared functions that match an entry of kNatives become callable, and a script that only
 * assigns document.title sets the title. Lookups go by id through a depth-first search, setters
 * strip control characters from text, and class attributes are edited as space-separated tokens.
 * Visibility is the "visible"/"invisible" class pair that the native functions toggle and
 * IsRendered reads up the parent chain.
 */
#include "platform/html/html_document.h"

#include "platform/base/utf.h"
#include "platform/html/html_node.h"

#include <algorithm>

namespace platform {

using html_detail::HasClassToken;
using html_detail::Node;

namespace {

// HTML white space, including form feed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Characters of a script identifier; only ASCII letters and digits count.
bool IsIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

/// Calls `visit` for every element below `root` in document order until it answers true, and
/// returns that element (null when none did).
template <class Visit>
Node* FindElement(const Node& root, Visit visit) {
    // Children are pushed in reverse so they pop in document order. The explicit stack keeps deep
    // nesting from recursing.
    std::vector<const Node*> stack;
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        // Children of a node that is not an element are not searched.
        if (node->kind != Node::Kind::Element) continue;
        // The result is returned mutable so setters can share this const search.
        if (visit(*node)) return const_cast<Node*>(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

Node* FindById(const Node& root, std::string_view id) {
    // An empty id matches nothing, not even an element whose id is empty.
    if (id.empty()) return nullptr;
    return FindElement(root, [&](const Node& node) {
        const std::string* value = node.Attribute("id");
        return value && *value == id;
    });
}

/// The texts directly inside the element (what a script or title element holds).
std::string OwnText(const Node& element) {
    std::string text;
    for (const auto& child : element.children)
        if (child->kind == Node::Kind::Text) text += child->text;
    return text;
}

// Line breaks become '\n' and script and style contents are skipped, so
// <p>a<br>b<script>x</script></p> gives "a\nb".
void AppendText(const Node& node, std::string& out) {
    for (const auto& child : node.children) {
        if (child->kind == Node::Kind::Text) {
            out += child->text;
        } else if (child->name == "br") {
            out += '\n';
        } else if (child->name != "script" && child->name != "style") {
            AppendText(*child, out);
        }
    }
}

// Runs of white space count as one separator, so " a\t b " gives the tokens "a" and "b".
std::vector<std::string> ClassTokens(const Node& element) {
    std::vector<std::string> tokens;
    const std::string* classes = element.Attribute("class");
    if (!classes) return tokens;
    std::string current;
    for (char c : *classes) {
        if (IsSpace(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// Rewrites the attribute with single spaces between tokens, which also normalises the spacing of
// every token already there.
void SetClassTokens(Node& element, const std::vector<std::string>& tokens) {
    std::string value;
    for (const auto& token : tokens) {
        if (!value.empty()) value += ' ';
        value += token;
    }
    element.SetAttribute("class", std::move(value));
}

// A token containing a space would stand for several classes, so it is refused.
bool IsToken(std::string_view token) {
    return !token.empty() && std::none_of(token.begin(), token.end(), IsSpace);
}

void AddToken(Node& element, std::string_view token) {
    // A token already present, or one that is empty or holds spaces, leaves the attribute
    // untouched.
    if (!IsToken(token) || HasClassToken(element, token)) return;
    auto tokens = ClassTokens(element);
    tokens.emplace_back(token);
    SetClassTokens(element, tokens);
}

void RemoveToken(Node& element, std::string_view token) {
    if (!IsToken(token) || !HasClassToken(element, token)) return;
    auto tokens = ClassTokens(element);
    // Removes every copy of the token.
    std::erase(tokens, std::string(token));
    SetClassTokens(element, tokens);
}

// The opposite token goes first, so afterwards the element carries exactly one of "visible" and
// "invisible".
void Show(Node& element, bool shown) {
    RemoveToken(element, shown ? "invisible" : "visible");
    AddToken(element, shown ? "visible" : "invisible");
}

/// Valid UTF-8 without control characters other than tab and line breaks.
std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = DecodeUtf8(text, pos);
        // Drops C0 controls other than tab, CR and LF, as well as DEL and the C1 range 0x80 to
        // 0x9F.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) continue;
        AppendUtf8(out, c);
    }
    return out;
}

// ----- The page's script functions.

HRESULT SelectPanel(Node& root, const std::vector<std::string>& arguments) {
    // arguments[0] exists because CallFunction checks the argument count before calling.
    Node* panel = FindById(root, arguments[0]);
    if (!panel) return S_FALSE;
    // A top-level panel is just shown. Otherwise each element sibling is hidden and only the panel
    // itself is shown.
    if (!panel->parent || panel->parent == &root) {
        Show(*panel, true);
        return S_OK;
    }
    for (auto& sibling : panel->parent->children)
        if (sibling->kind == Node::Kind::Element) Show(*sibling, sibling.get() == panel);
    return S_OK;
}

HRESULT HideChildPanels(Node& root, const std::vector<std::string>& arguments) {
    Node* panel = FindById(root, arguments[0]);
    if (!panel) return S_FALSE;
    // Only direct element children are hidden; deeper panels keep their classes.
    for (auto& child : panel->children)
        if (child->kind == Node::Kind::Element) Show(*child, false);
    return S_OK;
}

struct NativeFunction {
    std::string_view name;
    std::size_t arguments;
    HRESULT (*run)(Node& root, const std::vector<std::string>& arguments);
};

// The functions a page may call, each with its required argument count. A name becomes callable
// only once a page script declares it.
constexpr NativeFunction kNatives[] = {
    {"hideChildPanels", 1, &HideChildPanels},
    {"selectPanel", 1, &SelectPanel},
};

const NativeFunction* Native(std::string_view name) {
    for (const auto& native : kNatives)
        if (native.name == name) return &native;
    return nullptr;
}

// ----- Reading scripts.

/// The names after each "function" keyword that starts a declaration ("function NAME(").
std::vector<std::string> DeclaredFunctions(std::string_view script) {
    std::vector<std::string> names;
    constexpr std::string_view kKeyword = "function";
    // The search resumes one character after each hit, so every occurrence of the keyword is
    // examined.
    for (std::size_t at = script.find(kKeyword); at != std::string_view::npos; at = script.find(kKeyword, at + 1)) {
        // Skips the keyword inside a longer identifier, such as "myfunction".
        if (at > 0 && IsIdentifier(script[at - 1])) continue;
        std::size_t pos = at + kKeyword.size();
        const std::size_t afterKeyword = pos;
        while (pos < script.size() && IsSpace(script[pos])) ++pos;
        // White space is required after the keyword, so anonymous "function(" and "functionX" are
        // skipped.
        if (pos == afterKeyword) continue;
        const std::size_t nameStart = pos;
        while (pos < script.size() && IsIdentifier(script[pos])) ++pos;
        if (pos == nameStart) continue;
        const std::string_view name = script.substr(nameStart, pos - nameStart);
        while (pos < script.size() && IsSpace(script[pos])) ++pos;
        // For example, "function selectPanel (id)" yields "selectPanel".
        if (pos < script.size() && script[pos] == '(') names.emplace_back(name);
    }
    return names;
}

/// The literal of a script that is only `document.title = "literal";` (either quote, the
/// semicolon optional); nullopt for any other script.
std::optional<std::string> TitleAssignment(std::string_view script) {
    std::size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < script.size() && IsSpace(script[pos])) ++pos;
    };
    // Skips white space before each word, so "document . title=" also matches.
    auto expect = [&](std::string_view word) {
        skipSpace();
        if (script.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    };
    if (!expect("document") || !expect(".") || !expect("title") || !expect("=")) return std::nullopt;
    skipSpace();
    if (pos >= script.size() || (script[pos] != '"' && script[pos] != '\'')) return std::nullopt;
    const char quote = script[pos++];
    const std::size_t end = script.find(quote, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view literal = script.substr(pos, end - pos);
    // Escapes and line breaks disqualify the script, so the literal is taken exactly as written,
    // with no unescaping.
    if (literal.find_first_of("\\\r\n") != std::string_view::npos) return std::nullopt;
    pos = end + 1;
    skipSpace();
    if (pos < script.size() && script[pos] == ';') ++pos;
    skipSpace();
    // Anything after the statement disqualifies it: 'document.title = "a"; f();' gives nullopt.
    if (pos != script.size()) return std::nullopt;
    return std::string(literal);
}

} // namespace

HtmlDocument::HtmlDocument() : root_(std::make_unique<Node>()) {}
HtmlDocument::~HtmlDocument() = default;
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;

HRESULT HtmlDocument::Parse(std::string_view html, HtmlDocument& document, std::string* error) {
    // Parses into a fresh root, so on failure the document keeps its old tree and only `error` is
    // written.
    auto root = std::make_unique<Node>();
    std::string why;
    if (!html_detail::Parse(html, *root, why)) {
        if (error) *error = why;
        return E_INVALIDARG;
    }
    document.root_ = std::move(root);
    // Clearing the list makes a re-parsed document expose only the functions its new scripts
    // declare.
    document.functions_.clear();
    document.Ready();
    return S_OK;
}

void HtmlDocument::Ready() {
    // The texts are taken before any script runs: a title a script sets replaces what the title
    // element held, which may be a later script.
    std::vector<std::string> scripts;
    FindElement(*root_, [&](const Node& node) {
        if (node.name == "script") scripts.push_back(OwnText(node));
        return false;
    });
    // Each native is listed once, however many scripts declare it. Titles are applied in script
    // order, so the last assigning script wins.
    for (const std::string& text : scripts) {
        for (auto& name : DeclaredFunctions(text))
            if (Native(name) && std::find(functions_.begin(), functions_.end(), name) == functions_.end())
                functions_.push_back(name);
        if (auto title = TitleAssignment(text)) SetTitle(*title);
    }
    // Functions() returns the names in sorted order.
    std::sort(functions_.begin(), functions_.end());
}

Node* HtmlDocument::Find(std::string_view id) const { return FindById(*root_, id); }

std::string HtmlDocument::Title() const {
    const Node* title = FindElement(*root_, [](const Node& node) { return node.name == "title"; });
    if (!title) return {};
    std::string result;
    // Collapses runs of white space into one space and trims both ends, so "  A \n B " becomes "A
    // B".
    for (char c : OwnText(*title)) {
        if (IsSpace(c)) {
            if (!result.empty() && result.back() != ' ') result += ' ';
        } else {
            result += c;
        }
    }
    if (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

void HtmlDocument::SetTitle(std::string_view text) {
    Node* title = FindElement(*root_, [](const Node& node) { return node.name == "title"; });
    if (!title) {
        Node* html = nullptr;
        // Without a break, the last html element among the root's children is the one used; the
        // same holds for head below.
        for (auto& child : root_->children)
            if (child->IsElement("html")) html = child.get();
        if (!html) {
            // A document without an html element gets one around what it has.
            auto created = Node::Element("html");
            for (auto& child : root_->children) created->Append(std::move(child));
            root_->children.clear();
            html = &root_->Append(std::move(created));
        }
        Node* head = nullptr;
        for (auto& child : html->children)
            if (child->IsElement("head")) head = child.get();
        if (!head) {
            auto created = Node::Element("head");
            // The node is inserted directly into children, so its parent link is set by hand.
            created->parent = html;
            html->children.insert(html->children.begin(), std::move(created));
            head = html->children.front().get();
        }
        title = &head->Append(Node::Element("title"));
    }
    // Any earlier content goes; when the cleaned text is empty, the title is left empty.
    title->children.clear();
    const std::string clean = CleanText(text);
    if (!clean.empty()) title->Append(Node::Text(clean));
}

bool HtmlDocument::HasElement(std::string_view id) const { return Find(id) != nullptr; }

std::optional<std::string> HtmlDocument::ClassName(std::string_view id) const {
    const Node* element = Find(id);
    if (!element) return std::nullopt;
    const std::string* value = element->Attribute("class");
    // An element without a class gives an empty text, while a missing element gives nullopt.
    return value ? *value : std::string();
}

bool HtmlDocument::SetClassName(std::string_view id, std::string_view className) {
    Node* element = Find(id);
    if (!element) return false;
    // The whole value is stored as given after cleaning; spacing between tokens is not normalised.
    element->SetAttribute("class", CleanText(className));
    return true;
}

bool HtmlDocument::HasClass(std::string_view id, std::string_view token) const {
    const Node* element = Find(id);
    return element && HasClassToken(*element, token);
}

bool HtmlDocument::AddClass(std::string_view id, std::string_view token) {
    Node* element = Find(id);
    if (!element) return false;
    // True only says the element exists; an invalid or duplicate token still changes nothing.
    AddToken(*element, token);
    return true;
}

bool HtmlDocument::RemoveClass(std::string_view id, std::string_view token) {
    Node* element = Find(id);
    if (!element) return false;
    RemoveToken(*element, token);
    return true;
}

std::optional<std::string> HtmlDocument::InnerText(std::string_view id) const {
    const Node* element = Find(id);
    if (!element) return std::nullopt;
    // Script and style elements give their raw text; other elements go through AppendText.
    if (element->name == "script" || element->name == "style") return OwnText(*element);
    std::string text;
    AppendText(*element, text);
    return text;
}

bool HtmlDocument::SetInnerText(std::string_view id, std::string_view text) {
    Node* element = Find(id);
    if (!element) return false;
    element->children.clear();
    const std::string clean = CleanText(text);
    const std::string& tag = element->name;
    // Raw-text elements get one text node. Other elements split the text into lines joined by br
    // elements: "a\r\nb" gives "a", br, "b", since a CR LF pair counts once, and "a\n\nb" gives
    // two br elements.
    if (tag == "script" || tag == "style" || tag == "title" || tag == "textarea") {
        if (!clean.empty()) element->Append(Node::Text(clean));
        return true;
    }
    std::string line;
    for (std::size_t i = 0; i <= clean.size(); ++i) {
        const bool end = i == clean.size();
        if (!end && clean[i] != '\n' && clean[i] != '\r') {
            line += clean[i];
            continue;
        }
        if (!line.empty()) element->Append(Node::Text(std::move(line)));
        line.clear();
        if (end) break;
        if (clean[i] == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
        element->Append(Node::Element("br"));
    }
    return true;
}

std::optional<std::string> HtmlDocument::Attribute(std::string_view id, std::string_view name) const {
    const Node* element = Find(id);
    if (!element) return std::nullopt;
    const std::string* value = element->Attribute(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

bool HtmlDocument::IsRendered(std::string_view id) const {
    // A missing element skips the loop and fails HasElement; otherwise any "invisible" on the
    // element or an ancestor hides it.
    for (const Node* node = Find(id); node; node = node->parent)
        if (HasClassToken(*node, "invisible")) return false;
    return HasElement(id);
}

std::vector<std::string> HtmlDocument::Functions() const { return functions_; }

HRESULT HtmlDocument::CallFunction(std::string_view name, const std::vector<std::string>& arguments) {
    const NativeFunction* native = Native(name);
    // A function must both exist natively and be declared by the page's scripts.
    if (!native || std::find(functions_.begin(), functions_.end(), name) == functions_.end()) return kHtmlUnknownFunction;
    // This check is what lets each run function index its arguments without testing their count.
    if (arguments.size() != native->arguments) return kHtmlBadArgumentCount;
    return native->run(*root_, arguments);
}

std::string HtmlDocument::Markup() const { return html_detail::Serialize(*root_, html_detail::Output::Markup); }

std::string HtmlDocument::Rendering() const {
    return html_detail::Serialize(*root_, html_detail::Output::Rendering);
}

} // namespace platform
