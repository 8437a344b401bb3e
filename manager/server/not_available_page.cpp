/*
 * Shows a fixed, word-wrapped notice at the top of a tree page window; since Apply always returns
 * 0, the page has nothing to save.
 */
#include "manager/server/not_available_page.h"

#include "manager/server/tree_page_window.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* CNotAvailablePage::Create(QWidget* parent) {
    auto* window = new CTreePageWindow(parent, 0);
    auto* layout = new QVBoxLayout(window);
    auto* text = new QLabel(QString::fromUtf8(kText), window);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return window;
}
