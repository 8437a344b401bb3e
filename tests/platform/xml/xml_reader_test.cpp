/*
 * Exercises the platform XML reader through its IXmlReader interface, feeding it documents from an
 * in-memory stream and checking what each Read reports. MemoryStream serves a string in chunks of
 * a chosen size and can fail with a chosen code once a given number of bytes has gone out, so
 * tests can split tokens across reads or break the input midway. ReaderOver creates a reader and
 * calls SetInput, which must happen before any Read. Trace turns the whole node sequence into one
 * comparable string. The tests cover node types, names, values and lines, attribute lookup by
 * namespace, error codes for malformed input, refused document types, depth limits, stream
 * failures, UTF-16 input and silence on standard error.
 */
#include "platform/xml/xml_reader.h"

#include "platform/base/xmllite_codes.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A stream over a string that hands out at most `chunk` bytes a call and fails with `failure`
// once `failAt` bytes have been delivered.
class MemoryStream final : public platform::ComObject<ISequentialStream> {
public:
    explicit MemoryStream(std::string data, std::size_t chunk = 7, std::size_t failAt = std::string::npos,
                          HRESULT failure = S_OK)
        : data_(std::move(data)), chunk_(chunk), failAt_(failAt), failure_(failure) {}

    // The bytes handed out are the smallest of four bounds: the request, the chunk size, what is
    // left of the data, and what is left before failAt_. For example, "<r/>" with chunk 7 and a
    // 4096-byte request yields 4 bytes and S_FALSE; the next call yields 0 bytes and S_FALSE
    // again.
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
        if (read) *read = 0;
        // This check comes before any copying, so failAt 0 fails the very first call. Once
        // delivery has reached failAt_, every later call returns failure_ with nothing read.
        if (pos_ >= failAt_) return failure_;
        const std::size_t n = std::min({static_cast<std::size_t>(count), chunk_, data_.size() - pos_,
                                        failAt_ == std::string::npos ? data_.size() : failAt_ - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<std::uint32_t>(n);
        // A short read, including the zero-byte read at the end of the data, reports S_FALSE
        // rather than S_OK.
        return n == count ? S_OK : S_FALSE;
    }
    // The reader only pulls bytes, so writing is refused.
    HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return STG_E_INVALIDFUNCTION; }

private:
    std::string data_;
    std::size_t chunk_;
    // This is the count of delivered bytes at which reads start failing; npos means reads never
    // fail.
    std::size_t failAt_;
    HRESULT failure_;
    // pos_ counts the bytes delivered so far and only ever grows.
    std::size_t pos_ = 0;
};

// EXPECT_ is used rather than ASSERT_ because gtest's fatal assertions can only appear in
// functions returning void.
platform::ComPtr<IXmlReader> ReaderOver(platform::ComPtr<ISequentialStream> stream) {
    platform::ComPtr<IXmlReader> reader;
    EXPECT_EQ(platform::CreateXmlReader(&reader), S_OK);
    EXPECT_EQ(reader->SetInput(stream.get()), S_OK);
    return reader;
}

platform::ComPtr<IXmlReader> ReaderOver(const std::string& xml) {
    // The stream keeps its default of 7-byte chunks, so even short documents reach the reader over
    // several reads.
    return ReaderOver(platform::MakeObject<MemoryStream>(xml));
}

// Reads to the end; returns the failure, or S_FALSE when the end was reached.
HRESULT ReadAll(IXmlReader& reader) {
    HRESULT hr;
    // Passing nullptr means the caller does not want the node type. The loop stops at the first
    // result other than S_OK, which is either S_FALSE at the end or an error.
    while ((hr = reader.Read(nullptr)) == S_OK) {
    }
    return hr;
}

