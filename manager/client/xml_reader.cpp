/*
 * Wraps an IXmlReader so callers see only elements, end elements, text and CDATA, in document
 * order. Read keeps the current node type in nodeType_, and the Is... queries and the
 * empty-element handling rely on it. SkipSubtree and ReadElementText count start and end elements
 * on top of Read. XmlSubTreeReader forwards to an inner reader and counts its own depth, so a
 * caller can walk one element's contents and stop at its end. OpenXml builds the reader over a
 * file descriptor and keeps the stream alive inside the returned XmlReader.
 */
#include "manager/client/xml_reader.h"

#include "manager/client/exception.h"
#include "manager/client/sequential_file_stream.h"

namespace {

constexpr const char* kReadFailure = "Cannot read XML document";

// Only failure codes throw; success codes such as S_FALSE pass through so that callers can test
// them.
void CheckRead(HRESULT hr) {
    if (FAILED(hr)) throw ComException(hr, nullptr, "%s", kReadFailure);
}

} // namespace

XmlReader::XmlReader(platform::ComPtr<IXmlReader> reader, platform::ComPtr<ISequentialStream> input)
    : reader_(std::move(reader)), input_(std::move(input)) {}

bool XmlReader::Read() {
    // The reader reports no end element for <a/>; make one so that depth counting stays balanced.
    if (nodeType_ == XmlNodeType::Element && reader_->IsEmptyElement()) {
        nodeType_ = XmlNodeType::EndElement;
        return true;
    }
    for (;;) {
        XmlNodeType type = XmlNodeType::None;
        const HRESULT hr = reader_->Read(&type);
        CheckRead(hr);
        // S_FALSE marks the end of input. Resetting nodeType_ to None means no Is... query and no
        // empty-element handling applies after the end.
        if (hr == S_FALSE || type == XmlNodeType::None) {
            nodeType_ = XmlNodeType::None;
            return false;
        }
        switch (type) {
        case XmlNodeType::ProcessingInstruction:
        case XmlNodeType::Comment:
        case XmlNodeType::DocumentType:
        case XmlNodeType::Whitespace:
        case XmlNodeType::XmlDeclaration:
            continue;
        default:
            nodeType_ = type;
            return true;
        }
    }
}

void XmlReader::SkipSubtree() {
    // On anything but a start element (text or an end element, for instance) the call returns at
    // once and leaves the reader where it is.
    if (!IsStartElement()) return;
    // Example: on <a><b/>x</a>, depth goes to 2 at <b>, back to 1 at the made-up end of b, stays 1
    // on x and reaches 0 at </a>, where the reader stops. If the input ends early, Read returns
    // false and the loop stops too.
    int depth = 1;
    while (depth > 0 && Read()) {
        if (IsStartElement()) {
            ++depth;
        } else if (IsEndElement()) {
            --depth;
        }
    }
}

bool XmlReader::IsElement(std::string_view name) { return IsStartElement() && GetLocalName() == name; }

bool XmlReader::IsStartElement() { return nodeType_ == XmlNodeType::Element; }

bool XmlReader::IsEndElement() { return nodeType_ == XmlNodeType::EndElement; }

bool XmlReader::IsText() { return nodeType_ == XmlNodeType::Text; }

bool XmlReader::IsCData() { return nodeType_ == XmlNodeType::CDATA; }

std::string XmlReader::GetAttribute(std::string_view name) {
    const std::string attribute(name);
    auto check = [&](HRESULT hr) {
        if (FAILED(hr)) throw ComException(hr, nullptr, "Cannot get XML attribute '%s'", attribute.c_str());
    };
    // The empty namespace argument matches only an attribute with no namespace. On success the
    // reader sits on the attribute, so MoveToElement afterwards returns it to the element that
    // later queries expect.
    const HRESULT found = reader_->MoveToAttributeByName(attribute, {});
    check(found);
    // S_FALSE means there is no such attribute; the reader has not moved, so GetLocalName still
    // names the element.
    if (found == S_FALSE) {
        throw SimpleException("XML element '<%s>' does not contain an expected attribute '%s'.",
                              GetLocalName().c_str(), attribute.c_str());
    }
    std::string value;
    check(reader_->GetValue(value));
    check(reader_->MoveToElement());
    return value;
}

std::string XmlReader::GetLocalName() {
    std::string name;
    CheckRead(reader_->GetLocalName(name));
    return name;
}

std::string XmlReader::GetValue() {
    std::string value;
    CheckRead(reader_->GetValue(value));
    return value;
}

std::uint32_t XmlReader::GetLineNumber() {
    std::uint32_t line = 0;
    CheckRead(reader_->GetLineNumber(&line));
    return line;
}

std::string XmlReader::ReadElementText() {
    std::string text;
    // subtree starts at depth 1 for the current start element, and its Read returns false once the
    // matching end element brings its depth to 0. The loop normally ends there, with the reader on
    // that end element. For <a/>, the first Read gives the made-up end element and the result is
    // empty.
    XmlSubTreeReader subtree(*this);
    int depth = 1;
    while (subtree.Read()) {
        if (subtree.IsStartElement()) {
            ++depth;
        } else if (subtree.IsEndElement()) {
            --depth;
        }
        if (depth == 0) break;
        // Adjacent text and CDATA pieces are appended in order, so <a>x<![CDATA[y]]></a> yields
        // "xy". Any other node, such as a child start element, aborts with that node's line.
        if (subtree.IsText() || subtree.IsCData()) {
            text += subtree.GetValue();
        } else {
            throw SimpleException("XML document contains an unexpected token at line %u.", subtree.GetLineNumber());
        }
    }
    return text;
}

bool XmlSubTreeReader::Read() {
    // Once depth_ has reached 0 the inner reader is not advanced again, so later calls leave the
    // outer reader on the subtree's end element.
    if (depth_ <= 0 || !inner_->Read()) return false;
    if (inner_->IsStartElement()) {
        ++depth_;
    } else if (inner_->IsEndElement()) {
        --depth_;
    }
    return depth_ > 0;
}

XmlReader OpenXml(int fd) {
    platform::ComPtr<IXmlReader> reader;
    const HRESULT created = platform::CreateXmlReader(&reader);
    if (FAILED(created)) throw ComException(created, nullptr, "Cannot create XML document reader");
    // The stream is also handed to the XmlReader, so it stays alive for as long as the reader that
    // reads from it.
    platform::ComPtr<ISequentialStream> stream = platform::MakeObject<CSequentialFileStream>(fd);
    CheckRead(reader->SetInput(stream.get()));
    return XmlReader(std::move(reader), std::move(stream));
}
