// normbook-store: first store, demo plant and JSON dump of the program's store file.

#include <iostream>
#include <string>
#include <vector>

#include "tools/StoreTool.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return nb::storetool::Run(args, std::cout, std::cerr);
}
