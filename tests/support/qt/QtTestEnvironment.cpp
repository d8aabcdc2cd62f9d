// One QApplication for a whole GUI test program, on the offscreen platform. The test runner's
// own main() runs the tests; this environment makes the application before the first test.
#include <gtest/gtest.h>

#include <QApplication>

#include "data/table/Table.h"

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        nb::SetDecimalSeparator(',');   // as the program runs
        static int argc = 1;
        static char name[] = "normbook_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}   // namespace
