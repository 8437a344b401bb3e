#pragma once

// The desktop's standard icons: application, error, question, warning, information.

#include "platform/base/presenter.h"

#include <QIcon>

namespace platform {

enum class SystemIcon { None, Application, Error, Question, Warning, Information, Shield };

/// The style's icon for `kind`; a null icon for None or when the style has none.
QIcon LoadSystemIcon(SystemIcon kind);

/// The icon of a presenter's dialog icon.
SystemIcon SystemIconOf(DialogIcon icon);

} // namespace platform
