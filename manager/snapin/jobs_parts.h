#pragma once

// Puts the background jobs into the server root: the Jobs node as its child.

/// Sets the root's maker of the Jobs node. Safe to call again.
void InstallJobsParts();
