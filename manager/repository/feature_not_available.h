#pragma once

#include <QWidget>

/// Tells the user that the window a button would open is not part of this console yet (the
/// information message the server root shows for such windows).
void ShowFeatureNotAvailable(QWidget* owner);
