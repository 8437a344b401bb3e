#pragma once

// What a page of a tree-style property sheet offers the sheet: its window, made on first
// selection; a call when it is shown; whether it holds unapplied changes; and the apply.

#include <functional>
#include <utility>

class QWidget;

class CTreePropertyPage {
public:
    /// Apply's answer when the page refused its input or the server refused the change.
    static constexpr int kApplyFailed = 2;

    virtual ~CTreePropertyPage() = default;

    /// The page window as a child of `parent`. Called once, when the page is first selected.
    virtual QWidget* Create(QWidget* parent) = 0;
    /// The page was selected.
    virtual void OnActivate() {}
    virtual bool IsModified() const { return modified_; }
    /// 0 on success, kApplyFailed on failure. A page that is not modified answers 0 and does
    /// nothing; a successful apply clears the modified flag.
    virtual int Apply() = 0;

    /// Called by the sheet: `listener` hears every change of the modified flag.
    void SetModificationListener(std::function<void()> listener) { listener_ = std::move(listener); }

protected:
    /// Sets the modified flag; the sheet is told when it changes.
    void SetModified(bool modified) {
        if (modified_ == modified) return;
        modified_ = modified;
        if (listener_) listener_();
    }

private:
    bool modified_ = false;
    std::function<void()> listener_;
};
