/*
 * Checks that CurlLibrary loads libcurl at run time. A missing file, or a library without the curl
 * functions, raises CurlLibraryMissing with a message naming the file and the reason. Get returns
 * one shared instance whose function pointers create, configure, query and free an easy handle.
 */
#include "platform/net/curl_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CurlLibrary;
using platform::CurlLibraryMissing;

// Returns the what() text of the CurlLibraryMissing thrown by Load, or an empty string if Load
// succeeds, so the find checks fail and print the text.
std::string LoadFailure(const char* fileName) {
    try {
        CurlLibrary::Load(fileName);
    } catch (const CurlLibraryMissing& missing) {
        return missing.what();
    }
    return {};
}

TEST(CurlLibrary, MissingOrWrongLibraryIsReportedWithTheReason) {
    const std::string absent = LoadFailure("libtessaro-no-such-library.so.4");
    EXPECT_NE(absent.find("libcurl) is not installed"), std::string::npos) << absent;
    EXPECT_NE(absent.find("libtessaro-no-such-library.so.4"), std::string::npos) << absent;

    // A library that loads but is not libcurl: the first missing function is named.
    const std::string wrong = LoadFailure("libc.so.6");
    EXPECT_NE(wrong.find("libc.so.6 lacks curl_global_init"), std::string::npos) << wrong;
}

TEST(CurlLibrary, LoadedOnceAndUsable) {
    const CurlLibrary& library = CurlLibrary::Get();
    EXPECT_EQ(&library, &CurlLibrary::Get());
    CURL* easy = library.easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_EQ(library.easy_setopt(easy, CURLOPT_URL, "https://localhost/"), CURLE_OK);
    EXPECT_EQ(library.easy_setopt(easy, CURLOPT_TIMEOUT, 5L), CURLE_OK);
    // No transfer is performed, so the response code read back must be 0; starting from -1 shows
    // whether getinfo wrote it.
    long status = -1;
    EXPECT_EQ(library.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 0);
    library.easy_cleanup(easy);
    EXPECT_STREQ(library.easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
}

} // namespace
