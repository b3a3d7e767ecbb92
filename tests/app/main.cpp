// Widgets need an application object; tests run without a display.
#include <QApplication>

#include <gtest/gtest.h>

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&Argc, Argv);
    QApplication App(Argc, Argv);
    return RUN_ALL_TESTS();
}