// One line per node: "type name=value@line" (empty parts left out).
std::string Trace(IXmlReader& reader) {
    // Each node becomes a line such as "1/ e@5": the node type as a number, "/" for an empty
    // element, then " name" and "=value" when those are non-empty, then "@" and the line number.
    std::string out;
    XmlNodeType type;
    while (reader.Read(&type) == S_OK) {
        std::string name, value;
        std::uint32_t line = 0;
        EXPECT_EQ(reader.GetLocalName(name), S_OK);
        EXPECT_EQ(reader.GetValue(value), S_OK);
        EXPECT_EQ(reader.GetLineNumber(&line), S_OK);
        out += std::to_string(static_cast<int>(type));
        if (reader.IsEmptyElement()) out += "/";
        if (!name.empty()) out += " " + name;
        if (!value.empty()) out += "=" + value;
        out += "@" + std::to_string(line) + "\n";
    }
    return out;
}

} // namespace

// The XML declaration produces no line, whitespace between tags comes back as type 13, entity and
// character references arrive already decoded inside text, CDATA content is kept raw, and the "p:"
// prefix is dropped from the local name. Attributes never show up, because Read does not stop on
// them. End tags report the line of their start tag: "15 r@3".
TEST(PlatformXmlReader, ReportsNodesWithTheirTypesNamesValuesAndLines) {
    const auto reader = ReaderOver(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- note -->\n"
        "<r xmlns:p=\"urn:p\" a=\"1\">\n"
        "  <?go now?>\n"
        "  <e/><p:f>x &amp; &#x41;<![CDATA[<y>]]></p:f>\n"
        "</r>\n");
    EXPECT_EQ(Trace(*reader),
              "8= note @2\n"
              "1 r@3\n"
              "13=\n  @4\n"
              "7 go=now@4\n"
              "13=\n  @5\n"
              "1/ e@5\n"
              "1 f@5\n"
              "3=x & A@5\n"
              "4=<y>@5\n"
              "15 f@5\n"
              "13=\n@6\n"
              "15 r@3\n");
    XmlNodeType type;
    // After the last node, Read keeps returning S_FALSE and sets the type to None.
    EXPECT_EQ(reader->Read(&type), S_FALSE);
    EXPECT_EQ(type, XmlNodeType::None);
}

