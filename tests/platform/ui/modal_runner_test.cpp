/*
 * Checks that ModalRunner hands each modal run of a window or menu to the innermost live
 * ModalInterceptor, and otherwise lets the window run its own loop. Interceptors answer queued
 * scripts in order and record each run in seen(). A run with nothing queued is counted in
 * unexpected() and gives IDCANCEL for a window.
 */
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"
#include "ui_fixture.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace platform;

TEST(ModalRunner, InterceptorAnswersInOrderAndCountsTheUnexpected) {
    ModalInterceptor modal;
    int nestedResult = -1;
    modal.Then([&](QWidget& window) {
        EXPECT_EQ(window.windowTitle(), "outer");
        QDialog inner;
        inner.setWindowTitle("inner");
        // This nested run takes the next queued answer, 3, while the first script is still
        // running.
        nestedResult = ModalRunner::Run(inner); // a window opened while answering the first
        return 7;
    });
    modal.ThenAnswer(3);
    QDialog outer;
    outer.setWindowTitle("outer");
    EXPECT_EQ(ModalRunner::Run(outer), 7);
    EXPECT_EQ(outer.result(), 7);
    EXPECT_EQ(nestedResult, 3);

    QDialog stray;
    stray.setWindowTitle("stray");
    // The queue is used up, so this run counts as unexpected.
    EXPECT_EQ(ModalRunner::Run(stray), IDCANCEL);
    EXPECT_EQ(modal.unexpected(), 1u);
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"outer", "inner", "stray"}));
}

TEST(ModalRunner, OwnerAdoptsAParentlessWindowAndInterceptorsNest) {
    QWidget owner;
    QDialog dialog;
    {
        ModalInterceptor outer;
        outer.ThenAnswer(1);
        {
            ModalInterceptor inner;
            // While `inner` lives it shadows `outer`; ThenPress(5) clicks the control with id 5,
            // whose slot ends the dialog with 42.
            inner.ThenPress(5);
            auto* button = WithId(5, new QPushButton("x", &dialog));
            QObject::connect(button, &QPushButton::clicked, &dialog, [&] { dialog.done(42); });
            EXPECT_EQ(ModalRunner::Run(dialog, &owner), 42);
            // A dialog without a parent is reparented to the owner but stays a top-level window.
            EXPECT_EQ(dialog.parentWidget(), &owner);
            EXPECT_TRUE(dialog.isWindow());
        }
        QDialog second;
        EXPECT_EQ(ModalRunner::Run(second), 1); // the outer interceptor is back
        EXPECT_EQ(outer.unexpected(), 0u);
    }
}

TEST(ModalRunner, WithoutInterceptorTheWindowRunsItsOwnLoop) {
    QDialog dialog;
    // The zero-delay timer fires inside the dialog's own event loop, after it is shown.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        dialog.done(5);
    });
    EXPECT_EQ(ModalRunner::Run(dialog), 5);
}

TEST(ModalRunner, MenusAnswerTheChosenCommandId) {
    ModalInterceptor modal;
    modal.ThenAnswer(32810);
    QMenu menu;
    WithId(32810, menu.addAction("&Copy URL"));
    EXPECT_EQ(ModalRunner::RunMenu(menu, QPoint(0, 0)), 32810);
    // With nothing queued, an unanswered menu gives 0 rather than IDCANCEL.
    EXPECT_EQ(ModalRunner::RunMenu(menu, QPoint(0, 0)), 0);
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"&Copy URL", "&Copy URL"}));
}
