#pragma once

#include <QPixmap>

/// The header picture of the repository wizards (49 x 49): a repository, with an arrow into it
/// for the import wizard.
QPixmap RepositoryWizardPicture(bool import);
