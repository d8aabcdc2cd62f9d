// The staffing norm of a grade of a crew.

#include <gtest/gtest.h>

#include "calc/CountNormState.h"
#include "calc/Messages.h"
#include "tests/data/PlantFixture.h"
#include "tests/support/ScriptedDialogs.h"

using namespace nb;
using namespace nbtest;

namespace {

// A crew whose equipment has one repair; norms are added per grade and value.
struct CrewPlant : Plant {
    int dep = 0, crew = 0, item = 0, rep = 0;
    CrewPlant() {
        dep = Depart("Цех");
        crew = Crew(dep, "Бригада");
        item = DevType(crew, 1, "Насос", "Н", 1);
        rep = DevRep(item, 1, 0, 1, 1);
    }
    void Workplace(double p1e) {
        CrewList(crew, 0);
        Table& t = D().cliCrewList;
        t.Edit();
        t.FieldByName("DayFundP1E").SetAsFloat(p1e);
        t.Post();
    }
    Table& Norms() {
        GoCrew(crew);
        return D().cliNormState;
    }
};

}   // namespace

TEST(CountNormState, WorkedExample) {
    CrewPlant p;
    int g3 = p.Grade("третий", 3);
    p.Workplace(1780);
    p.Workplace(1720.1732);
    for (double v : {120.5, 300.25, 79.25}) p.RepCath(p.rep, g3, v);
    p.NormState(p.crew, g3);
    Table& n = p.Norms();
    n.Edit();
    n.FieldByName("ExtPlan").SetAsFloat(20);
    n.FieldByName("ExtPlanPC").SetAsFloat(10);
    n.Post();
    for (int run = 0; run < 2; ++run) {
        CountNormState(p.D());
        EXPECT_EQ(n.GetState(), Table::State::Browse);
        EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 5000000);
        EXPECT_EQ(n.FieldByName("YearPlan").AsScaled(), 5700000);
        EXPECT_EQ(n.FieldByName("PlanP1E").AsScaled(), 17201732);
        EXPECT_EQ(n.FieldByName("Required").AsScaled(), 3314);
    }
    EXPECT_TRUE(p.dlg.log.empty());
    // The crew composition is left on its last row.
    EXPECT_EQ(p.D().cliCrewList.RecNo(), 2);
}

TEST(CountNormState, SingleFloatSums) {
    struct Case {
        double value;
        int rows;
        std::int64_t planHour;
    };
    const Case cases[] = {{3333.33, 3, 99999902}, {2222.22, 5, 111110996}};
    for (const Case& c : cases) {
        CrewPlant p;
        int g = p.Grade("пятый", 5);
        p.Workplace(1000);
        for (int i = 0; i < c.rows; ++i) p.RepCath(p.rep, g, c.value);
        p.NormState(p.crew, g);
        CountNormState(p.D());
        Table& n = p.Norms();
        EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), c.planHour) << c.value;
        EXPECT_EQ(n.FieldByName("YearPlan").AsScaled(), c.planHour) << "no extra plan: the yearly plan is the plan";
    }
}

TEST(CountNormState, SumsByCrewAndGradeNumber) {
    CrewPlant p;
    int g3 = p.Grade("третий", 3);
    int g3b = p.Grade("третий б", 3);   // another grade with the same number
    int g4 = p.Grade("четвертый", 4);
    p.Workplace(1000);
    p.RepCath(p.rep, g3, 10);
    p.RepCath(p.rep, g3b, 20);
    p.RepCath(p.rep, g4, 400);   // another grade: not counted
    int other = p.Crew(p.dep, "Другая");
    int item = p.DevType(other, 1, "Кран", "К", 1);
    p.RepCath(p.DevRep(item, 1, 0, 1, 1), g3, 3000);   // same number, another crew
    p.NormState(p.crew, g3b);
    CountNormState(p.D());
    EXPECT_EQ(p.Norms().FieldByName("PlanHour").AsScaled(), 300000);
}

