#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Every test binary runs with a QApplication, headless unless told otherwise.
// Listing the tests (which the build does, to register them with ctest) needs
// none, and so makes Qt set up nothing, such as a runtime folder in /tmp.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
