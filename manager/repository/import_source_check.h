#pragma once

#include "manager/client/model.h"
#include "platform/ui/base_property_page.h"

#include <QLineEdit>

#include <cstdint>
#include <optional>
#include <string>

/// The checks of a repository folder to import: `path` must be a drive or network path (error
/// 168) that the server opens as a repository (error 169 with the server's message). Answers the
/// repository type the server reports, or nothing after a refusal, which is shown over `page`
/// with the focus on `edit`.
std::optional<std::uint32_t> CheckRepositorySource(platform::CBasePropertyPageImpl& page, QLineEdit* edit,
                                                   CModel& model, const std::string& path);
