/*
 * Keeps the ACME directory list, which merges a fixed table of built-in entries with the rows of
 * the acme_directories table, and keeps the default's name as a database info value. List builds
 * the merged list and marks one entry as the default. Find and Remove both go through List, so
 * built-in and added entries are looked up the same way, with case ignored. Add checks the name,
 * URL and description before it touches the database, then checks for a clashing name and inserts
 * inside one transaction. Remove refuses built-in entries, and when it deletes the default it
 * makes the first built-in entry the default again.
 */
#include "provider/acme/acme_directories.h"

#include "platform/base/hresult.h"
#include "provider/core/database.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <cctype>

namespace provider {

namespace {

// Info key under which the default directory's name is stored; when it is absent, DefaultName
// falls back to the first built-in entry.
constexpr char kDefaultInfo[] = "acme_default_directory";
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxUrl = 2048;
constexpr std::size_t kMaxDescription = 256;

struct BuiltIn {
    const char* name;
    const char* url;
    const char* description;
};

// The order matters: List puts these entries first in this order, and index 0 is the fallback
// default in DefaultName and Remove.
constexpr BuiltIn kBuiltIns[] = {
    {"Let's Encrypt", "https://acme-v02.api.letsencrypt.org/directory", "Public certification authority"},
    {"Let's Encrypt (staging)", "https://acme-staging-v02.api.letsencrypt.org/directory",
     "Test directory of the public authority; its certificates are not trusted"},
};

// Compares byte by byte with std::tolower applied to each byte, so case folding covers single
// bytes only; strings of different length never match.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Flags bytes below 0x20 and DEL; bytes of 0x80 and above, such as UTF-8 sequences, pass.
bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool IsUsableUrl(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() > kMaxUrl || url.size() <= kScheme.size() || url.substr(0, kScheme.size()) != kScheme) return false;
    const bool printable = std::all_of(url.begin(), url.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '\\' && c != '<' && c != '>';
    });
    return printable && !AcmeDirectoryServer(std::string(url)).empty();
}

// The stored name may match no current entry; List then marks the first entry as the default.
std::string DefaultName(Database& db) { return db.Info(kDefaultInfo).value_or(kBuiltIns[0].name); }

} // namespace

std::string AcmeDirectoryServer(const std::string& url) {
    constexpr std::string_view kScheme = "https://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return {};
    std::string rest = url.substr(kScheme.size());
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

// Built-in entries come first with builtIn set, then the added rows sorted without regard to case.
// The list always holds the built-in entries, so front() always exists and exactly one entry ends
// up marked as the default.
std::vector<AcmeDirectory> AcmeDirectoryStore::List() const {
    const std::string defaultName = DefaultName(db_);
    std::vector<AcmeDirectory> directories;
    for (const auto& entry : kBuiltIns) {
        directories.push_back({entry.name, entry.url, entry.description, false, true});
    }
    for (const auto& row : db_.Query("SELECT name, url, description FROM acme_directories ORDER BY name COLLATE NOCASE")) {
        directories.push_back(
            {std::get<std::string>(row[0]), std::get<std::string>(row[1]), std::get<std::string>(row[2]), false, false});
    }
    auto isDefault = [&](const AcmeDirectory& d) { return EqualsIgnoreCase(d.name, defaultName); };
    auto found = std::find_if(directories.begin(), directories.end(), isDefault);
    (found != directories.end() ? *found : directories.front()).isDefault = true;
    return directories;
}

AcmeDirectory AcmeDirectoryStore::Find(const std::string& name) const {
    // Returns the first entry in List order whose name matches without regard to case.
    for (auto& directory : List()) {
        if (EqualsIgnoreCase(directory.name, name)) return directory;
    }
    throw ProviderError::NotFound("The ACME directory '" + name + "' is not known to the server.");
}

void AcmeDirectoryStore::Add(const std::string& name, const std::string& url, const std::string& description,
                             bool makeDefault) {
    // All three checks run before the transaction, so invalid input never opens one.
    if (name.empty() || name.size() > kMaxName || HasControlCharacter(name)) {
        throw ProviderError::InvalidParameter("Name", "A directory name has 1 to 64 characters and no control characters.");
    }
    if (!IsUsableUrl(url)) {
        throw ProviderError::InvalidParameter("URL", "The directory URL must be an https:// URL without blanks.");
    }
    if (description.size() > kMaxDescription || HasControlCharacter(description)) {
        throw ProviderError::InvalidParameter("Description",
                                              "A description has at most 256 characters and no control characters.");
    }
    db_.Transaction([&] {
        // The clash check runs inside the transaction, against built-in and added names alike,
        // ignoring case; the exception leaves before the insert.
        for (const auto& existing : List()) {
            if (EqualsIgnoreCase(existing.name, name)) {
                throw ProviderError::InvalidParameter("Name", "An ACME directory named '" + name + "' exists already.");
            }
        }
        db_.Execute("INSERT INTO acme_directories (name, url, description) VALUES (?, ?, ?)", {name, url, description});
        // The name is stored as the caller spelled it; List matches it without regard to case.
        if (makeDefault) db_.SetInfo(kDefaultInfo, name);
    });
}

void AcmeDirectoryStore::Remove(const std::string& name) {
    db_.Transaction([&] {
        // Find throws NotFound for an unknown name, and the delete then uses the stored spelling
        // from Find rather than the caller's.
        const AcmeDirectory directory = Find(name);
        if (directory.builtIn) {
            throw ProviderError(WBEM_E_INVALID_OPERATION, "The ACME directory '" + directory.name + "' is built in.");
        }
        db_.Execute("DELETE FROM acme_directories WHERE name = ?", {directory.name});
        // When the removed entry was the default, the stored default goes back to the first
        // built-in entry's name.
        if (directory.isDefault) db_.SetInfo(kDefaultInfo, kBuiltIns[0].name);
    });
}

} // namespace provider
