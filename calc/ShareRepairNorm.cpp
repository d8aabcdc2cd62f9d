#include "calc/ShareRepairNorm.h"

#include <vector>

namespace nb {

void ShareRepairNorm(TDM& dm) {
    Table& repair = dm.cliDevRep;
    Table& norms = dm.cliRepCath;
    // Without a current repair there is nothing to share.
    if (!repair.Active() || repair.CurrentPos() < 0) return;
    // The grade rows are taken first and then rewritten one by one: a post writes the row's
    // grade name afresh, which is part of the order, so a row whose grade was renamed moves
    // among the others and a walk with Next would skip some rows and meet others twice.
    std::vector<Bookmark> rows;
    for (norms.First(); !norms.Eof(); norms.Next()) rows.push_back(norms.GetBookmark());
    const int n = static_cast<int>(rows.size());
    Field value = norms.FieldByName("Value");
    Field volume = repair.FieldByName("RCount");
    for (const Bookmark& row : rows) {
        norms.GotoBookmark(row);
        norms.Edit();
        value.SetAsFloat(volume.AsFloat() / n);
        norms.Post();
    }
}

}   // namespace nb
