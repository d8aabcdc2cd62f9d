// The staffing norm of a grade of a crew.

#include <gtest/gtest.h>

#include "calc/CountNormState.h"
#include "tests/data/PlantFixture.h"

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

} // namespace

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
    struct Case { double value; int rows; std::int64_t planHour; };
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
    int g10 = p.Grade("а-десятый", 10);   // stored first
    int g2 = p.Grade("б-второй", 2);
    p.Workplace(1000);
    p.RepCath(p.rep, g10, 50);
    p.RepCath(p.rep, g2, 70);
    p.GoCrew(p.crew);
    CountNormState(p.D());
    auto rows = p.D().cliNormState.CloneCursor();   // stored order = creation order
    std::vector<int> grades;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        EXPECT_EQ(rows->FieldByName("ICrew").AsInteger(), p.crew);
        grades.push_back(rows->FieldByName("ICathegory").AsInteger());
    }
    EXPECT_EQ(grades, (std::vector<int>{g10, g2}));
    // Grade numbers sort as text: "10" before "2", so grade 10 is the row computed.
    Table& n = p.Norms();
    n.First();
    EXPECT_EQ(n.FieldByName("Cathegory").AsString(), "10");
    EXPECT_EQ(n.FieldByName("PlanHour").AsScaled(), 500000);
    n.Next();
    EXPECT_TRUE(n.FieldByName("PlanHour").IsNull());
}

TEST(CountNormState, NoGradesNoRows) {
    CrewPlant p;
    p.Workplace(1000);
    p.Workplace(900);
    p.D().cliCrewList.First();
    CountNormState(p.D());
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{"Нет записей в таблице штатных нормативов"}));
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
    EXPECT_EQ(p.dlg.log[0].text,
              "Требуемое количество сотрудников не подсчитано, т.к.\rнорма времени на одного человека <= 0 (таблица состава бригад)");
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
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
    // The rows made for the grades stay; the one that failed (empty number sorts first) is untouched.
    Table& n = p.Norms();
    EXPECT_EQ(n.RecordCount(), 2);
    EXPECT_EQ(n.GetState(), Table::State::Browse);
    for (n.First(); !n.Eof(); n.Next()) EXPECT_TRUE(n.FieldByName("PlanHour").IsNull());
}

TEST(CountNormState, NoCurrentCrewMakesNoRows) {
    // Without a current crew there is no crew to make rows for: rows with an empty crew would
    // belong to nobody.
    Plant p;
    p.Grade("третий", 3);
    p.Depart("Цех без бригад");
    CountNormState(p.D());
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{"Нет записей в таблице штатных нормативов"}));
    EXPECT_EQ(p.D().cliNormState.StoreRowCount(), 0u);
}
