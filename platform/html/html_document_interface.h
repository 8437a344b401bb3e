#pragma once

// The document of a console's HTML view as a snap-in reaches it: ask the view (IHtmlView) for
// IHtmlDocument with QueryInterface. It is the document shown, as HtmlDocument describes it:
// elements by id, their classes and texts, and the page's script functions. Every change is
// shown at once; the view reports a changed title to its IHtmlViewEvents receiver.
//
// All methods answer E_UNEXPECTED when the view shows no HTML document (it was switched to
// another kind of view). Element methods answer S_FALSE, clearing their out-parameters and
// changing nothing, when no element has the id.

#include "platform/base/unknown.h"

#include <string>
#include <vector>

struct IHtmlDocument : IUnknown {
    static constexpr IID iid = platform::MakeGuid("89582098-D5F9-444E-81DE-040C9F050D52");

    /// The document's title (after the page's load-time statements ran).
    virtual HRESULT GetTitle(std::string& title) = 0;
    /// S_OK when an element has the id, S_FALSE when none has.
    virtual HRESULT HasElement(const std::string& id) = 0;
    virtual HRESULT GetClassName(const std::string& id, std::string& className) = 0;
    /// Sets the element's whole class attribute.
    virtual HRESULT SetClassName(const std::string& id, const std::string& className) = 0;
    virtual HRESULT GetInnerText(const std::string& id, std::string& text) = 0;
    /// Replaces the element's contents with `text`, shown literally (never read as markup).
    virtual HRESULT SetInnerText(const std::string& id, const std::string& text) = 0;
    /// Runs the page's script function `name` (see HtmlDocument::CallFunction for the results).
    virtual HRESULT CallFunction(const std::string& name, const std::vector<std::string>& arguments) = 0;
};
