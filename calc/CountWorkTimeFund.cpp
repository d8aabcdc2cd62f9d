#include "calc/CountWorkTimeFund.h"
#include "calc/Messages.h"

#include <string>

namespace nb {

namespace {

// A value is missing when it is empty or not above zero.
bool Missing(const Field& f) { return f.IsNull() || f.AsFloat() <= 0; }

void EditRow(Table& t) {
    if (!t.IsEditing()) t.Edit();
}

void PostRow(Table& t) {
    if (t.IsEditing()) t.Post();
}

}   // namespace

bool CountWorkTimeFund(TDM& dm) {
    Table& t = dm.cliCrewList;
    std::string note;
    // Stops the calculation with the missing value's line in the note.
    auto stop = [&note](const char* line) {
        note += '\r';
        note += line;
        throw Abort();
    };
    try {
        Field leave = t.FieldByName("LostDayUsed");        // L, days
        Field nominal = t.FieldByName("DayFundNom");       // N, days
        Field misc = t.FieldByName("LostDayMiscPC");       // M, percent
        Field dayLength = t.FieldByName("WorkDayLenth");   // W, hours
        Field usedPC = t.FieldByName("LostDayUsedPC");
        Field sumPC = t.FieldByName("LostDaySumPC");
        Field fundRez = t.FieldByName("DayFundRez");
        Field fundP1E = t.FieldByName("DayFundP1E");

        if (Missing(leave)) stop(kNoLeave);
        if (Missing(nominal)) stop(kNoNominalFund);

        // The results are first worked out on a scratch row of the same fields, so that a figure
        // one of them cannot hold stops the calculation before the row is touched: the row is
        // left as it was, in the state it was in, with whatever was typed into it.
        Table scratch("scratch", {usedPC.Def(), sumPC.Def(), fundRez.Def(), fundP1E.Def()});
        scratch.Open();
        scratch.Insert();
        Field newUsedPC = scratch.Fields(0);
        Field newSumPC = scratch.Fields(1);
        Field newFundRez = scratch.Fields(2);
        Field newFundP1E = scratch.Fields(3);
        // Leave days count at five sixths.
        newUsedPC.SetAsFloat(leave.AsFloat() * 5 / 6 / nominal.AsFloat() * 100);
        if (!Missing(misc)) {
            // Each later step uses the stored (four-place) value of the one before.
            newSumPC.SetAsFloat(newUsedPC.AsFloat() + misc.AsFloat());
            newFundRez.SetAsFloat((1 - newSumPC.AsFloat() / 100) * nominal.AsFloat());
            if (!Missing(dayLength)) {
                newFundP1E.SetAsFloat((1 - newSumPC.AsFloat() / 100) * nominal.AsFloat() * dayLength.AsFloat());
            }
        }

        EditRow(t);
        usedPC.SetFrom(newUsedPC);
        PostRow(t);

        if (Missing(misc)) stop(kNoMiscLosses);

        EditRow(t);
        sumPC.SetFrom(newSumPC);
        PostRow(t);

        EditRow(t);
        fundRez.SetFrom(newFundRez);
        PostRow(t);

        if (Missing(dayLength)) stop(kNoDayLength);

        EditRow(t);
        fundP1E.SetFrom(newFundP1E);
        PostRow(t);
        return true;
    } catch (const std::exception& e) {
        dm.Dlg().ShowMessage(kCannotCount + note + " | " + e.what());
        return false;
    }
}

}   // namespace nb
