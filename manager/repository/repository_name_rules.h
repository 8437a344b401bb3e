#pragma once

// The name of a repository a wizard is about to create: the proposal made from an import source
// and the checks made before the wizard goes on.

#include "platform/ui/base_property_page.h"

#include <QLineEdit>

#include <functional>
#include <string>
#include <string_view>

/// The name proposed for a repository imported from `sourcePath`: its last component ("\" and
/// "/" separate, empty pieces are skipped), for a dump file cut before its last "."; empty when
/// there is nothing to propose.
std::string ProposeRepositoryName(std::string_view sourcePath, bool dumpFile);

/// True when `name` is a valid repository name (error 115 otherwise) that `exists` does not know
/// (error 122 otherwise). A refusal is shown over `page` and moves the focus to `edit`. A failure
/// of `exists` propagates.
bool CheckNewRepositoryName(platform::CBasePropertyPageImpl& page, QLineEdit* edit, const std::string& name,
                            const std::function<bool(const std::string&)>& exists);
