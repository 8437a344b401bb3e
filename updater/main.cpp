/*
 * Starts the Qt application, shows the update window and runs the event loop until it ends.
 */
#include "updater/UMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    PrepareClientLocale();
    QApplication application(argc, argv);
    TFKorinLiveUpdate FKorinLiveUpdate;
    FKorinLiveUpdate.show();
    return application.exec();
}
