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
    // Qt merges the moves of the mouse, a finger or a stylus that queue up while the program is
    // busy into the last one; every move the window system reports must become a segment.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    QuilloraApplication app(argc, argv);
    Toolbar toolbar;
    toolbar.show();
    QuilloraApplication::exec();
    return 0;
}
