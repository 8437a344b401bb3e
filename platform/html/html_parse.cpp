#include "platform/html/html_node.h"

#include "platform/base/text_format.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::html_detail {

namespace {

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void IgnoreGenericError(void*, const char*, ...) {}

// While alive, libxml2's reports on this thread do not go to standard error (the parser repairs
// what it complains about); the one fatal report that matters is noted.
class QuietErrors {
public:
    QuietErrors()
        : oldStructured_(xmlStructuredError), oldStructuredContext_(xmlStructuredErrorContext),
          oldGeneric_(xmlGenericError), oldGenericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(this, &QuietErrors::OnError);
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~QuietErrors() {
        xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
        xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

    /// The parser stopped at its nesting limit: what it built is cut short.
    bool tooDeep = false;

private:
    static void OnError(void* context, xmlErrorPtr error) {
        if (error && error->level == XML_ERR_FATAL && error->message &&
            std::strstr(error->message, "Excessive depth"))
            static_cast<QuietErrors*>(context)->tooDeep = true;
    }

    xmlStructuredErrorFunc oldStructured_;
    void* oldStructuredContext_;
    xmlGenericErrorFunc oldGeneric_;
    void* oldGenericContext_;
};

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string Text(const xmlChar* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : std::string(); }

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string AttributeValue(xmlAttr* attribute) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
    std::string result = Text(value);
    xmlFree(value);
    return result;
}

} // namespace

bool Parse(std::string_view html, Node& document, std::string& error) {
    document.children.clear();
    if (html.size() > kMaxSize) {
        error = Format("The document is larger than %zu bytes.", kMaxSize);
        return false;
    }
    if (html.empty()) return true;
    InitLibrary();
    const std::string tooDeep = Format("The document is nested more than %d elements deep.", kMaxDepth);
    std::unique_ptr<xmlDoc, DocFree> doc;
    {
        QuietErrors quiet;
        // Nothing but the given text is read: no network, no external entities.
        doc.reset(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD));
        if (quiet.tooDeep) {
            error = tooDeep;
            return false;
        }
    }
    if (!doc) return true; // nothing a browser would show either

    // Depth-first copy without recursion; the depth check holds even if the parser's own limit
    // (reported above) changes.
    struct Pending {
        xmlNode* source;
        Node* target;
        int depth;
    };
    std::vector<Pending> pending;
    for (xmlNode* child = doc->children; child; child = child->next) pending.push_back({child, &document, 1});
    // Children are pushed in order and popped in reverse, so visit them from the back.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        xmlNode* source = item.source;
        switch (source->type) {
        case XML_ELEMENT_NODE: {
            if (item.depth > kMaxDepth) {
                document.children.clear();
                error = tooDeep;
                return false;
            }
            Node& element = item.target->Append(Node::Element(Lower(Text(source->name))));
            for (xmlAttr* attribute = source->properties; attribute; attribute = attribute->next) {
                const std::string name = Lower(Text(attribute->name));
                if (!element.Attribute(name)) element.SetAttribute(name, AttributeValue(attribute));
            }
            const std::size_t first = pending.size();
            for (xmlNode* child = source->children; child; child = child->next)
                pending.push_back({child, &element, item.depth + 1});
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE: {
            std::string text = Text(source->content);
            if (text.empty()) break;
            // Adjacent texts (the parser may split them) become one node, as in a browser.
            auto& siblings = item.target->children;
            if (!siblings.empty() && siblings.back()->kind == Node::Kind::Text) siblings.back()->text += text;
            else item.target->Append(Node::Text(std::move(text)));
            break;
        }
        default:
            break; // comments, processing instructions, the document type
        }
    }
    return true;
}

} // namespace platform::html_detail
