#pragma once

// The command prompt and server shell commands (32791, 32816) that every node of the tree offers
// on its toolbar: a terminal with a shell set up for the server's tools.

#include "manager/client/model.h"

#include <cstdint>
#include <string>

/// The command prompt runs with the console's environment in `repositoriesRoot` (a drive path of
/// the local server; the home folder for a remote server or when it is empty); the server shell
/// (`commandPrompt` false) with a fresh environment of the user in the home folder. Both find
/// the server's tools first on PATH. Throws Win32Exception when no terminal can be started.
void StartServerShell(CModel& model, const std::string& repositoriesRoot, bool commandPrompt);

/// For nodes without a settings snapshot: runs command 32791 or 32816 (reading the repositories
/// root from the server for the command prompt) and answers true; false for any other command.
bool RunServerShellCommand(CModel& model, std::int32_t commandId);
