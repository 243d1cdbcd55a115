// The main() of each test program whose tests need a Qt application. The widgets live on Qt's
// offscreen platform whatever display there is, and Qt's standard folders are test folders
// in a home of the program's own, so that nothing reaches the user's own (the colour dialog
// writes its custom colours at exit). A program defines QUILLORA_TEST_PICTURES when its tests show
// the toolbar's pictures, and QUILLORA_TEST_APPLICATION when they need the program's own
// application object, which shows the exceptions that escape an event handler.

#include "PrivateFolders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#if defined(QUILLORA_TEST_APPLICATION)
#include "QuilloraApplication.h"
using TestApplication = QuilloraApplication;
#else
using TestApplication = QApplication;
#endif

int main(int argc, char** argv)
{
#if defined(QUILLORA_TEST_PICTURES)
    Q_INIT_RESOURCE(resources);
#endif
    // Also when test discovery runs us, without the tests' environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const testsupport::PrivateFolders folders;
    // Qt's own texts in English whatever the language of the desktop running the tests; the
    // tests of the translations install theirs themselves.
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    QStandardPaths::setTestModeEnabled(true);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
