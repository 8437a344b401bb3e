/*
 * Splits a PEM bundle into one owner-only file per certificate, numbered from 0 in bundle order,
 * and joins the resulting paths with ';' for the ssl-authority-files setting. Numbered files left
 * from an earlier, longer split are deleted, so the folder holds exactly the current set when
 * numbering has no gaps.
 */
#include "provider/service_daemon/authority_files.h"

#include "provider/certs/secure_files.h"

#include <string_view>

namespace provider::service {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

fs::path NumberedFile(const fs::path& folder, std::size_t index) {
    return folder / ("authority-" + std::to_string(index) + ".pem");
}

} // namespace

std::vector<fs::path> SplitCertificateBundle(const fs::path& bundle, const fs::path& folder) {
    const std::string text = certs::ReadFileIfExists(bundle).value_or("");
    certs::EnsurePrivateFolder(folder);
    std::vector<fs::path> files;
    // Text before a BEGIN marker is skipped. A BEGIN with no END after it ends the loop, and that
    // trailing fragment is dropped.
    for (std::size_t begin = text.find(kBegin); begin != std::string::npos; begin = text.find(kBegin, begin)) {
        const std::size_t end = text.find(kEnd, begin);
        if (end == std::string::npos) break;
        const fs::path file = NumberedFile(folder, files.size());
        certs::WriteFileAtomically(file, text.substr(begin, end + kEnd.size() - begin) + "\n", 0600);
        files.push_back(file);
        begin = end + kEnd.size();
    }
    // Deletion stops at the first number that has no file. For example, after an earlier split
    // into 3 files, a new split into 1 file deletes authority-1 and authority-2, then stops at
    // authority-3.
    for (std::size_t index = files.size();; ++index) {
        std::error_code error;
        if (!fs::remove(NumberedFile(folder, index), error)) break;
    }
    return files;
}

std::string AuthorityFilesValue(const std::vector<fs::path>& files) {
    std::string value;
    for (const fs::path& file : files) value += (value.empty() ? "" : ";") + file.string();
    return value;
}

} // namespace provider::service
