#pragma once

// Puts the users and groups into the server root: the Users and Groups nodes as its children and
// the Create New User and Create New Group dialogs behind its links.

/// Sets the root's makers and windows for users and groups. Safe to call again.
void InstallAccountsParts();
