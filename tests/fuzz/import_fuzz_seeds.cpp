// Writes valid inputs for the import fuzzer (see import_fuzzer.cpp for the format): a crew's
// layout with every kind of row, the captions in another order, and rows with faults.

#include <fstream>
#include <iostream>
#include <string>

#include "exchange/EquipmentLayout.h"

namespace {

std::string Header(const int (&order)[nb::layout::kColumnCount]) {
    std::string s;
    for (std::size_t i = 0; i < nb::layout::kColumnCount; ++i) {
        if (i > 0) s += '\t';
        s += nb::layout::kColumns[order[i]].caption;
    }
    return s + '\n';
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: import_fuzz_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    const int straight[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const int shuffled[] = {9, 8, 5, 1, 0, 7, 6, 4, 3, 2};
    const std::string rows =
        "1\tНасос центробежный\tК 100-65-200\t\x01"
        "4\t1\tТехническое обслуживание\t12\t1,5\t3\t36\n"
        "1\tНасос центробежный\tК 100-65-200\t\x01"
        "4\t1\tТехническое обслуживание\t12\t1,5\t4\t21.6\n"
        "1\tНасос центробежный\tК 100-65-200\t\x01"
        "4\t2\tТекущий ремонт\t2\t6\n"
        "2\tВентилятор\t\t1\n";
    const std::string faulty =
        "x\tНасос\t\tмного\t1\tПокраска\t12\t1,5\t9\t\x02#DIV/0!\n"
        "1\t\t\t1\t1\tТО\t1\t1\t3\t1\n"
        "1\t\t\t1\t1\tТО\t1\t1\t3\t1\n"
        "3000000000\tКран\t\t10000000000000\t1,5\t\t\t\t3\t\n";
    const std::string seeds[] = {
        Header(straight) + rows,
        "Оборудование бригады\n\n" + Header(straight) + rows + "\f" + Header(straight) + faulty,
        "1\t2\t3\n\x01"
        "7\t\x02#N/A\n",
    };
    int n = 0;
    for (const std::string& s : seeds) {
        std::ofstream(dir + "/import-seed-" + std::to_string(++n), std::ios::binary) << s;
    }
    // The shuffled layout: the same rows with their cells in the header's order.
    std::string moved = Header(shuffled);
    moved +=
        "36\t3\tТехническое обслуживание\tНасос\t1\t1,5\t12\t1\t\x01"
        "4\tК 100\n";
    std::ofstream(dir + "/import-seed-" + std::to_string(++n), std::ios::binary) << moved;
    return 0;
}