TEST(CountNormState, CrewWithoutNormRowsGetsOnePerGradeInStoredOrder) {
    CrewPlant p;
    // Stored order 7, 3, 5; by name, key, number or number as text the order would differ.
    Table& grades = p.D().cliCathegory;
    struct G {
        int key;
        const char* name;
        int number;
    };
    for (const G& g : {G{7, "б", 5}, G{3, "в", 10}, G{5, "а", 2}}) {
        grades.Insert();
        grades.FieldByName("ID_Cathegory").SetAsInteger(g.key);
        grades.FieldByName("Name_Cathegory").SetAsString(g.name);
        grades.FieldByName("Cathegory").SetAsInteger(g.number);
        grades.Post();
    }
    p.Workplace(1000);
    p.RepCath(p.rep, 3, 50);
    p.RepCath(p.rep, 5, 70);
    p.GoCrew(p.crew);
    CountNormState(p.D());
    auto rows = p.D().cliNormState.CloneCursor();   // stored order = creation order
    std::vector<int> made;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        EXPECT_EQ(rows->FieldByName("ICrew").AsInteger(), p.crew);
        made.push_back(rows->FieldByName("ICathegory").AsInteger());
    }
    EXPECT_EQ(made, (std::vector<int>{7, 3, 5}));
    // Grade numbers sort as text: "10" before "2", so grade 10 is the row computed.
    Table& n = p.Norms();
    n.First();
    EXPECT_EQ(n.FieldByName("Cathegory").AsString(), "10");
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 500000);
    for (n.Next(); !n.Eof(); n.Next()) EXPECT_TRUE(n.FieldByName("PlanHour").IsNull());
}

TEST(CountNormState, SinglePrecisionAndStoredValues) {
    // m and the sum are single-precision numbers, the sum taken in the view's order (the order
    // of the rows' creation within one crew and grade); Required divides the stored four-place
    // YearPlan by the stored PlanP1E.
    struct Case {
        double p1e;
        std::vector<double> values;
        double extPlanPC;
        std::int64_t planHour, yearPlan, planP1E, required;   // x 10^4
    };
    const Case cases[] = {
        {2578.7453, {9999999}, 0, 99999990000, 99999990000, 25787454, 38778543},
        {0.25, {1}, 0.0049, 10000, 10000, 2500, 40000},
        {1000, {16777216, 1, 1}, 0, 167772160000, 167772160000, 10000000, 167772160},
        {1000, {1, 1, 16777216}, 0, 167772180000, 167772180000, 10000000, 167772180},
    };
    for (const Case& c : cases) {
        CrewPlant p;
        int g = p.Grade("третий", 3);
        p.Workplace(c.p1e);
        for (double v : c.values) p.RepCath(p.rep, g, v);
        p.NormState(p.crew, g);
        Table& n = p.Norms();
        n.Edit();
        n.FieldByName("ExtPlanPC").SetAsFloat(c.extPlanPC);
        n.Post();
        CountNormState(p.D());
        EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), c.planHour) << c.p1e;
        EXPECT_EQ(n.FieldByName("YearPlan").AsScaled(), c.yearPlan) << c.p1e;
        EXPECT_EQ(n.FieldByName("PlanP1E").AsScaled(), c.planP1E) << c.p1e;
        EXPECT_EQ(n.FieldByName("Required").AsScaled(), c.required) << c.p1e;
    }
}

TEST(CountNormState, ACrewBeingEnteredIsPostedBeforeItsRowsAreMade) {
    Plant p;
    TDM& dm = p.D();
    p.Grade("третий", 3);
    p.GoDepart(p.Depart("Цех"));
    Table& crew = dm.cliCrew;
    crew.Insert();
    crew.FieldByName("Name_Crew").SetAsString("Новая");
    CountNormState(dm);
    EXPECT_EQ(crew.GetState(), Table::State::Browse);
    const int id = crew.FieldByName("ID_Crew").AsInteger();
    EXPECT_TRUE(Plant::Exists(crew, "ID_Crew", id));
    EXPECT_EQ(Plant::CountWhere(dm.cliNormState, "ICrew", Variant(id)), 1);

    // A crew that cannot be posted gets no rows: the crew's error stops the calculation.
    auto rule = crew.BeforePost;
    crew.BeforePost = [](Table&) { throw DataError("отказано"); };
    crew.Insert();
    crew.FieldByName("Name_Crew").SetAsString("Вторая");
    const int refused = crew.FieldByName("ID_Crew").AsInteger();
    try {
        CountNormState(dm);
        ADD_FAILURE() << "no error";
    } catch (const DataError& e) { EXPECT_STREQ(e.what(), "отказано"); }
    EXPECT_EQ(crew.GetState(), Table::State::Insert);
    crew.Cancel();
    crew.BeforePost = rule;
    EXPECT_EQ(Plant::CountWhere(dm.cliNormState, "ICrew", Variant(refused)), 0);
    EXPECT_EQ(dm.cliNormState.StoreRowCount(), 1u);
}

