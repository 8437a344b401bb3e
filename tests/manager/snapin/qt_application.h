#pragma once

// The QApplication that the snap-in's windows need, created once for the test program.

#include <QApplication>

inline void EnsureApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "manager_snapin_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
