/*
 * Tests XmlReader over real files: which node kinds Read reports, and where ReadElementText,
 * GetAttribute, SkipSubtree and XmlSubTreeReader leave the reader. It also checks which HRESULT
 * and message malformed or DTD-bearing documents raise. The XmlFile fixture writes each document
 * to a temporary file, opens it read-only, and keeps the descriptor and the reader alive together.
 * A fake IXmlReader fails attribute lookups at a chosen step. The last tests check
 * CSequentialFileStream's read and write results and error codes on plain descriptors.
 */
#include "manager/client/xml_reader.h"

#include "manager/client/exception.h"
#include "manager/client/hresult_text.h"
#include "manager/client/sequential_file_stream.h"
#include "platform/base/win32_error.h"
#include "platform/base/xmllite_codes.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

// A document in a temporary file, open for reading while the fixture lives.
class XmlFile : public testing::Test {
protected:
    // The reader is destroyed before the descriptor is closed, since it reads from that
    // descriptor.
    ~XmlFile() override {
        reader_.reset();
        if (fd_ >= 0) ::close(fd_);
    }

    // A second Open in the same test tears down in the same order and rewrites doc.xml. EXPECT_GE
    // is used rather than ASSERT_GE because gtest's ASSERT macros need a void function and this
    // one returns a reference.
    XmlReader& Open(const std::string& xml) {
        reader_.reset();
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(dir_.write("doc.xml", xml).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        reader_.emplace(OpenXml(fd_));
        return *reader_;
    }

    // One token a node read through `reader`: "<a>", "</a>", "text", "[cdata]".
    static std::string Trace(XmlReader& reader) {
        // Read skips every other node kind, so a "?" in the trace marks a node it should never
        // have reported.
        std::string out;
        while (reader.Read()) {
            if (reader.IsStartElement()) out += "<" + reader.GetLocalName() + ">";
            else if (reader.IsEndElement()) out += "</" + reader.GetLocalName() + ">";
            else if (reader.IsText()) out += reader.GetValue();
            else if (reader.IsCData()) out += "[" + reader.GetValue() + "]";
            else out += "?";
        }
        return out;
    }

    testing_support::TempDir dir_;
    int fd_ = -1;
    // The reader is optional so it can be built only after the descriptor is open and destroyed
    // before the descriptor closes.
    std::optional<XmlReader> reader_;
};

// Reads until the element `name` starts.
void MoveTo(XmlReader& reader, std::string_view name) {
    while (!reader.IsElement(name)) ASSERT_TRUE(reader.Read()) << "no element " << name;
}

} // namespace

// The XML declaration, comments, processing instructions and whitespace-only text between elements
// are all absent from the trace. <Empty/> yields a start and an end. The content of <T> comes as
// three nodes: text "a", CDATA "b" and text "c".
TEST_F(XmlFile, ReadSkipsEverythingButElementsAndCharacterData) {
    XmlReader& reader = Open(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- answer -->\n"
        "<?app hint?>\n"
        "<Response>\n"
        "  <Update><!-- c --><?pi?></Update>\n"
        "  <Empty/>\n"
        "  <T>a<![CDATA[b]]>c</T>\n"
        "</Response>\n");
    EXPECT_EQ(Trace(reader), "<Response><Update></Update><Empty></Empty><T>a[b]c</T></Response>");
    EXPECT_FALSE(reader.Read()) << "the end stays the end";
}