TEST(CountNormState, NoGradesNoRows) {
    CrewPlant p;
    p.Workplace(1000);
    p.Workplace(900);
    p.D().cliCrewList.First();
    CountNormState(p.D());
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{kNoNormStateRows}));
    EXPECT_EQ(p.D().cliNormState.StoreRowCount(), 0u);
    EXPECT_EQ(p.D().cliCrewList.RecNo(), 2);
}

TEST(CountNormState, NoFundPerPersonLeavesRequiredAsItWas) {
    CrewPlant p;
    int g = p.Grade("третий", 3);
    p.RepCath(p.rep, g, 100);
    p.NormState(p.crew, g);
    Table& n = p.Norms();
    n.Edit();
    n.FieldByName("Required").SetAsFloat(5);
    n.Post();
    CountNormState(p.D());   // the crew has no workplaces
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_EQ(p.dlg.log[0].kind, ScriptedDialogs::Entry::Message);
    EXPECT_EQ(p.dlg.log[0].text, kRequiredNotCounted);
    EXPECT_EQ(n.GetState(), Table::State::Browse);
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 1000000);
    EXPECT_EQ(n.FieldByName("YearPlan").AsScaled(), 1000000);
    EXPECT_EQ(n.FieldByName("PlanP1E").AsScaled(), 0);
    EXPECT_EQ(n.FieldByName("Required").AsScaled(), 50000);
}

TEST(CountNormState, GradeWithoutNumberFailsBeforeTouchingTheRow) {
    CrewPlant p;
    int noNumber = p.Grade("без номера", 3);
    int g = p.Grade("второй", 2);
    Table& grades = p.D().cliCathegory;
    ASSERT_TRUE(grades.Locate("ID_Cathegory", Variant(noNumber)));
    grades.Edit();
    grades.FieldByName("Cathegory").Clear();
    grades.Post();
    p.Workplace(1000);
    p.RepCath(p.rep, g, 10);
    p.GoCrew(p.crew);
    try {
        CountNormState(p.D());
        FAIL() << "no error";
    } catch (const DataError& e) { EXPECT_STREQ(e.what(), "'' is not a valid integer value"); }
    // The rows made for the grades stay; the one that failed (empty number sorts first) is untouched.
    Table& n = p.Norms();
    EXPECT_EQ(n.RecordCount(), 2);
    EXPECT_EQ(n.GetState(), Table::State::Browse);
    for (n.First(); !n.Eof(); n.Next()) EXPECT_TRUE(n.FieldByName("PlanHour").IsNull());
}

TEST(CountNormState, AResultTheRowCannotHoldLeavesTheRowAsItWas) {
    CrewPlant p;
    int g = p.Grade("третий", 3);
    p.Workplace(1000);
    p.RepCath(p.rep, g, 100);
    p.NormState(p.crew, g);
    Table& n = p.Norms();
    n.Edit();
    n.FieldByName("PlanHour").SetAsFloat(7);
    n.FieldByName("ExtPlan").SetAsFloat(999999999999.0);   // the most the field holds: the annual volume cannot
    n.Post();
    EXPECT_THROW(CountNormState(p.D()), DataError);
    EXPECT_EQ(n.GetState(), Table::State::Browse);
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 70000);
    EXPECT_TRUE(n.FieldByName("YearPlan").IsNull());
    EXPECT_TRUE(n.FieldByName("PlanP1E").IsNull());

    // A pending edit of the row made before keeps what was typed.
    n.Edit();
    n.FieldByName("ExtPlanPC").SetAsFloat(5);
    EXPECT_THROW(CountNormState(p.D()), DataError);
    EXPECT_EQ(n.GetState(), Table::State::Edit);
    EXPECT_EQ(n.FieldByName("ExtPlanPC").AsScaled(), 50000);
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 70000);
    n.Cancel();
}

