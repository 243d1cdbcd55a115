#include "QuilloraApplication.h"
#include "TfrmMain.h"

int main(int argc, char** argv)
{
    QuilloraApplication app(argc, argv);
    TfrmMain toolbar;
    frmMain = &toolbar;
    toolbar.show();
    QuilloraApplication::exec();
    return 0;
}
