/*
 * Tests for the client's error texts and exception types. HResultText picks a wording for a code
 * in a fixed order of rules: a short text for a few WMI and RPC codes, a system message with the
 * hex code appended, a text of its own for each XML reader code with no suffix, and otherwise a
 * bare "HRESULT 0x…" with uppercase hex digits. ComException builds its message as an optional
 * printf-style context, then ": ", then a description. The description comes from error info
 * passed in, or from the thread's error info when the object reports support for the interface, or
 * else from HResultText. The last tests check that Win32Exception maps its codes to HRESULTs, that
 * Clone and Rethrow keep the dynamic type, and how the other exception types format their
 * messages.
 */
#include "manager/client/exception.h"
#include "manager/client/hresult_text.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// An object that leaves error information for one interface only.
struct IDemo : IUnknown {
    static constexpr IID iid = platform::MakeGuid("11111111-2222-3333-4444-555555555555");
};
// IOther's IID differs from IDemo's, so it names an interface that Reporter does not report error
// info for.
struct IOther : IUnknown {
    static constexpr IID iid = platform::MakeGuid("66666666-2222-3333-4444-555555555555");
};
// Reporter answers ISupportErrorInfo with S_OK only for IDemo::iid and S_FALSE for any other IID,
// and ComException asks it before taking the thread's error info.
class Reporter final : public platform::ComObject<IDemo, ISupportErrorInfo> {
public:
    HRESULT InterfaceSupportsErrorInfo(const IID& id) override { return id == IDemo::iid ? S_OK : S_FALSE; }
};

} // namespace

// The rows walk through each rule tier. The special WMI and RPC wordings carry no code; system
// messages end in "(0x…)"; XML reader texts carry no suffix. 0xC00CEE00 lies one below the run
// that starts at 0xC00CEE01, so it falls to the "HRESULT 0x…" fallback, as does any code that no
// rule knows.
TEST(HResultText, FollowsItsRulesInOrder) {
    const struct {
        std::uint32_t hr;
        const char* text;
    } cases[] = {
        {0x80041003, "WMI access denied."},
        {0x8001011B, "RPC access denied."},
        {0x80070005, "Access is denied. (0x80070005)"},
        {0x800706BA, "The RPC server is unavailable. (0x800706BA)"},
        // A web service that could not listen reports the socket error as its exit code.
        {0x80072740,
         "Only one usage of each socket address (protocol/network address/port) is normally permitted. (0x80072740)"},
        {0x80004005, "Unspecified error (0x80004005)"},
        {0x80010108, "The object invoked has disconnected from its clients. (0x80010108)"},
        {0x8004100E, "Invalid namespace (0x8004100E)"},
        {0x800C0005, "The system cannot locate the resource specified. (0x800C0005)"},
        {0xC00CE01D, "character in character entity is not a decimal digit as was expected."},
        {0xC00CEE01, "unexpected end of input"},
        {0xC00CEE3A, "one root element"},
        {0xC00CEE81, "element depth exceeds limit in XmlReaderProperty_MaxElementDepth"},
        {0xC00CEE00, "HRESULT 0xC00CEE00"},
        {0x8badf00d, "HRESULT 0x8BADF00D"},
    };
    // Streaming std::hex makes a failing row print its code in hex, which matches the texts.
    for (const auto& c : cases) EXPECT_EQ(HResultText(HResult(c.hr)), c.text) << std::hex << c.hr;
}

// Each pair is an inclusive range of codes. Every code in a range must give a text with no "0x" in
// it, and no two codes may share a text. For example, the first range covers 0xC00CE01D,
// 0xC00CE01E and 0xC00CE01F, which is three rows.
TEST(HResultText, EveryXmlReaderCodeHasItsOwnTextWithoutSuffix) {
    const std::pair<std::uint32_t, std::uint32_t> runs[] = {{0xC00CE01D, 0xC00CE01F}, {0xC00CEE01, 0xC00CEE04},
                                                            {0xC00CEE21, 0xC00CEE50}, {0xC00CEE61, 0xC00CEE6A},
                                                            {0xC00CEE81, 0xC00CEE82}, {0xC00CEF01, 0xC00CEF0C}};
    std::set<std::string> texts;
    int rows = 0;
    for (auto [first, last] : runs) {
        // rows grows once per code visited, alongside code, so after the loops it equals the
        // number of codes checked.
        for (std::uint32_t code = first; code <= last; ++code, ++rows) {
            const std::string text = HResultText(HResult(code));
            EXPECT_EQ(text.find("0x"), std::string::npos) << std::hex << code << ": " << text;
            texts.insert(text);
        }
    }
    // The set drops duplicates, so a size below rows means that at least two codes produced the
    // same text.
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(rows)) << "two codes share a text";
}

TEST(ComException, MessageIsContextThenDescription) {
    const ComException bare(HResult(0x800706BA));
    EXPECT_EQ(bare.GetMessage(), "The RPC server is unavailable. (0x800706BA)");

    // The context is formatted printf-style with the extra arguments, so '%s' takes the namespace
    // path before ": " and the HRESULT text are appended.
    const ComException connect(HResult(0x800706BA), nullptr, "Cannot connect to WMI namespace '%s'",
                               "\\\\far\\root\\Tessaro");
    EXPECT_EQ(connect.GetMessage(),
              "Cannot connect to WMI namespace '\\\\far\\root\\Tessaro': The RPC server is unavailable. (0x800706BA)");

    // A code with a special wording keeps that wording as its description, with no hex suffix.
    EXPECT_EQ(ComException(WBEM_E_ACCESS_DENIED).GetMessage(), "WMI access denied.");

    // A non-empty description from the error info replaces the HRESULT text. An empty description,
    // as in the next case, falls back to the HRESULT text, and with no context there is no "…: "
    // prefix.
    const ComException described(E_FAIL, platform::MakeErrorInfo("The disk is on fire"), "Cannot save");
    EXPECT_EQ(described.GetMessage(), "Cannot save: The disk is on fire");
    const ComException emptyDescription(E_FAIL, platform::MakeErrorInfo(""));
    EXPECT_EQ(emptyDescription.GetMessage(), "Unspecified error (0x80004005)");
}

