#pragma once

// Puts the users and groups into the server root: the Users and Groups nodes as its children,
// the Create New User and Create New Group dialogs behind its links, and Select Computer behind
// "Connect to another computer".

/// Sets the root's makers and windows for users and groups. Safe to call again.
void InstallAccountsParts();
