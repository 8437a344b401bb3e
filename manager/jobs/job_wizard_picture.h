#pragma once

#include <QPixmap>

/// The header picture of the job wizards (49 x 49): the repositories picture with a clock.
QPixmap JobWizardPicture();
