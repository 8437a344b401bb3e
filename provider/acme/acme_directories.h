#pragma once

// The ACME directories the server may obtain its certificate from: two built-in entries (a public
// authority and its staging directory) and the ones the administrator adds, kept in the
// provider's database. Exactly one entry is the default the console selects first.

#include <string>
#include <vector>

namespace provider {

class Database;

struct AcmeDirectory {
    std::string name;
    std::string url;
    std::string description;
    bool isDefault = false;
    bool builtIn = false;
};

/// The host of an https:// URL ("" when it has none).
std::string AcmeDirectoryServer(const std::string& url);

class AcmeDirectoryStore {
public:
    explicit AcmeDirectoryStore(Database& database) : db_(database) {}

    /// Built-in entries first, then the added ones by name.
    std::vector<AcmeDirectory> List() const;
    /// Throws ProviderError::NotFound for an unknown name (names compare without regard to case).
    AcmeDirectory Find(const std::string& name) const;
    /// Throws ProviderError(WBEM_E_INVALID_PARAMETER) for a name that is empty, over 64 characters,
    /// holds control characters or is in use, and for a URL that is not an https:// URL of at most
    /// 2048 printable characters without blanks; a description over 256 characters or with
    /// control characters likewise.
    void Add(const std::string& name, const std::string& url, const std::string& description, bool makeDefault);
    /// Throws ProviderError::NotFound for an unknown name and WBEM_E_INVALID_OPERATION for a
    /// built-in entry. Removing the default makes the first built-in entry the default again.
    void Remove(const std::string& name);

private:
    Database& db_;
};

} // namespace provider
