// A norm entered, the staffing norm computed from it, and both kept by the store: the path of
// a typical request from entry to store, on the tables alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "calc/CountNormState.h"
#include "calc/CountWorkTimeFund.h"
#include "tests/data/PlantFixture.h"
#include "tests/support/ScriptedDialogs.h"

using namespace nb;
using namespace nbtest;

TEST(Scenario, NormEnteredComputedSavedAndReloaded) {
    Plant p;
    TDM& dm = p.D();
    int g3 = p.Grade("слесарь 3 разряда", 3);
    int kind = p.Reps("Текущий ремонт");
    int dep = p.Depart("Ремонтный цех");
    int crew = p.Crew(dep, "Бригада слесарей");
    p.CrewList(crew, p.DayFund(250), p.LostDayUsed(24), p.LostDayMisc(3), p.WorkDay(8), g3);
    ASSERT_TRUE(CountWorkTimeFund(dm));
    int item = p.DevType(crew, 1, "Насос центробежный", "ЦНС-60", 2);
    int rep = p.DevRep(item, 1, kind, 45, 1);
    p.GoDevRep(rep);

    // Insert: the key comes at once; choosing the grade shows its name and number.
    Table& norms = dm.cliRepCath;
    norms.Insert();
    const int norm = norms.FieldByName("ID_RepCath").AsInteger();
    EXPECT_GT(norm, 0);
    norms.FieldByName("ICathegory").SetAsInteger(g3);
    EXPECT_EQ(norms.FieldByName("Cathegory").AsString(), "слесарь 3 разряда");
    EXPECT_EQ(norms.FieldByName("NumCathegory").AsInteger(), 3);
    norms.FieldByName("Value").SetAsString("89,5");

    // Posting writes the view row before the norm row itself.
    bool viewFirst = false;
    auto rule = norms.BeforePost;
    norms.BeforePost = [&](Table& t) {
        rule(t);
        viewFirst =
            Plant::Exists(dm.cliNormbookView, "ID_RepCath", norm) && !Plant::Exists(dm.cliRepCath, "ID_RepCath", norm);
    };
    norms.Post();
    norms.BeforePost = rule;
    EXPECT_TRUE(viewFirst);
    EXPECT_EQ(Plant::ValueOf(dm.cliNormbookView, "ID_RepCath", norm, "Name_Crew").AsString(), "Бригада слесарей");

    // The staffing norm of grade 3: the grade rows are made, the first one computed.
    p.GoCrew(crew);
    CountNormState(dm);
    Table& ns = dm.cliNormState;
    ASSERT_EQ(ns.RecordCount(), 1);
    EXPECT_EQ(ns.FieldByName("PlanHour").AsScaled(), 895000);
    EXPECT_EQ(ns.FieldByName("PlanP1E").AsScaled(), 17800000);
    EXPECT_EQ(ns.FieldByName("Required").AsScaled(), 503);   // 89.5 / 1780 = 0.05028...
    EXPECT_TRUE(p.dlg.log.empty());

    // Saved and loaded by a second data module.
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "nb-scenario-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    ASSERT_TRUE(dm.SaveStoreTo((dir / "Normbook.bin").string()));
    {
        ScriptedDialogs dlg2;
        DMEnvironment env;
        env.dialogs = &dlg2;
        env.dataDir = dir.string();
        env.saveOnDestroy = false;
        TDM again(env);
        EXPECT_TRUE(dlg2.log.empty());
        EXPECT_EQ(Plant::ValueOf(again.cliRepCath, "ID_RepCath", norm, "Value").AsScaled(), 895000);
        EXPECT_EQ(Plant::ValueOf(again.cliRepCath, "ID_RepCath", norm, "IDevRep").AsInt64(), rep);
        EXPECT_EQ(Plant::ValueOf(again.cliNormbookView, "ID_RepCath", norm, "Name_Depart").AsString(), "Ремонтный цех");
        EXPECT_EQ(Plant::ValueOf(again.cliNormbookView, "ID_RepCath", norm, "Value").AsScaled(), 895000);
        EXPECT_EQ(Plant::ValueOf(again.cliNormState, "ICrew", crew, "Required").AsScaled(), 503);
        EXPECT_EQ(again.cliNormbookView.StoreRowCount(), 1u);
    }
    fs::remove_all(dir);
}
