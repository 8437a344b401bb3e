#pragma once

// Puts the server property sheet behind the root's Properties command and start-page links; the
// sheet restarts services through the console's service-state window.

/// Sets the root's server-properties window. Safe to call again.
void InstallServerParts();
