/*
 * Implements IXmlReader on libxml2's streaming text reader, which pulls its bytes from an
 * ISequentialStream through the ReadInput callback. Every libxml2 call that can raise errors runs
 * while an ErrorCapture is alive, so structured errors reach OnError, which maps them with
 * MapXmlError and records the first through Fail. Once failure_ holds a failure, Read and the
 * accessors answer it until SetInput starts again. CreateXmlReader initializes the library once
 * and returns a reader without input, so SetInput must precede Read.
 */
#include "platform/xml/xml_reader.h"

#include "platform/base/xmllite_codes.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <mutex>
#include <new>

namespace {

// libxml2 reports some fatal conditions only through a message.
bool Mentions(const xmlError& error, const char* words) {
    // False when libxml2 supplied no message text, so a missing message never matches.
    return error.message && std::strstr(error.message, words) != nullptr;
}

// The parser's state when it raised `error`; null when the error did not come from parsing.
const xmlParserCtxt* ParserOf(const xmlError& error) {
    // Only parser and namespace errors have their ctxt read as parser state; for any other domain
    // ctxt is never cast.
    if (error.domain != XML_FROM_PARSER && error.domain != XML_FROM_NAMESPACE) return nullptr;
    return static_cast<const xmlParserCtxt*>(error.ctxt);
}

// True once the parser has met a document type declaration.
bool SawDocumentType(const xmlParserCtxt* parser) {
    // Three signs are checked because an error can arrive while in the DTD state, inside the
    // internal subset, or after the subset was attached to the document; a null parser gives
    // false.
    return parser && (parser->instate == XML_PARSER_DTD || parser->inSubset != 0 ||
                      (parser->myDoc && parser->myDoc->intSubset));
}

// The reader HRESULT closest to a libxml2 error.
HRESULT MapXmlError(const xmlError& error) {
    // Checked before the document-type test, so running out of memory inside a DTD still reports
    // E_OUTOFMEMORY.
    if (error.domain == XML_FROM_MEMORY || error.code == XML_ERR_NO_MEMORY) return E_OUTOFMEMORY;
    const xmlParserCtxt* parser = ParserOf(error);
    // Documents with a document type are refused whatever went wrong inside it.
    if (SawDocumentType(parser)) return WC_E_DTDPROHIBITED;
    if (error.domain == XML_FROM_I18N) return MX_E_ENCODING;
    if (error.domain == XML_FROM_IO) {
        // An encoder failure means bytes that could not be converted, so it reports a character
        // error; other I/O errors become a read fault. A failing stream has usually been recorded
        // by ReadInput already, and Fail then keeps that instead.
        return error.code == XML_IO_ENCODER ? WC_E_XMLCHARACTER : STG_E_READFAULT;
    }
    switch (error.code) {
    case XML_ERR_INTERNAL_ERROR:
        // Excessive nesting shares its code with other internal errors and is told apart only by
        // the message.
        return Mentions(error, "Excessive depth") ? SC_E_MAXELEMENTDEPTH : WC_E_SYNTAX;
    case XML_ERR_DOCUMENT_END:
        // Raised both for content after the root element and for input that ends too early.
        return parser && parser->instate == XML_PARSER_EPILOG ? WC_E_ROOTELEMENT : MX_E_INPUTEND;
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_CHARREF_AT_EOF:
    case XML_ERR_ENTITYREF_AT_EOF:
    case XML_ERR_PEREF_AT_EOF:
        return MX_E_INPUTEND;
    case XML_ERR_DOCUMENT_START:
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_CHARREF_IN_PROLOG:
    case XML_ERR_CHARREF_IN_EPILOG:
    case XML_ERR_ENTITYREF_IN_PROLOG:
    case XML_ERR_ENTITYREF_IN_EPILOG:
        return WC_E_SYNTAX;
    case XML_ERR_EXTRA_CONTENT:
        return WC_E_ROOTELEMENT;
    case XML_ERR_INVALID_HEX_CHARREF: return XML_E_INVALID_HEXIDECIMAL;
    case XML_ERR_INVALID_DEC_CHARREF: return XML_E_INVALID_DECIMAL;
    case XML_ERR_INVALID_CHARREF: return XML_E_INVALID_UNICODE;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
        return WC_E_XMLCHARACTER;
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return MX_E_ENCODING;
    case XML_ERR_ENCODING_NAME: return WC_E_ENCNAME;
    case XML_ERR_ENTITYREF_NO_NAME:
    case XML_ERR_NAME_REQUIRED:
    case XML_ERR_NAME_TOO_LONG:
        return WC_E_NAME;
    case XML_ERR_ENTITYREF_SEMICOL_MISSING: return WC_E_SEMICOLON;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return WC_E_UNDECLAREDENTITY;
    case XML_ERR_UNPARSED_ENTITY:
    case XML_ERR_ENTITY_IS_EXTERNAL:
        return WC_E_NOEXTERNALENTITYREF;
    case XML_ERR_ENTITY_LOOP: return WC_E_NORECURSION;
    case XML_ERR_ENTITY_PE_INTERNAL: return WC_E_PESINTERNALSUBSET;
    case XML_ERR_ENTITY_CHAR_ERROR:
    case XML_ERR_ENTITY_BOUNDARY:
        return WC_E_ENTITYCONTENT;
    case XML_ERR_LT_IN_ATTRIBUTE: return WC_E_LESSTHAN;
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_LITERAL_NOT_STARTED:
    case XML_ERR_LITERAL_NOT_FINISHED:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_STRING_NOT_CLOSED:
        return WC_E_QUOTE;
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_EQUAL_REQUIRED:
        return WC_E_EQUAL;
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_ATTRIBUTE_REDEFINED:
        return WC_E_UNIQUEATTRIBUTE;
    case XML_ERR_COMMENT_NOT_FINISHED:
    case XML_ERR_HYPHEN_IN_COMMENT:
        return WC_E_COMMENT;
    case XML_ERR_PI_NOT_STARTED:
    case XML_ERR_PI_NOT_FINISHED:
        return WC_E_PI;
    case XML_ERR_XMLDECL_NOT_STARTED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
    case XML_ERR_VERSION_MISSING:
    case XML_ERR_STANDALONE_VALUE:
    case XML_ERR_MISSING_ENCODING:
    case XML_ERR_UNKNOWN_VERSION:
        return WC_E_XMLDECL;
    case XML_ERR_RESERVED_XML_NAME: return WC_E_TEXTXMLDECL;
    case XML_ERR_MISPLACED_CDATA_END: return WC_E_CDSECTEND;
    case XML_ERR_CDATA_NOT_FINISHED: return WC_E_CDSECT;
    case XML_ERR_SPACE_REQUIRED: return WC_E_WHITESPACE;
    case XML_ERR_LT_REQUIRED: return WC_E_LESSTHAN;
    case XML_ERR_GT_REQUIRED: return WC_E_GREATERTHAN;
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_TAG_NAME_MISMATCH:
    case XML_ERR_NOT_WELL_BALANCED:
        return WC_E_ELEMENTMATCH;
    // Only a document type declaration leads to these; such documents are refused anyway.
    case XML_ERR_CHARREF_IN_DTD:
    case XML_ERR_ENTITYREF_IN_DTD:
    case XML_ERR_PEREF_IN_PROLOG:
    case XML_ERR_PEREF_IN_EPILOG:
    case XML_ERR_PEREF_IN_INT_SUBSET:
    case XML_ERR_PEREF_NO_NAME:
    case XML_ERR_PEREF_SEMICOL_MISSING:
    case XML_ERR_ENTITY_IS_PARAMETER:
    case XML_ERR_ENTITY_NOT_STARTED:
    case XML_ERR_ENTITY_NOT_FINISHED:
    case XML_ERR_NOTATION_NOT_STARTED:
    case XML_ERR_NOTATION_NOT_FINISHED:
    case XML_ERR_ATTLIST_NOT_STARTED:
    case XML_ERR_ATTLIST_NOT_FINISHED:
    case XML_ERR_MIXED_NOT_STARTED:
    case XML_ERR_MIXED_NOT_FINISHED:
    case XML_ERR_ELEMCONTENT_NOT_STARTED:
    case XML_ERR_ELEMCONTENT_NOT_FINISHED:
    case XML_ERR_CONDSEC_NOT_STARTED:
    case XML_ERR_CONDSEC_NOT_FINISHED:
    case XML_ERR_CONDSEC_INVALID:
    case XML_ERR_CONDSEC_INVALID_KEYWORD:
    case XML_ERR_EXT_SUBSET_NOT_FINISHED:
    case XML_ERR_DOCTYPE_NOT_FINISHED:
    case XML_ERR_URI_REQUIRED:
    case XML_ERR_PUBID_REQUIRED:
    case XML_ERR_NO_DTD:
        return WC_E_DTDPROHIBITED;
    case XML_NS_ERR_XML_NAMESPACE: return NC_E_XMLPREFIXRESERVED;
    case XML_NS_ERR_UNDEFINED_NAMESPACE: return NC_E_UNDECLAREDPREFIX;
    case XML_NS_ERR_QNAME: return NC_E_QNAMECHARACTER;
    case XML_NS_ERR_EMPTY: return NC_E_EMPTYURI;
    case XML_NS_ERR_COLON: return NC_E_NAMECOLON;
    // Any code not listed above is reported as a plain syntax error.
    default: return WC_E_SYNTAX;
    }
}

// call_once keeps concurrent first calls of CreateXmlReader from initializing the parser more than
// once.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Drops libxml2's unstructured messages so nothing reaches standard error while a capture is
// active.
void IgnoreGenericError(void*, const char*, ...) {}

// While alive, libxml2 reports on this thread go to `sink` instead of standard error.
class ErrorCapture {
public:
    // The handlers in place are saved before new ones are installed, so the destructor puts back
    // exactly those and nested captures unwind in reverse order.
    ErrorCapture(void* context, xmlStructuredErrorFunc sink)
        : oldStructured_(xmlStructuredError), oldStructuredContext_(xmlStructuredErrorContext),
          oldGeneric_(xmlGenericError), oldGenericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(context, sink);
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~ErrorCapture() {
        xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
        xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    }
    // Copying is deleted because a copy's destructor would restore the saved handlers a second
    // time.
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

private:
    xmlStructuredErrorFunc oldStructured_;
    void* oldStructuredContext_;
    xmlGenericErrorFunc oldGeneric_;
    void* oldGenericContext_;
};

std::string Text(const xmlChar* text) {
    // libxml2 answers null for an absent string; that becomes an empty string.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The reader itself: reader_ is the libxml2 reader, input_ the stream it pulls from, and failure_
// the first failure since SetInput.
class TextReader final : public platform::ComObject<IXmlReader> {
public:
    ~TextReader() override { Close(); }

    HRESULT SetInput(ISequentialStream* input) override {
        if (!input) return E_INVALIDARG;
        // The previous libxml2 reader and stream go first, and failure_ is cleared so an earlier
        // document's failure does not carry over.
        Close();
        input_ = platform::ComPtr<ISequentialStream>(input);
        failure_ = S_OK;
        // Capturing already during creation matters because xmlReaderForIO may pull the first
        // bytes through ReadInput, and errors from them must reach this reader.
        ErrorCapture capture(this, &TextReader::OnError);
        // No DTD loading, no entity substitution, no network: nothing but the stream is read.
        reader_ = xmlReaderForIO(&TextReader::ReadInput, nullptr, this, nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOWARNING);
        // With no reader, a failure recorded while creating takes precedence; with none recorded,
        // out of memory is assumed. Input and failure are cleared so the object is again a reader
        // without input.
        if (!reader_) {
            const HRESULT hr = FAILED(failure_) ? failure_ : E_OUTOFMEMORY;
            input_.reset();
            failure_ = S_OK;
            return hr;
        }
        // The reader was created but the first bytes already failed; Close drops it so a later
        // Read answers E_UNEXPECTED rather than parsing a broken input.
        if (FAILED(failure_)) {
            const HRESULT hr = failure_;
            Close();
            return hr;
        }
        return S_OK;
    }

    HRESULT Read(XmlNodeType* type) override {
        // Set first so the caller sees None on every failure path.
        if (type) *type = XmlNodeType::None;
        if (!reader_) return E_UNEXPECTED;
        // A recorded failure is sticky: libxml2 is not called again.
        if (FAILED(failure_)) return failure_;
        int result;
        {
            // The capture covers only the libxml2 call, so handlers are restored before this
            // method inspects the result.
            ErrorCapture capture(this, &TextReader::OnError);
            result = xmlTextReaderRead(reader_);
        }
        // A document type node is turned into WC_E_DTDPROHIBITED even when libxml2 raised no error
        // for it, so Read never hands such a node to the caller.
        if (SUCCEEDED(failure_) && result == 1 && xmlTextReaderNodeType(reader_) == XML_READER_TYPE_DOCUMENT_TYPE) {
            failure_ = WC_E_DTDPROHIBITED;
        }
        // A negative result with no captured error still becomes a failure, so every libxml2 error
        // answer ends as a failing HRESULT.
        if (SUCCEEDED(failure_) && result < 0) failure_ = WC_E_SYNTAX;
        if (FAILED(failure_)) return failure_;
        // libxml2 answers 0 at the end of the document, which becomes S_FALSE with type None.
        if (result == 0) return S_FALSE;
        if (type) *type = CurrentType();
        return S_OK;
    }

    HRESULT GetNodeType(XmlNodeType* type) override {
        if (!type) return E_POINTER;
        *type = reader_ && SUCCEEDED(failure_) ? CurrentType() : XmlNodeType::None;
        return S_OK;
    }

    bool IsEmptyElement() override {
        // libxml2 answers 1 for a self-closing element, 0 otherwise and -1 on error; only 1
        // counts.
        return reader_ && SUCCEEDED(failure_) && xmlTextReaderIsEmptyElement(reader_) == 1;
    }

    HRESULT GetLocalName(std::string& name) override {
        name.clear();
        if (!Usable()) return failure_;
        // Only these node kinds have a name; for a processing instruction the full name is its
        // target.
        switch (CurrentType()) {
        case XmlNodeType::Element:
        case XmlNodeType::EndElement:
        case XmlNodeType::Attribute:
            name = Text(xmlTextReaderConstLocalName(reader_));
            break;
        case XmlNodeType::ProcessingInstruction:
            name = Text(xmlTextReaderConstName(reader_));
            break;
        default:
            break;
        }
        return S_OK;
    }

    HRESULT GetValue(std::string& value) override {
        value.clear();
        if (!Usable()) return failure_;
        // Checking for a value first keeps elements and other valueless nodes at an empty string.
        if (xmlTextReaderHasValue(reader_) == 1) value = Text(xmlTextReaderConstValue(reader_));
        return S_OK;
    }

    HRESULT MoveToAttributeByName(std::string_view localName, std::string_view namespaceUri) override {
        if (!Usable()) return failure_;
        // Names libxml2 cannot look up as given are answered S_FALSE: an empty or prefixed local
        // name, or a NUL byte that would cut the C string short.
        if (localName.empty() || localName.find(':') != std::string_view::npos ||
            localName.find('\0') != std::string_view::npos || namespaceUri.find('\0') != std::string_view::npos) {
            return S_FALSE;
        }
        // From an attribute the search starts at its element, so several attributes can be looked
        // up one after another.
        if (CurrentType() == XmlNodeType::Attribute) xmlTextReaderMoveToElement(reader_);
        if (CurrentType() != XmlNodeType::Element) return S_FALSE;
        // Copies give libxml2 the NUL-terminated strings it needs, which string_view does not
        // guarantee.
        const std::string name(localName);
        const std::string uri(namespaceUri);
        const auto* xname = reinterpret_cast<const xmlChar*>(name.c_str());
        // Without a namespace, the by-name lookup matches only attributes without a prefix.
        const int found = uri.empty()
                              ? xmlTextReaderMoveToAttribute(reader_, xname)
                              : xmlTextReaderMoveToAttributeNs(reader_, xname, reinterpret_cast<const xmlChar*>(uri.c_str()));
        // libxml2 answers -1 on error, 1 when found and 0 when absent.
        if (found < 0) return E_FAIL;
        return found == 1 ? S_OK : S_FALSE;
    }

    HRESULT MoveToElement() override {
        if (!Usable()) return failure_;
        // libxml2 answers 1 after moving, 0 when not on an attribute and -1 on error.
        const int moved = xmlTextReaderMoveToElement(reader_);
        if (moved < 0) return E_FAIL;
        return moved == 1 ? S_OK : S_FALSE;
    }

    HRESULT GetLineNumber(std::uint32_t* line) override {
        if (!line) return E_POINTER;
        *line = 0;
        if (!Usable()) return failure_;
        // Attribute nodes carry no line of their own, so the owning element's line is used.
        xmlNodePtr node = xmlTextReaderCurrentNode(reader_);
        if (node && node->type == XML_ATTRIBUTE_NODE) node = node->parent;
        if (!node) return S_OK;
        long number = xmlGetLineNo(node);
        // When the node has no line, the parser's current line is used instead.
        if (number <= 0) number = xmlTextReaderGetParserLineNumber(reader_);
        *line = number > 0 ? static_cast<std::uint32_t>(number) : 0;
        return S_OK;
    }

private:
    // libxml2's input callback: answers the number of bytes read, 0 at the end and -1 on failure.
    // A stream failure is recorded before returning -1, so it outranks the error libxml2 then
    // raises for the cut input.
    static int ReadInput(void* context, char* buffer, int length) {
        auto* self = static_cast<TextReader*>(context);
        if (length <= 0) return 0;
        std::uint32_t got = 0;
        const HRESULT hr = self->input_->Read(buffer, static_cast<std::uint32_t>(length), &got);
        if (FAILED(hr)) {
            self->Fail(hr);
            return -1;
        }
        // A stream claiming more bytes than were asked for would make libxml2 read past what the
        // buffer holds, so it is treated as a failure.
        if (got > static_cast<std::uint32_t>(length)) {
            self->Fail(E_UNEXPECTED);
            return -1;
        }
        // A short read (S_FALSE) passes its count on; a count of 0 tells libxml2 the input has
        // ended.
        return static_cast<int>(got);
    }

    static void OnError(void* context, xmlErrorPtr error) {
        // Warnings are ignored, and so are errors under a capture with a null context, as in
        // Close.
        if (!context || !error || error->level < XML_ERR_ERROR) return;
        static_cast<TextReader*>(context)->Fail(MapXmlError(*error));
    }

    // The first failure wins: a failing stream is reported as itself, not as what the parser
    // made of the missing input.
    void Fail(HRESULT hr) {
        if (SUCCEEDED(failure_)) failure_ = hr;
    }

    // Whether the accessors may touch reader_; a missing reader is recorded as E_UNEXPECTED so the
    // accessor returns that failure.
    bool Usable() {
        if (FAILED(failure_)) return false;
        if (!reader_) {
            failure_ = E_UNEXPECTED;
            return false;
        }
        return true;
    }

    // Maps libxml2's node kinds to XmlNodeType; any kind not listed becomes None.
    XmlNodeType CurrentType() {
        const int type = xmlTextReaderNodeType(reader_);
        switch (type) {
        case XML_READER_TYPE_ELEMENT: return XmlNodeType::Element;
        case XML_READER_TYPE_ATTRIBUTE: return XmlNodeType::Attribute;
        case XML_READER_TYPE_TEXT: return XmlNodeType::Text;
        case XML_READER_TYPE_CDATA: return XmlNodeType::CDATA;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION: return XmlNodeType::ProcessingInstruction;
        case XML_READER_TYPE_COMMENT: return XmlNodeType::Comment;
        case XML_READER_TYPE_DOCUMENT_TYPE: return XmlNodeType::DocumentType;
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: return XmlNodeType::Whitespace;
        case XML_READER_TYPE_END_ELEMENT: return XmlNodeType::EndElement;
        case XML_READER_TYPE_XML_DECLARATION: return XmlNodeType::XmlDeclaration;
        default: return XmlNodeType::None;
        }
    }

    void Close() {
        if (reader_) {
            // A null context makes errors raised while freeing go nowhere instead of to standard
            // error or to this reader.
            ErrorCapture capture(nullptr, &TextReader::OnError);
            xmlFreeTextReader(reader_);
            reader_ = nullptr;
        }
        // The stream is released only after the libxml2 reader, the last user of ReadInput, is
        // gone.
        input_.reset();
    }

    xmlTextReaderPtr reader_ = nullptr;
    platform::ComPtr<ISequentialStream> input_;
    HRESULT failure_ = S_OK;
};

} // namespace

namespace platform {

// Initializes libxml2 before the first reader exists and hands the caller a reader with no input.
HRESULT CreateXmlReader(ComPtr<IXmlReader>* reader) {
    if (!reader) return E_POINTER;
    InitLibrary();
    // nothrow turns an allocation failure into E_OUTOFMEMORY rather than an exception.
    auto* raw = new (std::nothrow) TextReader();
    if (!raw) return E_OUTOFMEMORY;
    *reader = ComPtr<IXmlReader>(raw);
    return S_OK;
}

} // namespace platform
