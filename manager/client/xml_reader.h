#pragma once

// Forward-only reading of XML documents. Processing instructions, comments, document type
// nodes, white space and the XML declaration are never shown to the caller, and an element
// written in self-closing form (<a/>) is always followed by its end element, so loops that count
// start and end elements stay balanced.
//
// Failures: a failing underlying reader call raises ComException with the context
// "Cannot read XML document" and the reader's HRESULT (an XML reader code of xmllite_codes.h
// for malformed documents; documents with a document type declaration are refused).

#include "platform/base/unknown.h"
#include "platform/xml/xml_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

class XmlReader {
public:
    /// Reads through `reader`, which already has its input; `input` is kept alive with it.
    XmlReader(platform::ComPtr<IXmlReader> reader, platform::ComPtr<ISequentialStream> input);
    XmlReader(XmlReader&&) = default;
    XmlReader& operator=(XmlReader&&) = default;
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;
    virtual ~XmlReader() = default;

    /// Advances to the next element, end element, text or CDATA node; false at the end.
    virtual bool Read();
    /// On a start element: reads past its matching end element. Otherwise does nothing.
    virtual void SkipSubtree();
    /// The current node is a start element named `name` (local name, case-sensitive).
    virtual bool IsElement(std::string_view name);
    virtual bool IsStartElement();
    virtual bool IsEndElement();
    virtual bool IsText();
    virtual bool IsCData();
    /// The value of the current element's attribute `name` (no namespace). Throws
    /// SimpleException "XML element '<%s>' does not contain an expected attribute '%s'." when
    /// the element has none, ComException "Cannot get XML attribute '%s'" when reading fails.
    virtual std::string GetAttribute(std::string_view name);
    /// The current node's local name (empty for text and CDATA).
    virtual std::string GetLocalName();
    /// The current node's value (the text of text and CDATA nodes, empty for elements).
    virtual std::string GetValue();
    /// The line of the current node (1-based).
    virtual std::uint32_t GetLineNumber();
    /// Called on a start element: the concatenated text and CDATA content of the element,
    /// leaving the reader after its end element. Throws SimpleException
    /// "XML document contains an unexpected token at line %u." when the element holds anything
    /// else (a child element, for instance).
    virtual std::string ReadElementText();

protected:
    /// For readers that answer every operation themselves.
    XmlReader() = default;

private:
    platform::ComPtr<IXmlReader> reader_;
    platform::ComPtr<ISequentialStream> input_;
    XmlNodeType nodeType_ = XmlNodeType::None;
};

/// A reader confined to the subtree of the element that is current in `inner` when it is
/// created: Read answers the nodes inside that element and then its end element, and returns
/// false from there on. The other queries are the inner reader's. `inner` is not owned and must
/// outlive this reader.
class XmlSubTreeReader : public XmlReader {
public:
    explicit XmlSubTreeReader(XmlReader& inner) : inner_(&inner) {}

    bool Read() override;
    bool IsElement(std::string_view name) override { return inner_->IsElement(name); }
    bool IsStartElement() override { return inner_->IsStartElement(); }
    bool IsEndElement() override { return inner_->IsEndElement(); }
    bool IsText() override { return inner_->IsText(); }
    bool IsCData() override { return inner_->IsCData(); }
    std::string GetAttribute(std::string_view name) override { return inner_->GetAttribute(name); }
    std::string GetLocalName() override { return inner_->GetLocalName(); }
    std::string GetValue() override { return inner_->GetValue(); }
    std::uint32_t GetLineNumber() override { return inner_->GetLineNumber(); }

private:
    XmlReader* inner_;
    int depth_ = 1;
};

/// A reader over the open file `fd` (not owned: the caller closes it after the reader is gone).
/// Throws ComException "Cannot create XML document reader" when no reader can be made and
/// ComException "Cannot read XML document" when the input cannot be started.
XmlReader OpenXml(int fd);
