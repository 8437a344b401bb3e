#pragma once

// A forward-only, pull-style XML reader over a byte stream.
//
// Failures carry the XML reader HRESULTs of platform/base/xmllite_codes.h. The reader is safe
// for untrusted input: a document with a document type declaration is refused with
// WC_E_DTDPROHIBITED, and nothing outside the input stream is ever loaded (no external entities,
// no DTDs, no network).

#include "platform/base/unknown.h"
#include "platform/xml/sequential_stream.h"

#include <cstdint>
#include <string>
#include <string_view>

/// Node kinds, numbered as the callers expect. The reader never reports Attribute from Read
/// (only after MoveToAttributeByName), nor XmlDeclaration or DocumentType.
enum class XmlNodeType : std::uint32_t {
    None = 0,
    Element = 1,
    Attribute = 2,
    Text = 3,
    CDATA = 4,
    ProcessingInstruction = 7,
    Comment = 8,
    DocumentType = 10,
    Whitespace = 13,
    EndElement = 15,
    XmlDeclaration = 17,
};

struct IXmlReader : IUnknown {
    static constexpr IID iid = platform::MakeGuid("7279FC81-709D-4095-B63D-69FE4B0D9030");

    /// Starts reading `input` (the reader keeps a reference) from its current position and
    /// drops any previous input. May read the first bytes; a failure is the stream's HRESULT.
    virtual HRESULT SetInput(ISequentialStream* input) = 0;
    /// Advances to the next node and stores its type (when `type` is not null). S_OK, S_FALSE
    /// at the end of the document (type None), or a failure; after a failure every later Read
    /// answers the same failure. Elements written in self-closing form have no EndElement.
    virtual HRESULT Read(XmlNodeType* type) = 0;
    /// The type of the current node (None before the first Read and after the end).
    virtual HRESULT GetNodeType(XmlNodeType* type) = 0;
    /// True when the current node is an element written in self-closing form (<a/>).
    virtual bool IsEmptyElement() = 0;
    /// The local name (without prefix) of the current element, end element or attribute, the
    /// target of a processing instruction, and empty for other nodes.
    virtual HRESULT GetLocalName(std::string& name) = 0;
    /// The value of the current text, CDATA, white space, comment, processing instruction or
    /// attribute node (UTF-8); empty for elements.
    virtual HRESULT GetValue(std::string& value) = 0;
    /// Moves to the current element's attribute `localName` in namespace `namespaceUri` (empty:
    /// an attribute without namespace). S_OK when found, S_FALSE when absent or when the current
    /// node is not an element (the position is unchanged then).
    virtual HRESULT MoveToAttributeByName(std::string_view localName, std::string_view namespaceUri) = 0;
    /// Moves from an attribute back to its element: S_OK, or S_FALSE when not on an attribute.
    virtual HRESULT MoveToElement() = 0;
    /// The 1-based line where the current node starts (the element's line for its attributes);
    /// 0 when there is no current node.
    virtual HRESULT GetLineNumber(std::uint32_t* line) = 0;
};

namespace platform {

/// A new reader without input. E_POINTER when `reader` is null, E_OUTOFMEMORY when it cannot
/// be created.
HRESULT CreateXmlReader(ComPtr<IXmlReader>* reader);

} // namespace platform
