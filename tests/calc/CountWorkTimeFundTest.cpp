// The working-time fund of a workplace.

#include <gtest/gtest.h>

#include "calc/CountWorkTimeFund.h"
#include "tests/data/PlantFixture.h"
#include "tests/support/ScriptedDialogs.h"

using namespace nb;
using namespace nbtest;

namespace {

// The texts share one form: a fixed opening, the reason, then " | " and the error's own text. An
// error without a reason of its own leaves the middle empty, which is why two spaces stand before
// the bar in the tests of other errors.
const std::string kLeave = "Расчет невозможен: \r- пустое значение продолжительности отпуска | Operation aborted";
const std::string kNominal =
    "Расчет невозможен: \r- пустое значение номинального фонда рабочего времени | Operation aborted";
const std::string kMisc = "Расчет невозможен: \r- пустое значение прочих потерь рабочего времени | Operation aborted";
const std::string kDay = "Расчет невозможен: \r- пустое значение продолжительности рабочего дня | Operation aborted";

// Kept as Variants so that a field left empty can be told from one holding zero. The order is that
// of the calculation's steps, and Read() fills the members by position.
struct Results {
    Variant usedPC, sumPC, fundRez, fundP1E;
};

Results Read(Table& t) {
    return {t.FieldByName("LostDayUsedPC").Value(), t.FieldByName("LostDaySumPC").Value(),
            t.FieldByName("DayFundRez").Value(), t.FieldByName("DayFundP1E").Value()};
}

// A crew with one workplace whose references give L, N, M, W (a negative input: no reference).
struct Workplace : Plant {
    // A negative input passes key 0, meaning no reference, while an input of 0 makes a reference
    // entry whose value is 0. The two are different cases for the calculation and both are tested.
    // Note that CrewList takes the nominal fund before the leave, unlike this constructor.
    int crew = 0;
    Workplace(double L, double N, double M, double W) {
        int dep = Depart("Цех");
        crew = Crew(dep, "Бригада");
        CrewList(crew, N < 0 ? 0 : DayFund(N), L < 0 ? 0 : LostDayUsed(L), M < 0 ? 0 : LostDayMisc(M),
                 W < 0 ? 0 : WorkDay(W));
    }
    Table& Row() { return D().cliCrewList; }
};

}   // namespace

TEST(CountWorkTimeFund, WorkedExamples) {
    struct Case {
        const char* what;
        double L, N, M, W;
        // Expected values are in ten-thousandths, as AsScaled() gives them: 80000 is 8 percent and
        // 17800000 is 1780 hours.
        std::int64_t used, sum, rez, p1e;
    };
    // The first row: 24 / 1.2 = 20 days, 20 of 250 is 8 %, plus 3 % makes 11 %, 250 less 11 % is
    // 222.5 days, times 8 is 1780. In the second the losses are stored as 12.9467 %, and 247 *
    // 0.870533 * 8 = 1720.1732. Multiplying the stored 215.0217 days by 8 would give 1720.1736, so
    // the last step does not start from the rounded fund.
    const Case cases[] = {
        {"24 days of leave of 250", 24, 250, 3, 8, 80000, 110000, 2225000, 17800000},
        // 1720.1732, not 1720.1733: the per-person fund uses the stored four-place sum of losses
        {"28 days of leave of 247, the stored sum of losses", 28, 247, 3.5, 8, 94467, 129467, 2150217, 17201732},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workplace w(c.L, c.N, c.M, c.W);
        for (int run = 0; run < 2; ++run) {   // running it again gives the same values
            EXPECT_TRUE(CountWorkTimeFund(w.D()));
            Table& t = w.Row();
            EXPECT_EQ(t.GetState(), Table::State::Browse);
            EXPECT_EQ(t.FieldByName("LostDayUsedPC").AsScaled(), c.used);
            EXPECT_EQ(t.FieldByName("LostDaySumPC").AsScaled(), c.sum);
            EXPECT_EQ(t.FieldByName("DayFundRez").AsScaled(), c.rez);
            EXPECT_EQ(t.FieldByName("DayFundP1E").AsScaled(), c.p1e);
        }
        EXPECT_TRUE(w.dlg.log.empty());
    }
}

