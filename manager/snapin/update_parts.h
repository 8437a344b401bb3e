#pragma once

// Puts the software update window into the server root: the start page's update link opens it.

/// Sets the root's software update window. Safe to call again.
void InstallUpdateParts();
