// normbook-store: first store, demo plant and JSON dump of the program's store file.

#include <iostream>
#include <string>
#include <vector>

#include "tools/StoreTool.h"
#ifdef NB_WITH_REPORTS
#include "reports/qt/BatchReport.h"
#endif

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef NB_WITH_REPORTS
    // Batch printing goes through the report engine and its painter (Qt's Gui module).
    if (!args.empty() && args[0] == "report")
        return nb::report::RunReportCommand(std::vector<std::string>(args.begin() + 1, args.end()), std::cout,
                                            std::cerr);
#endif
    return nb::storetool::Run(args, std::cout, std::cerr);
}
