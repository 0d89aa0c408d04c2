#include "TestSupport.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::IsolateEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Pixel checks read grabbed widgets at widget coordinates: one device pixel per widget pixel,
    // whatever scaling the machine's environment asks for.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    unsetenv("QT_SCALE_FACTOR");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
