// The GUI tests' main: one QApplication for all tests, offscreen unless the
// environment names another platform.

#include "ui/search_page.h"

#include <QApplication>

#include <climits>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A busy machine must not turn a quick scan into one that Back asks
    // about: the tests of that question set their own threshold.
    CSearchPage::SetDiscardQuestionAfter(INT_MAX);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
