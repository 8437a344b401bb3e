#pragma once

// The document of an HTML view: a parsed page whose elements are found by id, whose classes
// and texts can be changed, and whose script functions are implemented natively.
//
// No script of a page runs. What a page's scripts offer is taken from them instead:
// - each function a script declares ("function NAME(") whose NAME has a native implementation
//   below becomes callable through CallFunction;
// - a script that consists of nothing but an assignment of a literal to the title
//   (document.title = "loaded";) is applied when the document is ready, that is before Parse
//   returns, as a browser runs it once the parser reaches it.
//
// Native script functions (both find the element by id; S_FALSE when there is none):
// - selectPanel(id): shows the element (class "visible") and hides every sibling element
//   (class "invisible");
// - hideChildPanels(id): hides every child element of the element.
// Showing and hiding exchange the tokens "visible" and "invisible" and keep other classes.
//
// Classes "visible" and "invisible" switch elements on and off: an element of class "invisible"
// is not rendered, nor anything inside it.

#include "platform/base/hresult.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace html_detail {
struct Node;
}

/// What script dispatch answers for a name the page does not offer and a wrong argument count.
inline constexpr HRESULT kHtmlUnknownFunction = HResult(0x80020006);  // DISP_E_UNKNOWNNAME
inline constexpr HRESULT kHtmlBadArgumentCount = HResult(0x8002000E); // DISP_E_BADPARAMCOUNT

class HtmlDocument {
public:
    /// An empty document: no elements, an empty title.
    HtmlDocument();
    ~HtmlDocument();
    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    /// Reads `html` (UTF-8) as a browser would (malformed markup is repaired, not refused) and
    /// makes the document ready (see above). E_INVALIDARG with `error` set for a document larger
    /// than 16 MiB or nested more than 256 elements deep; `document` is then left as it was.
    static HRESULT Parse(std::string_view html, HtmlDocument& document, std::string* error = nullptr);

    /// The text of the first <title> element with runs of whitespace made one space and the ends
    /// trimmed; empty when there is none.
    std::string Title() const;
    /// Replaces the title's text, adding a <title> element to the head when there is none.
    void SetTitle(std::string_view title);

    // Elements by id: the first element in document order whose id attribute is `id`. The
    // setters answer false, and the getters nullopt, when no element has that id.
    bool HasElement(std::string_view id) const;
    std::optional<std::string> ClassName(std::string_view id) const;
    bool SetClassName(std::string_view id, std::string_view className);
    bool HasClass(std::string_view id, std::string_view token) const;
    /// Adds the class token unless the element has it already.
    bool AddClass(std::string_view id, std::string_view token);
    /// Removes every occurrence of the class token.
    bool RemoveClass(std::string_view id, std::string_view token);
    /// The text inside the element; <br> reads as "\n"; script and style contents are left out.
    std::optional<std::string> InnerText(std::string_view id) const;
    /// Replaces the element's contents with `text`, shown literally (never read as markup).
    /// Line breaks (\n, \r\n, \r) become <br> elements; other control characters are dropped
    /// and malformed UTF-8 becomes U+FFFD. Inside script, style and title elements the text is
    /// kept as one text with its line breaks.
    bool SetInnerText(std::string_view id, std::string_view text);
    std::optional<std::string> Attribute(std::string_view id, std::string_view name) const;
    /// False when the element or one of its ancestors has the class "invisible" (and when no
    /// element has the id).
    bool IsRendered(std::string_view id) const;

    /// The names of the script functions the page offers, sorted.
    std::vector<std::string> Functions() const;
    /// Runs the page's script function `name`. kHtmlUnknownFunction when the page offers no
    /// such function, kHtmlBadArgumentCount for a wrong number of arguments; otherwise the
    /// function's result (S_OK, or S_FALSE when it found nothing to work on).
    HRESULT CallFunction(std::string_view name, const std::vector<std::string>& arguments);

    /// The whole document as it stands now, as HTML.
    std::string Markup() const;
    /// The document for a viewer that runs no scripts: as Markup, without script elements and
    /// without elements of class "invisible".
    std::string Rendering() const;

private:
    html_detail::Node* Find(std::string_view id) const;
    void Ready();

    std::unique_ptr<html_detail::Node> root_;
    std::vector<std::string> functions_;
};

} // namespace platform