TEST(CountWorkTimeFund, FirstMissingValueIsReportedAndEarlierStepsStay) {
    struct Case {
        const char* what;
        double L, N, M, W;
        const std::string* message;
        // Counts the fields in the order share of leave, sum of losses, fund in days. A missing
        // day length leaves all three stored; missing other losses leave just the first.
        int stepsDone;   // result fields stored before the stop
    };
    // Values are looked for in the order leave, nominal fund, other losses, day length, and the
    // first one missing is named; with no entry at all that is the leave. A stored 0 counts as
    // missing for the leave and for the other losses.
    const Case cases[] = {
        {"no leave entry", -1, 250, 3, 8, &kLeave, 0},
        {"0 days of leave", 0, 250, 3, 8, &kLeave, 0},
        {"no entry at all", -1, -1, -1, -1, &kLeave, 0},
        {"no nominal fund", 24, -1, 3, 8, &kNominal, 0},
        {"no other losses entry", 24, 250, -1, 8, &kMisc, 1},
        {"0 % other losses, missing too", 24, 250, 0, 8, &kMisc, 1},
        {"no working-day length", 24, 250, 3, -1, &kDay, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workplace w(c.L, c.N, c.M, c.W);
        EXPECT_FALSE(CountWorkTimeFund(w.D()));
        ASSERT_EQ(w.dlg.log.size(), 1u);
        EXPECT_EQ(w.dlg.log[0].kind, ScriptedDialogs::Entry::Message);
        EXPECT_EQ(w.dlg.log[0].text, *c.message);
        Results r = Read(w.Row());
        // Each field must be empty exactly when its step was not reached: with stepsDone = 1 the
        // share of leave is filled and the other fields are null.
        EXPECT_EQ(r.usedPC.IsNull(), c.stepsDone < 1) << *c.message;
        EXPECT_EQ(r.sumPC.IsNull(), c.stepsDone < 2) << *c.message;
        EXPECT_EQ(r.fundRez.IsNull(), c.stepsDone < 3) << *c.message;
        EXPECT_TRUE(r.fundP1E.IsNull());
        // One expected value serves all the cases because those that get this far share 24 days of
        // 250, and those that reach the third step share 3 % as well. A new case with other inputs
        // needs its own figures.
        if (c.stepsDone >= 1) { EXPECT_EQ(r.usedPC.AsScaled(), 80000); }
        if (c.stepsDone >= 3) { EXPECT_EQ(r.fundRez.AsScaled(), 2225000); }
        EXPECT_EQ(w.Row().GetState(), Table::State::Browse);
    }
}

// With no row to read, the leave is the first value found missing, so the message is the same as
// for an empty reference. The row count shows that the calculation adds no workplace of its own.
TEST(CountWorkTimeFund, CrewWithoutWorkplacesNamesTheLeave) {
    Plant p;
    int dep = p.Depart("Цех");
    p.Crew(dep, "Пустая");
    EXPECT_FALSE(CountWorkTimeFund(p.D()));
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{kLeave}));
    EXPECT_EQ(p.D().cliCrewList.StoreRowCount(), 0u);
}

TEST(CountWorkTimeFund, OtherErrorsCarryTheirOwnText) {
    Workplace w(24, 250, 3, 8);
    // Set after the constructor has added its row, which a read-only table would refuse.
    w.Row().ReadOnly = true;
    EXPECT_FALSE(CountWorkTimeFund(w.D()));
    EXPECT_EQ(w.DialogTexts(), (std::vector<std::string>{"Расчет невозможен:  | Cannot modify a read-only dataset"}));
    EXPECT_TRUE(w.Row().FieldByName("LostDayUsedPC").IsNull());
}

TEST(CountWorkTimeFund, ARowBeingInsertedIsPostedByTheCalculation) {
    Workplace w(24, 250, 3, 8);
    Table& t = w.Row();
    const int fund = t.FieldByName("IDayFundNom").AsInteger();
    const int leave = t.FieldByName("ILostDayUsed").AsInteger();
    t.Insert();
    t.FieldByName("IDayFundNom").SetAsInteger(fund);
    t.FieldByName("ILostDayUsed").SetAsInteger(leave);
    // The key is there before the row is posted. It is taken now so that the row can be found by
    // it afterwards, wherever the cursor stands.
    const int id = t.FieldByName("ID_CrewList").AsInteger();
    // The result is false, yet the row is posted: the share of leave, 8 %, was worked out before
    // the missing value stopped the calculation, and that step is kept.
    EXPECT_FALSE(CountWorkTimeFund(w.D()));   // no other losses on this one
    EXPECT_EQ(w.DialogTexts(), (std::vector<std::string>{kMisc}));
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(Plant::ValueOf(t, "ID_CrewList", id, "LostDayUsedPC").AsScaled(), 80000);
}

TEST(CountWorkTimeFund, AFigureItsFieldCannotHoldLeavesTheRowAsItWas) {
    // The fields hold at most 999999999999.9999.
    struct Case {
        const char* what;
        double L, N, M, W;
    };
    // The first row divides by a nominal fund of 0.0001 and overflows at once. The second gets
    // through three steps and fails at 222.5 * 999999999999, so it shows that those three are
    // taken back too, unlike the steps before a missing value.
    const Case cases[] = {
        {"the share of leave, the first step", 999999999999.0, 0.0001, 3, 8},
        {"the fund per employee, the last step", 24, 250, 3, 999999999999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workplace w(c.L, c.N, c.M, c.W);
        Table& t = w.Row();
        EXPECT_FALSE(CountWorkTimeFund(w.D()));
        ASSERT_EQ(w.dlg.log.size(), 1u);
        // rfind with position 0 can match at the start alone, so this tests the prefix and leaves
        // the wording of the field's error open.
        EXPECT_EQ(w.dlg.log[0].text.rfind("Расчет невозможен:  | ", 0), 0u) << w.dlg.log[0].text;
        EXPECT_EQ(t.GetState(), Table::State::Browse);
        Results r = Read(t);
        EXPECT_TRUE(r.usedPC.IsNull() && r.sumPC.IsNull() && r.fundRez.IsNull() && r.fundP1E.IsNull());

        // An edit of the row made before stays pending with what was typed.
        t.Edit();
        t.FieldByName("ProfNaimen").SetAsString("Слесарь");
        EXPECT_FALSE(CountWorkTimeFund(w.D()));
        // The failed calculation must neither post nor cancel an edit it did not begin; its own
        // figures are undone while the typed name stays.
        EXPECT_EQ(t.GetState(), Table::State::Edit);
        EXPECT_EQ(t.FieldByName("ProfNaimen").AsString(), "Слесарь");
        r = Read(t);
        EXPECT_TRUE(r.usedPC.IsNull() && r.sumPC.IsNull() && r.fundRez.IsNull() && r.fundP1E.IsNull());
        t.Cancel();
        // Cancel() brings back the name the row was created with, which shows that the typed one
        // had not been posted along the way.
        EXPECT_EQ(t.FieldByName("ProfNaimen").AsString(), "рабочее место");
    }
}
