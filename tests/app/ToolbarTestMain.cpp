/*
 * Runs the linked tests under one offscreen application.
 */
#include "QuilloraApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(resources);
    // Must precede the application, whose constructor reads it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QuilloraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
