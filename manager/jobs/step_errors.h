#pragma once

// Server calls made by a wizard step. The platform's guards cannot present the console's
// exceptions, so a step runs its calls through this and stays where it is on a failure.

#include <QWidget>

#include <functional>

/// Runs `action`; a console Exception it raises is shown over `step` (ShowError) and answers
/// false. Other failures pass through to the caller's guard.
bool RunShowingError(QWidget* step, const std::function<void()>& action);
