// The program's entry: the Qt application object, then the start-up and shut-down sequence.
#include <QApplication>

#include "app/Application.h"
#include "windows/RegisterWindows.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    nb::StartupOptions options;
    options.registerForms = [](TMainForm& main) { nb::RegisterDataWindows(main); };
    nb::Application normbook(options);
    return normbook.Run();
}
