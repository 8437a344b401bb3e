#pragma once

// Puts the repositories into the server root: the Repositories node as its child, and the
// create and import wizards behind its links and commands.

/// Sets the root's makers and windows for repositories. Safe to call again.
void InstallRepositoriesParts();
