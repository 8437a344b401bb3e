/*
 * Implements the delete dialog. The constructor picks the folder or the file texts, shows the
 * prompt with the display name, and proposes a commit message holding the entry's full path. OK
 * sends that path and the current message to the model's DeleteFolders through CallServer, and
 * closes the dialog only on success.
 */
#include "manager/snapin/delete_item_dlg.h"

#include "manager/accounts/account_checks.h"
#include "platform/base/text_format.h"
#include "platform/ui/qt_text.h"

#include <QLabel>

#include <vector>

namespace {

struct DeleteTexts {
    const char* caption;
    const char* prompt;  ///< %1: the display name
    const char* message; ///< %1: the full path
};

constexpr DeleteTexts kFolderTexts{"Delete Folder", "Are you sure you want to delete folder '%1'?",
                                   "Deleted folder '%1'."};
constexpr DeleteTexts kFileTexts{"Delete File", "Are you sure you want to delete file '%1'?", "Deleted file '%1'."};

// The fixed texts above have one well-formed insert, so expanding them cannot fail.
std::string WithInsert(const char* text, const std::string& insert) {
    const std::vector<platform::InsertArg> inserts{insert};
    // If expansion yields no value, value_or falls back to the raw text with its %1 still in it.
    return platform::ExpandInserts(text, inserts).value_or(text);
}

} // namespace

CDeleteItemDlg::CDeleteItemDlg(CModel& model, std::string displayName, RemotePermissionLocation location,
                               bool directory)
    : CCommitMessageDlg(kResourceId), model_(model), location_(std::move(location)) {
    // directory only selects between the two text sets; the deletion itself is the same for both.
    const DeleteTexts& texts = directory ? kFolderTexts : kFileTexts;
    setWindowTitle(QString::fromUtf8(texts.caption));
    auto* prompt = platform::WithId(kPrompt, new QLabel(platform::ToQString(WithInsert(texts.prompt, displayName)), this));
    // Plain text format makes a display name that contains markup characters show literally.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    Rows()->addWidget(prompt);
    // Nothing can have been typed yet, so this proposal always takes effect.
    SetProposedMessage(WithInsert(texts.message, location_.path));
}

void CDeleteItemDlg::OnOK() {
    // The message is read before the call, so the server receives the text as it stands when OK is
    // pressed.
    const std::string message = Message();
    if (CallServer(this, [&] { model_.DeleteFolders(location_.repository, {location_.path}, message); }))
        EndDialog(platform::IDOK);
}
