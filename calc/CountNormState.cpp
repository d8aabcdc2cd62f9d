#include "calc/CountNormState.h"

#include <memory>

#include "data/table/Messages.h"

namespace nb {

namespace {

// The grade number of a norm row, held as text. An empty text is no number: it fails like any
// other text that is not a whole number, instead of reading as grade 0.
std::int64_t GradeNumber(const Field& f) {
    if (f.AsString().empty()) throw DataError(NotIntegerText(""));
    return f.AsInteger();
}

}   // namespace

void CountNormState(TDM& dm) {
    // The figures summed below are those the planner sees: a grade norm, repair or workplace
    // still being entered in another window is posted first. A refused post stops the
    // calculation with that post's error, before anything is moved or written.
    for (Table* t : {&dm.cliRepCath, &dm.cliDevRep, &dm.cliCrewList})
        if (t->IsEditing()) t->CheckBrowseMode();

    // The smallest effective fund per employee over all workplaces of the crew, held in
    // single precision (every assignment rounds to float; the comparison is made in double).
    Table& list = dm.cliCrewList;
    list.First();
    Field fund = list.FieldByName("DayFundP1E");
    float m = static_cast<float>(fund.AsFloat());
    const int workplaces = list.RecordCount();
    for (int i = 0; i < workplaces; ++i) {
        const double v = fund.AsFloat();
        if (v < static_cast<double>(m)) m = static_cast<float>(v);
        list.Next();
    }

    // A crew without norm rows gets one per grade, in the grades' stored order. A new row the
    // planner is entering (something typed into it) is the crew's row: it is the one computed,
    // instead of being posted beside a second row of its grade.
    Table& norms = dm.cliNormState;
    Table& crew = dm.cliCrew;
    const bool hasCrew = crew.Active() && crew.CurrentPos() >= 0;
    const bool entering = norms.GetState() == Table::State::Insert && norms.Modified();
    if (hasCrew && norms.IsEmpty() && !entering) {
        const Variant crewId = crew.FieldByName("ID_Crew").Value();
        std::unique_ptr<Table> grades = dm.cliCathegory.CloneCursor();
        for (grades->First(); !grades->Eof(); grades->Next()) {
            norms.Insert();
            norms.FieldByName("ICrew").SetValue(crewId);
            norms.FieldByName("ICathegory").SetValue(grades->FieldByName("ID_Cathegory").Value());
            norms.Post();
        }
        norms.First();
    }

    // Nothing to compute: no crew, or a crew that still has no norm row (no grades to make them from).
    if (!hasCrew || (norms.IsEmpty() && !entering)) {
        dm.Dlg().ShowMessage(kNoNormStateRows);
        return;
    }

    // Yearly hours of the grade: the view's norms of this crew and grade number, summed in
    // single precision in the view's order. A grade without a number fails here, before the
    // norm row is touched.
    const std::int64_t crewKey = norms.FieldByName("ICrew").AsInteger();
    const std::int64_t grade = GradeNumber(norms.FieldByName("Cathegory"));
    std::unique_ptr<Table> view = dm.cliNormbookView.CloneCursor();
    view->SetIndexFieldNames("ID_Crew;Cathegory");
    view->SetRange({Variant(crewKey), Variant(grade)});
    Field value = view->FieldByName("Value");
    float s = 0;
    for (view->First(); !view->Eof(); view->Next()) s = static_cast<float>(static_cast<double>(s) + value.AsFloat());

    // The results. One the row cannot hold (a figure too large for its field) leaves the row as it
    // was: the results are all written or none.
    const bool wasEditing = norms.IsEditing();
    norms.Edit();
    const double sum = s;
    const double extPlan = norms.FieldByName("ExtPlan").AsFloat();
    const double extPlanPC = norms.FieldByName("ExtPlanPC").AsFloat();
    Field planHour = norms.FieldByName("PlanHour");
    Field yearPlan = norms.FieldByName("YearPlan");
    Field perPerson = norms.FieldByName("PlanP1E");
    Field required = norms.FieldByName("Required");
    const Variant before[] = {planHour.Value(), yearPlan.Value(), perPerson.Value(), required.Value()};
    bool counted = false;
    try {
        planHour.SetAsFloat(sum);
        yearPlan.SetAsFloat((extPlan + sum) + extPlanPC * sum / 100);
        perPerson.SetAsFloat(static_cast<double>(m));
        counted = perPerson.AsFloat() > 0;
        if (counted) required.SetAsFloat(yearPlan.AsFloat() / perPerson.AsFloat());
    } catch (...) {
        if (!wasEditing) {
            norms.Cancel();
        } else {
            planHour.SetValue(before[0]);
            yearPlan.SetValue(before[1]);
            perPerson.SetValue(before[2]);
            required.SetValue(before[3]);
        }
        throw;
    }
    if (!counted) dm.Dlg().ShowMessage(kRequiredNotCounted);

    norms.Post();
}

}   // namespace nb
