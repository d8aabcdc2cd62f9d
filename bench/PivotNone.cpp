// Built without Qt: the pivot's comparison with Qt's proxy model is left out.
#include <iostream>

#include "bench/Bench.h"

namespace bench {
void RunPivotBench(const std::string&, const std::string&, bool) { std::cout << "vs-qt skipped: built without Qt\n"; }
}   // namespace bench
