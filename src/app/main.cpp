#include "app/application.h"
#include "app/single_instance.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // The instance lock comes first, before the application object, so that a second start knows
    // at once that it is one.
    const CSingleInstanceMutex g_singleInstanceMutex;
    QApplication application(argc, argv);
    theApp.InitInstance(g_singleInstanceMutex);
    return theApp.ExitInstance();
}