// In these cases, references decode to UTF-8 (&#x263A; becomes three bytes) and comments and PIs
// inside the element drop out. Spaces around other text are kept, while content that is only
// whitespace yields an empty string.
TEST_F(XmlFile, ReadElementTextJoinsTextAndCDataAndLeavesTheReaderAfterTheElement) {
    const struct {
        const char* element;
        const char* text;
    } cases[] = {
        {"<v>one<![CDATA[<two> & ]]>three</v>", "one<two> & three"},
        {"<v>a<!-- note -->b<?pi x?>c</v>", "abc"},
        {"<v>x &amp; &#x263A;</v>", "x & \xE2\x98\xBA"},
        {"<v>  padded  </v>", "  padded  "},
        {"<v>\n   </v>", ""},
        {"<v></v>", ""},
        {"<v/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        XmlReader& reader = Open(std::string("<r>") + c.element + "<next/></r>");
        MoveTo(reader, "v");
        EXPECT_EQ(reader.ReadElementText(), c.text);
        // After ReadElementText, a single Read reaches <next/>, in the self-closing case too.
        ASSERT_TRUE(reader.Read());
        EXPECT_TRUE(reader.IsElement("next"));
    }
}

TEST_F(XmlFile, ReadElementTextRefusesNestedElementsNamingTheirLine) {
    XmlReader& reader = Open("<Response>\n<Version>3.\n<b>9</b></Version>\n</Response>\n");
    MoveTo(reader, "Version");
    try {
        reader.ReadElementText();
        FAIL() << "no exception";
    } catch (const SimpleException& e) {
        EXPECT_EQ(e.GetMessage(), "XML document contains an unexpected token at line 3.");
    }
}

// Names are matched by case ("version" fails). A prefixed attribute is not found by its local name
// alone ("Other" fails). Every miss names both the element and the attribute.
TEST_F(XmlFile, GetAttributeReadsValuesAndNamesWhatIsMissing) {
    XmlReader& reader = Open("<Response><Update Version=\"3.9\" p:Other=\"x\" xmlns:p=\"urn:p\"><In/></Update></Response>");
    MoveTo(reader, "Update");
    EXPECT_EQ(reader.GetAttribute("Version"), "3.9");
    for (const char* missing : {"version", "Other", "Date"}) {
        try {
            reader.GetAttribute(missing);
            ADD_FAILURE() << "no exception for " << missing;
        } catch (const SimpleException& e) {
            EXPECT_EQ(e.GetMessage(), std::string("XML element '<Update>' does not contain an expected attribute '") +
                                          missing + "'.");
        }
    }
    // The reader is back on the element: reading goes on inside it.
    EXPECT_TRUE(reader.IsElement("Update"));
    // A failed lookup does not disturb the position, so the next Read enters the element.
    ASSERT_TRUE(reader.Read());
    EXPECT_TRUE(reader.IsElement("In"));
}

// Because a self-closing child reports its own end, the subtree stops at <s>'s end element and
// leaves the outer reader there. One Read from there reaches <after/>. For a self-closing root,
// the subtree yields nothing and the reader sits on that root's end.
TEST_F(XmlFile, SelfClosingElementsEndSoSubtreeLoopsEnd) {
    XmlReader& reader = Open("<r><s><a/><b>x</b><c/></s><after/></r>");
    MoveTo(reader, "s");
    XmlSubTreeReader subtree(reader);
    EXPECT_EQ(Trace(subtree), "<a></a><b>x</b><c></c>");
    EXPECT_TRUE(reader.IsEndElement()) << "the subtree ended on its own end element";
    EXPECT_FALSE(subtree.Read());
    ASSERT_TRUE(reader.Read());
    EXPECT_TRUE(reader.IsElement("after"));

    XmlReader& single = Open("<only/>");
    ASSERT_TRUE(single.Read());
    XmlSubTreeReader empty(single);
    EXPECT_EQ(Trace(empty), "");
    EXPECT_TRUE(single.IsEndElement());
}

// SkipSubtree on an element stops on that element's end, past attributes, nested elements and
// text. The next Read then gives the following sibling node, here the text "tail".
TEST_F(XmlFile, SkipSubtreePassesTheWholeElementAndIgnoresOtherNodes) {
    XmlReader& reader = Open("<r><skip a=\"1\"><x><y/>deep</x>text<z/></skip>tail<keep/><e/></r>");
    MoveTo(reader, "skip");
    reader.SkipSubtree();
    EXPECT_TRUE(reader.IsEndElement());
    ASSERT_TRUE(reader.Read());
    ASSERT_TRUE(reader.IsText());
    reader.SkipSubtree();  // not an element: nothing happens
    EXPECT_EQ(reader.GetValue(), "tail");
    ASSERT_TRUE(reader.Read());
    reader.SkipSubtree();  // <keep/>: just its end
    EXPECT_TRUE(reader.IsEndElement());
    ASSERT_TRUE(reader.Read());
    EXPECT_TRUE(reader.IsElement("e"));

    // Inside a subtree reader, skipping stops at the subtree's end.
    XmlReader& nested = Open("<r><s><t><u/></t></s><after/></r>");
    MoveTo(nested, "s");
    XmlSubTreeReader subtree(nested);
    ASSERT_TRUE(subtree.Read());
    // Skipping <t> lands on its end. The only node left is </s>, which ends the subtree, so Trace
    // sees nothing.
    subtree.SkipSubtree();
    EXPECT_EQ(Trace(subtree), "");
    ASSERT_TRUE(nested.Read());
    EXPECT_TRUE(nested.IsElement("after"));
}

// Open sits inside the try because an error may come from opening or from reading. Each message is
// the fixed prefix plus HResultText of the code. A DOCTYPE with an external identifier and one
// with an internal entity declaration are both refused with WC_E_DTDPROHIBITED.
TEST_F(XmlFile, MalformedDocumentsRaiseTheReaderCodeWithItsText) {
    const struct {
        const char* xml;
        HRESULT hr;
        const char* message;
    } cases[] = {
        {"<r><a></r>", WC_E_ELEMENTMATCH, "Cannot read XML document: well-formedness constraint: element type match"},
        {"<r/><r/>", WC_E_ROOTELEMENT, "Cannot read XML document: one root element"},
        {"<r><a>", MX_E_INPUTEND, "Cannot read XML document: unexpected end of input"},
        {"<r>\x01</r>", WC_E_XMLCHARACTER, "Cannot read XML document: illegal xml character"},
        {"<?xml version=\"1.0\" encoding=\"x-none\"?><r/>", MX_E_ENCODING, "Cannot read XML document: unrecognized encoding"},
        {"<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>", WC_E_DTDPROHIBITED,
         "Cannot read XML document: DTD was found but is prohibited"},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r>&x;</r>", WC_E_DTDPROHIBITED,
         "Cannot read XML document: DTD was found but is prohibited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            XmlReader& reader = Open(c.xml);
            Trace(reader);
            ADD_FAILURE() << "no exception";
        } catch (const ComException& e) {
            EXPECT_EQ(e.GetHResult(), c.hr);
            EXPECT_EQ(e.GetMessage(), c.message);
            EXPECT_EQ(e.GetMessage(), "Cannot read XML document: " + HResultText(c.hr));
        }
    }
}

