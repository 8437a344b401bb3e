/*
 * Proposes a repository name from an import path and checks a typed name before the wizard moves
 * on. The check tests validity first and asks `exists` only about a valid name.
 */
#include "manager/repository/repository_name_rules.h"

#include "manager/client/validators.h"
#include "manager/repository/repository_wizard_parts.h"

namespace {
constexpr std::uint32_t kInvalidRepositoryName = 115;
constexpr std::uint32_t kRepositoryExists = 122;
} // namespace

std::string ProposeRepositoryName(std::string_view sourcePath, bool dumpFile) {
    std::string_view last;
    std::size_t start = 0;
    // `<=` lets the loop visit the piece after the last separator; `min` turns a missing separator
    // into the end. For "C:\repos\proj\", the pieces are "C:", "repos" and "proj", and the
    // trailing empty piece is skipped, so the result is "proj".
    while (start <= sourcePath.size()) {
        const std::size_t end = std::min(sourcePath.find_first_of("\\/", start), sourcePath.size());
        if (end > start) last = sourcePath.substr(start, end - start);
        start = end + 1;
    }
    if (dumpFile) {
        // Only the last "." counts: "proj.v2.dump" gives "proj.v2"; a name without "." is kept as
        // it is.
        if (const std::size_t period = last.rfind('.'); period != std::string_view::npos) last = last.substr(0, period);
    }
    return std::string(last);
}

bool CheckNewRepositoryName(platform::CBasePropertyPageImpl& page, QLineEdit* edit, const std::string& name,
                            const std::function<bool(const std::string&)>& exists) {
    // An empty name is refused with the same error as an invalid one.
    if (name.empty() || !IsRepositoryName(name)) {
        repository_wizard::RefuseInput(page, edit, kInvalidRepositoryName);
        return false;
    }
    // Only reached for a valid name; if `exists` throws, the exception leaves this function.
    if (exists(name)) {
        repository_wizard::RefuseInput(page, edit, kRepositoryExists, {name});
        return false;
    }
    return true;
}