// With an empty namespace, only unprefixed attributes match. The prefixed attribute b is found
// only under the URI its prefix is bound to, and a qualified name such as "p:b" never matches.
// After every lookup, hit or miss, the reader must be back on the element.
TEST(PlatformXmlReader, FindsAttributesByLocalNameAndNamespace) {
    const auto reader = ReaderOver("<r a=\"1\" p:b=\"2\" xmlns:p=\"urn:p\"><c/></r>");
    ASSERT_EQ(reader->Read(nullptr), S_OK);
    const struct {
        const char* name;
        const char* ns;
        HRESULT hr;
        const char* value;
    } cases[] = {
        {"a", "", S_OK, "1"},
        {"b", "", S_FALSE, ""},  // only in a namespace
        {"b", "urn:p", S_OK, "2"},
        {"a", "urn:p", S_FALSE, ""},
        {"missing", "", S_FALSE, ""},
        {"p:b", "", S_FALSE, ""},  // a local name never has a prefix
        {"", "", S_FALSE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in '" + c.ns + "'");
        EXPECT_EQ(reader->MoveToAttributeByName(c.name, c.ns), c.hr);
        if (c.hr == S_OK) {
            std::string value, name;
            XmlNodeType type;
            EXPECT_EQ(reader->GetNodeType(&type), S_OK);
            EXPECT_EQ(type, XmlNodeType::Attribute);
            EXPECT_EQ(reader->GetValue(value), S_OK);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(reader->GetLocalName(name), S_OK);
            EXPECT_EQ(name, c.name);
            // A successful lookup leaves the reader on the attribute, and MoveToElement brings it
            // back so the next case starts from the element.
            EXPECT_EQ(reader->MoveToElement(), S_OK);
        }
        XmlNodeType type;
        EXPECT_EQ(reader->GetNodeType(&type), S_OK);
        EXPECT_EQ(type, XmlNodeType::Element);
    }
    // The reader is already on the element, so there is nothing to move back to.
    EXPECT_EQ(reader->MoveToElement(), S_FALSE);
    ASSERT_EQ(reader->Read(nullptr), S_OK);  // <c/>
    // Neither the empty element <c/> nor the end tag </r> carries attributes, so the lookup misses
    // on both.
    EXPECT_EQ(reader->MoveToAttributeByName("a", ""), S_FALSE);
    ASSERT_EQ(reader->Read(nullptr), S_OK);  // </r>
    EXPECT_EQ(reader->MoveToAttributeByName("a", ""), S_FALSE);
}

// Each document must stop with exactly the listed code. Input that ends before the root element
// closes gives MX_E_INPUTEND, including empty input, an unclosed CDATA section and a lone comment.
// Anything after the root element, or a second root, gives WC_E_ROOTELEMENT.
TEST(PlatformXmlReader, MapsMalformedDocumentsToReaderCodes) {
    const struct {
        const char* xml;
        HRESULT hr;
    } cases[] = {
        {"", MX_E_INPUTEND},
        {"<r><a>text", MX_E_INPUTEND},
        {"<r/><s/>", WC_E_ROOTELEMENT},
        {"<r></s>", WC_E_ELEMENTMATCH},
        {"<r>\x01</r>", WC_E_XMLCHARACTER},
        {"<r>\xC3\x28</r>", WC_E_XMLCHARACTER},
        {"<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><r/>", MX_E_ENCODING},
        {"<r a=\"1\" a=\"2\"/>", WC_E_UNIQUEATTRIBUTE},
        {"<r a=1/>", WC_E_QUOTE},
        {"<r>&unknown;</r>", WC_E_UNDECLAREDENTITY},
        {"<r>&#xZZ;</r>", XML_E_INVALID_HEXIDECIMAL},
        {"<r><p:a/></r>", NC_E_UNDECLAREDPREFIX},
        {"<r><!-- a -- b --></r>", WC_E_COMMENT},
        {"<r><![CDATA[x</r>", MX_E_INPUTEND},
        {"<!-- only a comment -->", MX_E_INPUTEND},
        {"<r/>tail", WC_E_ROOTELEMENT},
        {"<r>&#0;</r>", WC_E_XMLCHARACTER},
        {"hello", WC_E_SYNTAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto reader = ReaderOver(c.xml);
        EXPECT_EQ(ReadAll(*reader), c.hr);
        // A reader that has failed returns the same code again instead of resuming.
        EXPECT_EQ(reader->Read(nullptr), c.hr) << "a failed reader keeps failing";
    }
}

TEST(PlatformXmlReader, LimitsElementDepth) {
    std::string deep;
    // The 300 nested elements are deeper than the reader accepts, so the reader fails with
    // SC_E_MAXELEMENTDEPTH before the closing tags are reached.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    EXPECT_EQ(ReadAll(*ReaderOver(deep)), SC_E_MAXELEMENTDEPTH);
}

// Every document here has a DOCTYPE, whether internal, external through a file or http identifier,
// with a parameter entity, or left unclosed. Each must end in WC_E_DTDPROHIBITED, and no node
// value may contain the text written to secret.txt.
TEST(PlatformXmlReader, RefusesDocumentTypesAndNeverLoadsEntities) {
    testing_support::TempDir dir;
    const auto secret = dir.write("secret.txt", "SECRET");
    const auto dtd = dir.write("ext.dtd", "<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">");
    const std::string cases[] = {
        "<!DOCTYPE r><r/>",
        "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
        "<!DOCTYPE r SYSTEM \"file://" + dtd.string() + "\"><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">]><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd.string() + "\"> %p;]><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;&b;&b;</r>",
        "<!DOCTYPE r [<!ELEMENT r (#PCDATA)>",
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r/>",
    };
    // a0 holds 100 characters, and each a1 to a11 holds ten references to the level below. Fully
    // expanded, a11 would be 100 × 10^11 characters, and the body uses it twice.
    std::string laughs = "<!DOCTYPE r [<!ENTITY a0 \"" + std::string(100, 'x') + "\">";
    for (int i = 1; i < 12; ++i) {
        laughs += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&a" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><r>&a11;&a11;</r>";
    std::vector<std::string> all(std::begin(cases), std::end(cases));
    all.push_back(laughs);
    for (const auto& xml : all) {
        SCOPED_TRACE(xml.substr(0, 80));
        const auto reader = ReaderOver(xml);
        XmlNodeType type;
        HRESULT hr;
        std::string seen;
        while ((hr = reader->Read(&type)) == S_OK) {
            std::string value;
            // The result of GetValue is not checked here; only the collected text matters.
            reader->GetValue(value);
            seen += value;
        }
        EXPECT_EQ(hr, WC_E_DTDPROHIBITED);
        EXPECT_EQ(seen.find("SECRET"), std::string::npos);
    }
}

TEST(PlatformXmlReader, PassesStreamFailuresThrough) {
    // Failing on the very first bytes fails SetInput; failing later fails Read.
    platform::ComPtr<IXmlReader> reader;
    ASSERT_EQ(platform::CreateXmlReader(&reader), S_OK);
    // A stream that fails at byte 0 makes SetInput itself fail with the stream's code, so SetInput
    // already reads from the stream.
    EXPECT_EQ(reader->SetInput(platform::MakeObject<MemoryStream>("<r/>", 7, 0, E_ACCESSDENIED).get()),
              E_ACCESSDENIED);

    const std::string xml = "<r>" + std::string(5000, 'x') + "</r>";
    // With 512-byte chunks and a failure at byte 1000, the reader receives 512 bytes and then 488
    // bytes, and the next read returns STG_E_READFAULT, which Read passes through unchanged.
    const auto late = ReaderOver(platform::MakeObject<MemoryStream>(xml, 512, 1000, STG_E_READFAULT));
    EXPECT_EQ(ReadAll(*late), STG_E_READFAULT);
}

TEST(PlatformXmlReader, ReadsDocumentsDeliveredOneByteAtATime) {
    // A chunk size of 1 splits every tag, attribute and text run across separate reads.
    const auto reader = ReaderOver(platform::MakeObject<MemoryStream>("<r><a k=\"v\">t</a></r>", 1));
    EXPECT_EQ(Trace(*reader), "1 r@1\n1 a@1\n3=t@1\n15 a@1\n15 r@1\n");
}

TEST(PlatformXmlReader, DecodesUtf16WithAByteOrderMark) {
    // The first two bytes are the little-endian UTF-16 byte order mark.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("<r>\xE9</r>")) {  // all below U+0100: low byte, then zero
        utf16 += c;
        utf16 += '\0';
    }
    // The single non-ASCII character comes back from GetValue as its two-byte UTF-8 encoding.
    EXPECT_EQ(Trace(*ReaderOver(utf16)), "1 r@1\n3=\xC3\xA9@1\n15 r@1\n");
}

TEST(PlatformXmlReader, KeepsParserMessagesOffStandardError) {
    // Standard error is captured across a mismatched end tag and a refused document type, and must
    // stay empty.
    testing::internal::CaptureStderr();
    const auto reader = ReaderOver("<r><a></b></r>");
    EXPECT_EQ(ReadAll(*reader), WC_E_ELEMENTMATCH);
    EXPECT_EQ(ReadAll(*ReaderOver("<!DOCTYPE r [<!ENTITY e SYSTEM \"nowhere\">]><r>&e;</r>")), WC_E_DTDPROHIBITED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PlatformXmlReader, AnswersUnexpectedWithoutInput) {
    platform::ComPtr<IXmlReader> reader;
    ASSERT_EQ(platform::CreateXmlReader(&reader), S_OK);
    // Read before SetInput returns E_UNEXPECTED, a null input returns E_INVALIDARG, and a null
    // output pointer returns E_POINTER.
    EXPECT_EQ(reader->Read(nullptr), E_UNEXPECTED);
    EXPECT_EQ(reader->SetInput(nullptr), E_INVALIDARG);
    EXPECT_EQ(platform::CreateXmlReader(nullptr), E_POINTER);
}
