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

        // Leave days count at five sixths.
        EditRow(t);
        usedPC.SetAsFloat(leave.AsFloat() * 5 / 6 / nominal.AsFloat() * 100);
        PostRow(t);

        if (Missing(misc)) stop(kNoMiscLosses);

        // Each later step uses the stored (four-place) value of the one before.
        EditRow(t);
        sumPC.SetAsFloat(usedPC.AsFloat() + misc.AsFloat());
        PostRow(t);

        EditRow(t);
        fundRez.SetAsFloat((1 - sumPC.AsFloat() / 100) * nominal.AsFloat());
        PostRow(t);

        if (Missing(dayLength)) stop(kNoDayLength);

        EditRow(t);
        fundP1E.SetAsFloat((1 - sumPC.AsFloat() / 100) * nominal.AsFloat() * dayLength.AsFloat());
        PostRow(t);
        return true;
    } catch (const std::exception& e) {
        dm.Dlg().ShowMessage(kCannotCount + note + " | " + e.what());
        return false;
    }
}

}   // namespace nb
