#pragma once

// The base of the wizard pages that choose a new repository's initial access rules: nobody or
// only the global rules (first radio), a preset that grants Read / Write (second radio: all
// Subversion users, or the console user's own account under system-account authentication), or
// a custom list edited in "Customize Permissions" (third radio). The derived pages give the ids,
// the texts and where Next and Back go.

#include "manager/client/model.h"
#include "platform/ui/base_property_page.h"

#include <QRadioButton>

#include <string>
#include <vector>

class CAdjustPermissionsPage : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kFirstRadio = 1155;
    static constexpr int kCurrentUserRadio = 1156;
    static constexpr int kEveryoneRadio = 1157;
    static constexpr int kCustomRadio = 1161;
    static constexpr int kCustomButton = 1162;

    /// The rules of the checked radio: none for the first one (or when none is checked), the
    /// preset for the second, the custom list for the third.
    std::vector<RemoteAccessRule> GetInitialPermissions() const;
    const std::vector<RemoteAccessRule>& CustomRules() const { return custom_; }

protected:
    /// `model` (not owned) outlives the page. `windowsAuthentication` chooses the preset and the
    /// first radio's text (164 with it, 165 without). `note` may be empty.
    CAdjustPermissionsPage(int id, const QString& headerSubtitle, CModel& model, bool windowsAuthentication,
                           const QString& explanation, const QString& note);

    /// The name of the repository the rules are for (the Security page shows it).
    virtual std::string RepositoryName() const = 0;

    void OnInitDialog() override;
    void UpdateButtonStatus() override;

private:
    void OnCustom();

    CModel& model_;
    bool windowsAuthentication_;
    QRadioButton* first_;
    QRadioButton* preset_;
    QRadioButton* customRadio_;
    std::vector<RemoteAccessRule> custom_;
};
