/*
 * Prepares the process, then shows the toolbar and runs the event loop.
 */
#include "QuilloraApplication.h"
#include "RuntimeFolder.h"
#include "SessionBusCheck.h"
#include "Toolbar.h"
#include "WaylandSession.h"

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(resources);
    RuntimeFolder::provideIfMissing();
    SessionBusCheck::dropSilentBus();
    WaylandSession::preferXwayland();
    QuilloraApplication app(argc, argv);
    // Declared after the application, so it is destroyed before it, as widgets must be.
    Toolbar toolbar;
    toolbar.show();
    QuilloraApplication::exec();
    return 0;
}
