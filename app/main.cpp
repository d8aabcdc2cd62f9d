// The program's entry: the Qt application object, then the start-up and shut-down sequence.
#include <QApplication>

#include "app/Application.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    nb::Application normbook;
    return normbook.Run();
}
