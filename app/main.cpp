#include "QuilloraApplication.h"
#include "TfrmMain.h"
#include "WaylandSession.h"

int main(int argc, char** argv)
{
    WaylandSession::preferXwayland();
    QuilloraApplication app(argc, argv);
    TfrmMain toolbar;
    frmMain = &toolbar;
    toolbar.show();
    QuilloraApplication::exec();
    return 0;
}
