#pragma once

// Pickers of computers to manage or to name: the servers managed from this console (newest
// first) and the hosts of the user's OpenSSH configuration, which is how the console reaches
// another computer. One computer is chosen.

#include "manager/accounts/object_picker_dlg.h"

/// The computers the pickers offer, the recent servers first; a host both recent and configured
/// is listed once.
std::vector<PickedObject> KnownComputers();

class CComputerPickerDlg final : public CObjectPickerDlg {
public:
    CComputerPickerDlg();
    /// After Show answered true: the chosen computer's name.
    const std::vector<std::string>& GetNames() const { return ChosenValues(); }

protected:
    Found Search(const std::string& prefix, std::uint32_t kinds) override;
};

/// A computer by its host name: the configured "HostName" of an OpenSSH host, else its name.
class CWindowsComputerPickerDlg final : public CObjectPickerDlg {
public:
    CWindowsComputerPickerDlg();
    /// After Show answered true: true with the chosen computer's host name; false when nothing
    /// was chosen.
    bool GetHostName(std::string& hostName) const;

protected:
    Found Search(const std::string& prefix, std::uint32_t kinds) override;
};
