// Every test binary runs its tests on one QCoreApplication, as the engine runs on the UI thread.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The plain POSIX event dispatcher, as the program uses: its socket notifiers
    // switch on and off without allocating, and nested loops still deliver them.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