// An invalid descriptor is refused at once with E_HANDLE. The message carries that code's text and
// its value.
TEST_F(XmlFile, OpenXmlReportsAnUnreadableDescriptor) {
    try {
        OpenXml(-1);
        FAIL() << "no exception";
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), E_HANDLE);
        EXPECT_EQ(e.GetMessage(), "Cannot read XML document: The handle is invalid. (0x80070006)");
    }
}

namespace {

// A reader whose attribute calls fail with a chosen HRESULT at a chosen step.
class FailingAttributes final : public platform::ComObject<IXmlReader> {
public:
    // Step 0 fails MoveToAttributeByName, 1 fails GetValue and 2 fails MoveToElement. Any other
    // value fails nothing.
    explicit FailingAttributes(int failingStep) : failingStep_(failingStep) {}
    HRESULT SetInput(ISequentialStream*) override { return S_OK; }
    // Every Read succeeds on an element, and a null type pointer is tolerated.
    HRESULT Read(XmlNodeType* type) override {
        if (type) *type = XmlNodeType::Element;
        return S_OK;
    }
    HRESULT GetNodeType(XmlNodeType* type) override {
        *type = XmlNodeType::Element;
        return S_OK;
    }
    bool IsEmptyElement() override { return false; }
    HRESULT GetLocalName(std::string& name) override {
        name = "e";
        return S_OK;
    }
    HRESULT GetValue(std::string& value) override {
        value = "v";
        return failingStep_ == 1 ? E_OUTOFMEMORY : S_OK;
    }
    HRESULT MoveToAttributeByName(std::string_view, std::string_view) override {
        return failingStep_ == 0 ? E_UNEXPECTED : S_OK;
    }
    HRESULT MoveToElement() override { return failingStep_ == 2 ? E_FAIL : S_OK; }
    HRESULT GetLineNumber(std::uint32_t* line) override {
        *line = 1;
        return S_OK;
    }

private:
    int failingStep_;
};

} // namespace

