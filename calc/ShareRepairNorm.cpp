#include "calc/ShareRepairNorm.h"

namespace nb {

void ShareRepairNorm(TDM& dm) {
    Table& repair = dm.cliDevRep;
    Table& norms = dm.cliRepCath;
    // Without a current repair there is nothing to share.
    if (!repair.Active() || repair.CurrentPos() < 0) return;
    norms.First();
    const int n = norms.RecordCount();
    Field value = norms.FieldByName("Value");
    Field volume = repair.FieldByName("RCount");
    for (int i = 0; i < n; ++i) {
        norms.Edit();
        value.SetAsFloat(volume.AsFloat() / n);
        norms.Post();   // the order does not depend on Value: every row is visited once
        norms.Next();
    }
}

} // namespace nb