// The same error info is set before each call, so the second result does not depend on whether the
// first construction left it on the thread. With IOther, Reporter answers S_FALSE and the thread's
// text is ignored. With IDemo it is used and then removed from the thread.
TEST(ComException, TakesThreadErrorInfoOnlyForInterfacesThatSupportIt) {
    auto reporter = platform::MakeObject<Reporter>();

    platform::SetErrorInfo(platform::MakeErrorInfo("from the object"));
    EXPECT_EQ(ComException(E_FAIL, reporter->GetUnknown(), IOther::iid).GetMessage(), "Unspecified error (0x80004005)");

    platform::SetErrorInfo(platform::MakeErrorInfo("from the object"));
    EXPECT_EQ(ComException(E_FAIL, reporter->GetUnknown(), IDemo::iid).GetMessage(), "from the object");
    EXPECT_FALSE(platform::GetErrorInfo()) << "the error information is taken from the thread";
    // The thread's error info is cleared so that nothing leaks into later tests that run on this
    // thread.
    platform::SetErrorInfo(nullptr);
}

// Win32 codes become HRESULTs in the Win32 facility. 0x10005 gives 0x80070005, because only its
// low 16 bits (5) are kept. Zero gives S_OK. A value with the high bit set is already an HRESULT
// and passes unchanged.
TEST(Win32Exception, MapsCodesToHResults) {
    EXPECT_EQ(Win32Exception(ERROR_ACCESS_DENIED, "Cannot open").GetHResult(), E_ACCESSDENIED);
    EXPECT_EQ(Win32Exception(0x10005, "x").GetHResult(), HResult(0x80070005));
    EXPECT_EQ(Win32Exception(0).GetHResult(), S_OK);
    EXPECT_EQ(Win32Exception(HResultBits(E_FAIL)).GetHResult(), E_FAIL) << "negative codes pass unchanged";
    // The context formats first and the mapped HRESULT text follows, exactly as with ComException.
    EXPECT_EQ(Win32Exception(RPC_S_SERVER_UNAVAILABLE, "Cannot reach '%s'", "host").GetMessage(),
              "Cannot reach 'host': The RPC server is unavailable. (0x800706BA)");
}

// Clone is called through a base reference but must still return a WMIClientException. Rethrow
// must then throw it as that type, so the catch clause below can read the summary, probable reason
// and HRESULT that were copied from the original.
TEST(ExceptionFamily, CloneAndRethrowKeepTheDynamicType) {
    // The arguments are the message, summary and details, and then the probable reason (2), which
    // the test reads back after Rethrow.
    const WMIClientException original(WBEM_E_FAILED, "Description", "Summary", "Details", 2);
    const Exception& asBase = original;
    std::unique_ptr<Exception> copy = asBase.Clone();
    ASSERT_NE(dynamic_cast<WMIClientException*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetMessage(), "Description");
    try {
        copy->Rethrow();
        FAIL() << "Rethrow returned";
    } catch (const WMIClientException& caught) {
        EXPECT_EQ(caught.GetProbableReason(), 2u);
        EXPECT_EQ(caught.GetSummary(), "Summary");
        EXPECT_EQ(caught.GetHResult(), WBEM_E_FAILED);
    }
    try {
        // Raise with a bare HRESULT is expected to throw a ComException, and the catch clause
        // checks this through the base type.
        Raise(E_OUTOFMEMORY);
    } catch (const Exception& caught) {
        EXPECT_NE(dynamic_cast<const ComException*>(&caught), nullptr);
    }
}

TEST(ExceptionFamily, MessagesOfTheOtherTypes) {
    // ComposedException joins its own text and the inner exception's full message with CRLF. Its
    // clone must give back the same combined message.
    const ComposedException composed("Cannot create the repository 'x'.",
                                     Win32Exception(ERROR_ACCESS_DENIED, "Cannot open file '%s'", "/r/x"));
    EXPECT_EQ(composed.GetMessage(),
              "Cannot create the repository 'x'.\r\nCannot open file '/r/x': Access is denied. (0x80070005)");
    const std::unique_ptr<Exception> clone = composed.Clone();
    EXPECT_EQ(clone->GetMessage(), composed.GetMessage());

    // An empty computer name selects the wording for the local computer. Any other name is quoted
    // in the text.
    EXPECT_EQ(ServerNotInstalledException("").GetMessage(), "Tessaro Server is not installed on the local computer");
    EXPECT_EQ(ServerNotInstalledException("far").GetMessage(), "Tessaro Server is not installed on the computer 'far'");
    EXPECT_EQ(SimpleException("Cannot parse version string '%s'. Number of groups exceeds %d.", "1.2.3.4.5", 4)
                  .GetMessage(),
              "Cannot parse version string '1.2.3.4.5'. Number of groups exceeds 4.");
    // FromText takes the text as it is, without formatting, so a '%' survives as written. The
    // constructor above treats its first argument as a format string.
    EXPECT_EQ(SimpleException::FromText("100% sure").GetMessage(), "100% sure");
}