// codes[step] is the HRESULT that FailingAttributes returns at that step. Whichever call fails,
// the exception keeps that code, and its context names the attribute asked for.
TEST(XmlReaderAttributes, FailuresOfAnyStepNameTheAttribute) {
    const HRESULT codes[] = {E_UNEXPECTED, E_OUTOFMEMORY, E_FAIL};
    for (int step = 0; step < 3; ++step) {
        XmlReader reader(platform::MakeObject<FailingAttributes>(step), nullptr);
        ASSERT_TRUE(reader.Read());
        try {
            reader.GetAttribute("Version");
            ADD_FAILURE() << "no exception at step " << step;
        } catch (const ComException& e) {
            EXPECT_EQ(e.GetHResult(), codes[step]);
            EXPECT_EQ(e.GetContext(), "Cannot get XML attribute 'Version'");
        }
    }
}

// A read shorter than requested returns S_FALSE with the count actually read. At end of file,
// S_FALSE comes with 0 bytes. A zero-length read with a null count pointer returns S_OK. Each
// successful QueryInterface adds one reference, so two of them raise the count from 1 to 3, while
// E_NOINTERFACE adds none.
TEST(SequentialFileStream, ReadsToTheEndWithSFalse) {
    testing_support::TempDir dir;
    const int fd = ::open(dir.write("data", "12345").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        auto stream = platform::MakeObject<CSequentialFileStream>(fd);
        EXPECT_EQ(stream->RefCount(), 1u);
        char buffer[8] = {};
        // The count starts at a value a read never returns, so the checks prove each Read writes
        // it.
        std::uint32_t read = 99;
        EXPECT_EQ(stream->Read(buffer, 3, &read), S_OK);
        EXPECT_EQ(read, 3u);
        EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);
        EXPECT_EQ(read, 2u);
        EXPECT_EQ(std::string(buffer, 2), "45");
        EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(stream->Read(buffer, 0, nullptr), S_OK);
        EXPECT_EQ(stream->Write("x", 1, nullptr), E_HANDLE) << "a read-only descriptor";

        platform::ComPtr<IUnknown> unknown;
        platform::ComPtr<ISequentialStream> sequential;
        platform::ComPtr<IXmlReader> other;
        EXPECT_EQ(stream->QueryInterface(IUnknown::iid, unknown.put_void()), S_OK);
        EXPECT_EQ(stream->QueryInterface(ISequentialStream::iid, sequential.put_void()), S_OK);
        EXPECT_EQ(stream->QueryInterface(IXmlReader::iid, other.put_void()), E_NOINTERFACE);
        EXPECT_EQ(stream->RefCount(), 3u);
    }
    // fcntl succeeds with FD_CLOEXEC still set only on an open descriptor. The stream's release
    // therefore left the descriptor open.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the descriptor is the creator's to close";
    ::close(fd);
}

// A failed read still sets the count to 0. A -1 descriptor maps to the HRESULT of
// ERROR_INVALID_HANDLE, and writing to /dev/full maps to ERROR_DISK_FULL with nothing written. The
// /dev/full check is skipped where that device cannot be opened.
TEST(SequentialFileStream, WritesAndMapsSystemErrors) {
    testing_support::TempDir dir;
    const auto path = dir.write("out", "");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto stream = platform::MakeObject<CSequentialFileStream>(fd);
    std::uint32_t written = 0;
    EXPECT_EQ(stream->Write("hello", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    char buffer[4];
    std::uint32_t read = 7;
    EXPECT_EQ(stream->Read(buffer, 4, &read), E_HANDLE) << "a write-only descriptor";
    EXPECT_EQ(read, 0u);
    ::close(fd);

    auto closed = platform::MakeObject<CSequentialFileStream>(-1);
    EXPECT_EQ(closed->Read(buffer, 4, &read), HResultFromWin32(ERROR_INVALID_HANDLE));

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        auto disk = platform::MakeObject<CSequentialFileStream>(full);
        EXPECT_EQ(disk->Write("x", 1, &written), HResultFromWin32(ERROR_DISK_FULL));
        EXPECT_EQ(written, 0u);
        ::close(full);
    }
}
