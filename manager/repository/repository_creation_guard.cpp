#include "manager/repository/repository_creation_guard.h"

void RepositoryCreationGuard::Run(CModel& model, const std::string& name, const std::function<void()>& create) {
    if (created_ == name) return;
    try {
        create();
    } catch (const Exception&) {
        try {
            if (model.RepositoryExists(name)) created_ = name;
        } catch (const Exception&) {
            // The creation's own failure is the one to report.
        }
        throw;
    }
    created_ = name;
}
