/*
 * Validates a repository folder for import, first by the form of its path and then by having the
 * server open it.
 */
#include "manager/repository/import_source_check.h"

#include "manager/client/exception.h"
#include "manager/client/validators.h"
#include "manager/repository/repository_wizard_parts.h"

namespace {
constexpr std::uint32_t kNotAnAbsolutePath = 168;
constexpr std::uint32_t kCannotOpenSource = 169;
} // namespace

std::optional<std::uint32_t> CheckRepositorySource(platform::CBasePropertyPageImpl& page, QLineEdit* edit,
                                                   CModel& model, const std::string& path) {
    // The local test runs first, so a path of the wrong form never reaches the server.
    if (!IsAbsolutePath(path)) {
        repository_wizard::RefuseInput(page, edit, kNotAnAbsolutePath);
        return std::nullopt;
    }
    // Opening the folder on the server both checks it and yields its type. Any Exception becomes
    // the refusal, with the server's message as its argument.
    try {
        return model.GetImportSourceType(path);
    } catch (const Exception& failure) {
        repository_wizard::RefuseInput(page, edit, kCannotOpenSource, {failure.GetMessage()});
        return std::nullopt;
    }
}
