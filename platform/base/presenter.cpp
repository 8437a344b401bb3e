/*
 * Routes message boxes and task dialogs to the presenter installed with SetPresenter. When none is
 * installed, a built-in one prints to standard error and answers with the first button.
 * RecordingPresenter installs itself on construction and stores each request as an Entry under its
 * mutex. It answers from a queue filled by Answer, falling back to the same first-button rule.
 */
#include "platform/base/presenter.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

int FirstButtonOf(std::uint32_t flags) {
    // Only the button-set bits count: MB_YESNO | MB_ICONQUESTION (0x24) masks to 0x4 and answers
    // IDYES, while MB_OK and MB_OKCANCEL fall through to IDOK.
    switch (flags & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

int FirstButtonOf(const TaskDialogSpec& taskDialog) {
    // Custom buttons win over the common-button flags; among the flags, Yes is checked before
    // Retry.
    if (!taskDialog.buttons.empty()) return taskDialog.buttons.front().id;
    if (taskDialog.commonButtons & TDCBF_YES_BUTTON) return IDYES;
    if (taskDialog.commonButtons & TDCBF_RETRY_BUTTON) return IDRETRY;
    return IDOK;
}

class StderrPresenter final : public Presenter {
public:
    int MessageBox(WindowHandle, const std::string& text, const std::string& caption, std::uint32_t flags) override {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return FirstButtonOf(flags);
    }
    TaskDialogResult TaskDialog(WindowHandle, const TaskDialogSpec& taskDialog, const HyperlinkHandler&) override {
        std::fprintf(stderr, "[%s] %s%s%s\n", taskDialog.windowTitle.c_str(), taskDialog.mainInstruction.c_str(),
                     taskDialog.mainInstruction.empty() ? "" : "\n", taskDialog.content.c_str());
        return {FirstButtonOf(taskDialog), false};
    }
};

StderrPresenter fallbackPresenter;
// Holds a presenter the caller owns; null makes CurrentPresenter use fallbackPresenter.
std::atomic<Presenter*> installed{nullptr};

} // namespace

void SetPresenter(Presenter* presenter) { installed.store(presenter); }

Presenter& CurrentPresenter() {
    Presenter* presenter = installed.load();
    return presenter ? *presenter : fallbackPresenter;
}

// Remembers the presenter installed before it so the destructor can put it back. Nested recorders
// must be destroyed in reverse order of creation for each to restore the right one.
RecordingPresenter::RecordingPresenter() : previous_(installed.load()) { SetPresenter(this); }

RecordingPresenter::~RecordingPresenter() { SetPresenter(previous_); }

void RecordingPresenter::Answer(int button) {
    std::lock_guard lock(mutex_);
    answers_.push_back(button);
}

std::vector<RecordingPresenter::Entry> RecordingPresenter::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

RecordingPresenter::Entry RecordingPresenter::last() const {
    std::lock_guard lock(mutex_);
    return entries_.empty() ? Entry{} : entries_.back();
}

std::size_t RecordingPresenter::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void RecordingPresenter::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    answers_.clear();
}

// Called only with mutex_ already held by MessageBox or TaskDialog; each scripted answer is used
// once, oldest first.
int RecordingPresenter::NextAnswer(int fallback) {
    if (answers_.empty()) return fallback;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

int RecordingPresenter::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                   std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.kind = Entry::Kind::MessageBox;
    entry.owner = owner;
    entry.text = text;
    entry.caption = caption;
    entry.flags = flags;
    entries_.push_back(std::move(entry));
    return NextAnswer(FirstButtonOf(flags));
}

TaskDialogResult RecordingPresenter::TaskDialog(WindowHandle owner, const TaskDialogSpec& taskDialog,
                                                const HyperlinkHandler& onHyperlink) {
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.kind = Entry::Kind::TaskDialog;
    entry.owner = owner;
    entry.taskDialog = taskDialog;
    entry.onHyperlink = onHyperlink;
    entries_.push_back(std::move(entry));
    // The verification box is never reported as checked.
    return {NextAnswer(FirstButtonOf(taskDialog)), false};
}

} // namespace platform
