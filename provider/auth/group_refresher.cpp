#include "provider/auth/group_refresher.h"

#include "provider/auth/account_store.h"

#include <fstream>
#include <sstream>

namespace provider::auth {

namespace {

std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool RefreshUnixGroups(Database& db, const std::filesystem::path& conf) {
    AccountStore store(db, conf);
    if (ReadWhole(store.AuthzFile()) == store.AuthzFileText()) return false;
    // Update writes the files from the database inside its transaction, so a concurrent change
    // by the provider cannot be overwritten with an older state.
    store.Update([] {});
    return true;
}

} // namespace provider::auth
