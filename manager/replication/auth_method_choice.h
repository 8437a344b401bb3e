#pragma once

// The choice of how a slave authenticates to its master, as both master connection dialogs show
// it: "Use &Active Directory authentication" or "Use &certificate-based authentication", the
// latter with "Enable &mutual authentication" and its note (enabled only while it is chosen).
// The certificate choice is refused (string 225) on a server without CertificateReplication.
// The controls are children of the dialog given; AddTo puts them into the dialog's layout.

#include "manager/client/model.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

class CAuthMethodChoice {
public:
    static constexpr int kActiveDirectoryRadio = 1274;
    static constexpr int kCertificateRadio = 1275;
    static constexpr int kMutualCheck = 1285;
    static constexpr int kMutualNote = 1289;

    /// `model` (not owned) outlives the choice; `dialog` owns the controls and reports through
    /// them.
    CAuthMethodChoice(CModel& model, QWidget* dialog);

    QRadioButton* ActiveDirectory() const { return activeDirectory_; }
    QRadioButton* Certificate() const { return certificate_; }
    QCheckBox* Mutual() const { return mutual_; }
    QLabel* Note() const { return note_; }

    /// Appends the two radio buttons, and under them indented the box and its note, to `layout`.
    void AddTo(QVBoxLayout* layout);

    /// Selects the radio button of the options' kind (certificate-based with the mutual flag);
    /// null or unknown options select nothing.
    void Show(const RemoteHalyxAuthOptions* options);
    /// Enables the mutual-authentication box and its note while certificate-based authentication
    /// is chosen.
    void UpdateEnabled();
    /// The options chosen, for OK: Windows options unless certificate-based authentication is
    /// chosen (also when nothing is). Certificate-based authentication needs it enabled on this
    /// server: otherwise the "Cannot use certificate-based authentication" dialog is shown and
    /// null returned. Failures to read this server's settings propagate.
    std::unique_ptr<RemoteHalyxAuthOptions> Choose();

private:
    void OnCertificateClicked();

    CModel& model_;
    QWidget* dialog_;
    QRadioButton* activeDirectory_;
    QRadioButton* certificate_;
    QCheckBox* mutual_;
    QLabel* note_;
};
