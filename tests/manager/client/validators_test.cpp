/*
 * Table-driven tests of the name and path validators, each a function from string_view to bool.
 * Check runs one validator over its cases and labels any mismatch with the validator's name and
 * the text. The tables pin down which characters, byte sequences and leading or trailing dots each
 * validator accepts.
 */
#include "manager/client/validators.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string_view text;
    bool accepted;
};

// Takes a plain function pointer, so each validator tested here must have exactly the signature
// bool(std::string_view).
void Check(bool (*validator)(std::string_view), const char* name, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(validator(c.text), c.accepted) << name << "(\"" << c.text << "\")";
}

} // namespace

TEST(Validators, HostAccountAndReplicatorNames) {
    using Validator = bool (*)(std::string_view);
    // Host and account names share one table, so both validators must agree on every case. The
    // empty string passes, while a space, @, /, a non-ASCII letter or an embedded NUL fails; the
    // three-byte view keeps the NUL inside the text.
    for (auto [validator, name] : {std::pair<Validator, const char*>{IsStandardHostName, "IsStandardHostName"},
                                   std::pair<Validator, const char*>{IsAccountName, "IsAccountName"}})
        Check(validator, name,
              {{"", true}, {"svn-01.example_host", true}, {".a.", true}, {"a b", false}, {"a@b", false},
               {"müller", false}, {"a/b", false}, {std::string_view("a\0b", 3), false}});
    // Unlike host and account names, a replicator name must not be empty.
    Check(IsReplicatorName, "IsReplicatorName",
          {{"", false}, {"replica-1.site_2", true}, {"a b", false}, {"ü", false}, {"a:b", false}});
}

TEST(Validators, RepositoryNames) {
    // Accepts Unicode letters, non-ASCII digits and combining marks. Rejects a leading or trailing
    // dot, separators, controls, invalid UTF-8 such as a lone lead byte or an overlong encoding,
    // and the zero-width space.
    Check(IsRepositoryName, "IsRepositoryName",
          {{"", true},
           {"Repo-1_x.y", true},
           {"Ærø", true},          // non-ASCII letters
           {"日本語", true},
           {"Cafe\xCC\x81", true}, // a combining accent
           {"٣", true},            // a non-ASCII digit
           {".repo", false},
           {"repo.", false},
           {".", false},
           {"a b", false},
           {"a/b", false},
           {"a\\b", false},
           {"a:b", false},
           {"a\tb", false},
           {"\xC3", false},        // truncated UTF-8
           {"\xC0\xAF", false},    // an overlong slash
           {"a\xE2\x80\x8B", false}}); // a zero-width space
}

TEST(Validators, FolderAndJobNames) {
    // Accepts wildcards, spaces and non-ASCII letters. Rejects the dot names, a leading or
    // trailing dot, reserved punctuation, C0 and C1 controls, DEL, and a byte never valid in
    // UTF-8.
    Check(IsFolderName, "IsFolderName",
          {{"", true},
           {"trunk", true},
           {"a*b", true},
           {"a?b", true},
           {"new folder ü", true},
           {".", false},
           {"..", false},
           {".hidden", false},
           {"end.", false},
           {"a\"b", false},
           {"a/b", false},
           {"a:b", false},
           {"a<b", false},
           {"a>b", false},
           {"a\\b", false},
           {"a|b", false},
           {"a\nb", false},
           {"a\x7F", false},
           {"a\xC2\x85", false}, // a C1 control character
           {"a\xFF", false}});
    // Rejects the same punctuation and edge dots as folder names, plus the two wildcards.
    Check(IsJobName, "IsJobName",
          {{"", true},
           {"Nightly backup (all)", true},
           {"a*b", false},
           {"a?b", false},
           {"a\"b", false},
           {"a/b", false},
           {"a:b", false},
           {"a<b", false},
           {"a>b", false},
           {"a\\b", false},
           {"a|b", false},
           {".job", false},
           {"job.", false},
           {"a\rb", false}});
}

TEST(Validators, AbsolutePaths) {
    Check(IsAbsolutePath, "IsAbsolutePath",
          {{"", false},
           {"C:\\Backups", true},
           {"c:\\", true},
           {"C:/x", true},
           {"C:", false},
           {"C:x", false},
           {"1:\\x", false},
           {"\\\\server\\share", true},
           {"\\\\server\\", false},
           {"\\\\server", false},
           {"\\\\?\\x", false},
           {"\\\\.\\x", false},
           {"\\\\??\\x", true},
           {"\\\\\\x", false},
           {"\\x", false},
           {"//server/share", false},
           {"relative\\path", false}});
}

TEST(Validators, UrlPrefixes) {
    // A prefix is either empty or a slash followed by one segment of letters, digits, underscores
    // and hyphens. A bare slash, a dot, a space, a non-ASCII letter or a second segment fails.
    Check(IsUrlPrefix, "IsUrlPrefix",
          {{"", true},
           {"/svn", true},
           {"/My_Repos-2", true},
           {"/", false},
           {"svn", false},
           {"/a/b", false},
           {"/a.b", false},
           {"/a b", false},
           {"/ü", false}});
}

TEST(Validators, PrintableAscii) {
    // Printable ASCII runs from space to tilde; tab, DEL, NUL and any non-ASCII byte fail.
    Check(IsPrintableAscii, "IsPrintableAscii",
          {{"", true}, {" ~Pass word!", true}, {"tab\t", false}, {"del\x7F", false}, {"ü", false},
           {std::string_view("\0", 1), false}});
}
