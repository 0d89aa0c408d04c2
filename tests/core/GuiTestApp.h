// Widget tests inside test_core, whose main makes no Qt application. A QApplication (offscreen unless
// QT_QPA_PLATFORM says otherwise) is made once, before the first test of the run, so that the tests
// that only need a QCoreApplication find it too; once a plain QCoreApplication exists no widget can
// be made, and the widget tests skip.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

inline bool EnsureGuiApp()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return qobject_cast<QApplication*>(app) != nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_core";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

class GuiAppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { EnsureGuiApp(); }
};

inline ::testing::Environment* const GuiAppEnvironmentInstance =
    ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment);

#define REQUIRE_GUI_APP()                                                                                    \
    do {                                                                                                     \
        if (!EnsureGuiApp())                                                                                 \
            GTEST_SKIP() << "a QCoreApplication exists already; widget tests need the GUI test main";        \
    } while (0)