TEST(CountNormState, NoCurrentCrewMakesNoRows) {
    // Without a current crew there is no crew to make rows for: rows with an empty crew would
    // belong to nobody.
    Plant p;
    p.Grade("третий", 3);
    p.Depart("Цех без бригад");
    CountNormState(p.D());
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{kNoNormStateRows}));
    EXPECT_EQ(p.D().cliNormState.StoreRowCount(), 0u);
}

TEST(CountNormState, ANewRowBeingEnteredIsTheCrewsRowAndGetsNoTwinOfItsGrade) {
    // A crew without norm rows, the planner entering the first one (grade 4 chosen, not posted).
    CrewPlant p;
    const int g3 = p.Grade("третий", 3);
    const int g4 = p.Grade("четвертый", 4);
    p.Workplace(1000);
    p.RepCath(p.rep, g3, 100);
    p.RepCath(p.rep, g4, 250);
    Table& n = p.Norms();
    n.Insert();
    n.FieldByName("ICathegory").SetAsInteger(g4);
    CountNormState(p.D());
    EXPECT_TRUE(p.dlg.log.empty());
    EXPECT_EQ(n.GetState(), Table::State::Browse);
    // The row entered is computed and posted; no second row of grade 4 is made beside it.
    EXPECT_EQ(Plant::CountWhere(p.D().cliNormState, "ICathegory", Variant(g4)), 1);
    EXPECT_EQ(n.RecordCount(), 1);
    EXPECT_EQ(n.FieldByName("ICathegory").AsInteger(), g4);
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 2500000);
    EXPECT_EQ(n.FieldByName("Required").AsScaled(), 2500);

    // A new row nothing was typed into is no row: the crew gets one row per grade as usual.
    CrewPlant q;
    q.Grade("третий", 3);
    q.Grade("четвертый", 4);
    q.Workplace(1000);
    Table& m = q.Norms();
    m.Insert();
    CountNormState(q.D());
    EXPECT_EQ(q.D().cliNormState.StoreRowCount(), 2u);
}

TEST(CountNormState, EditsStillBeingEnteredInTheSummedTablesCount) {
    // A grade norm being typed and a workplace being corrected, neither posted yet.
    CrewPlant p;
    const int g = p.Grade("четвертый", 4);
    p.Workplace(1000);
    p.RepCath(p.rep, g, 100);
    p.NormState(p.crew, g);
    Table& n = p.Norms();
    p.GoDevRep(p.rep);
    Table& norms = p.D().cliRepCath;
    norms.Insert();
    norms.FieldByName("ICathegory").SetAsInteger(g);
    norms.FieldByName("Value").SetAsFloat(20);
    Table& list = p.D().cliCrewList;
    list.Edit();
    list.FieldByName("DayFundP1E").SetAsFloat(800);
    CountNormState(p.D());
    EXPECT_EQ(norms.GetState(), Table::State::Browse);
    EXPECT_EQ(list.GetState(), Table::State::Browse);
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 1200000);
    EXPECT_EQ(n.FieldByName("PlanP1E").AsScaled(), 8000000);
    EXPECT_EQ(n.FieldByName("Required").AsScaled(), 1500);
}

TEST(CountNormState, ARefusedPostOfAPendingEditStopsItWithThatError) {
    struct Case {
        const char* table;
        const char* field;
    };
    const Case cases[] = {{"cliRepCath", "Value"}, {"cliDevRep", "RT"}, {"cliCrewList", "DayFundP1E"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        CrewPlant p;
        const int g = p.Grade("четвертый", 4);
        p.Workplace(1000);
        const int norm = p.RepCath(p.rep, g, 100);
        p.NormState(p.crew, g);
        Table& n = p.Norms();
        p.GoRepCath(norm);
        Table& t = *p.D().TableByName(c.table);
        t.BeforePost = [](Table&) { throw DataError("отказано"); };
        t.Edit();
        t.FieldByName(c.field).SetAsFloat(5);
        try {
            CountNormState(p.D());
            ADD_FAILURE() << "no error";
        } catch (const DataError& e) { EXPECT_STREQ(e.what(), "отказано"); }
        // The edit stays as typed, and nothing was computed.
        EXPECT_EQ(t.GetState(), Table::State::Edit);
        EXPECT_EQ(t.FieldByName(c.field).AsScaled(), 50000);
        EXPECT_EQ(n.GetState(), Table::State::Browse);
        EXPECT_TRUE(n.FieldByName("PlanHour").IsNull());
        t.Cancel();
    }
}
