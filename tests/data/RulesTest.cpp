// The post, delete and scroll rules of the data module.

#include <gtest/gtest.h>

#include <functional>

#include "data/Messages.h"
#include "tests/data/PlantFixture.h"
#include "tests/support/ScriptedDialogs.h"

using namespace nb;
using namespace nbtest;

namespace {

using Entry = ScriptedDialogs::Entry;

// The four questions are compared whole, counts included, so they hang on the rows TwoDepartments
// creates: three crews in department A, and for each of them two composition rows, one equipment
// item and two staffing norms. A row added to FillCrew changes the number in brackets here.
const std::string kDepartQ =
    "Все бригады (3) в таблице бригад, соответствующие данному подразделению будут уничтожены. Согласны?";
const std::string kCrewQ1 =
    "Состав бригады (2) в таблице <состав бригад>, соответствующие данной бригаде будет уничтожен. Согласны?";
const std::string kCrewQ2 =
    "Все оборудование (1) в таблице <оборудование>, закрепленное за данной бригадой будет уничтожено. Согласны?";
const std::string kCrewQ3 =
    "Все нормативная иформация (2) в таблице <штатные нормативы>, соответствующие данной бригаде будет уничтожены. "
    "Согласны?";

// A plant with two departments; department A has three crews, each with composition,
// equipment, a repair with two grade norms and staffing norms.
struct TwoDepartments : Plant {
    // Keys of the reference rows shared by both departments, kept so that tests can create further
    // rows with them or look for rows that point to them.
    int g3 = 0, g4 = 0, reps = 0, fund = 0;
    int depA = 0, depB = 0;
    // Crews of department A in the order they were created. Their names end in 1 to 3, so the
    // order by name is the same.
    std::vector<int> crewsA;
    int crewB = 0, itemB = 0, repB = 0;

    // Rows are created from the top down, since each helper takes the key of the row above. The
    // result is four crews, four items, four repairs and seven norms: two for each crew of A and
    // one for B. Each norm has one view row, which is where the totals of 7 in the tests come
    // from.
    TwoDepartments() {
        g3 = Grade("третий", 3);
        g4 = Grade("четвертый", 4);
        reps = Reps("ТО-1");
        fund = DayFund(250);
        depA = Depart("Цех А");
        depB = Depart("Цех Б");
        for (int i = 0; i < 3; ++i) {
            int c = Crew(depA, "Бригада " + std::to_string(i + 1));
            crewsA.push_back(c);
            FillCrew(c);
        }
        // Department B is the control: one crew, one item, one repair and one norm, with no
        // composition and no staffing norms. After A is deleted, exactly these rows must be left.
        crewB = Crew(depB, "Бригада Б");
        itemB = DevType(crewB, 1, "Насос", "НК-1", 2);
        repB = DevRep(itemB, 1, reps, 10, 1);
        RepCath(repB, g3, 5);
    }
    // Gives a crew rows in each table a crew's delete asks about. The repair and its two norms lie
    // deeper, under the item, so they raise no question of their own when the crew goes, but they
    // do give the crew its two view rows.
    void FillCrew(int c) {
        CrewList(c, fund);
        CrewList(c, fund);
        int item = DevType(c, 1, "Станок", "1К62", 1);
        int rep = DevRep(item, 1, reps, 4, 2);
        RepCath(rep, g3, 3);
        RepCath(rep, g4, 5);
        NormState(c, g3);
        NormState(c, g4);
    }
    // Counts view rows by an owner's key instead of its name, so the result holds after a rename.
    // On an untouched fixture it gives 6 for department A, 1 for department B and 2 for each crew
    // of A.
    int ViewRowsOf(const char* key, int id) {
        return CountWhere(D().cliNormbookView, key, Variant(static_cast<std::int64_t>(id)));
    }
};

}   // namespace

// ---- view rows -------------------------------------------------------------------------------------------

TEST(RulesView, NewNormRowWritesItsViewRowFromItsOwners) {
    Plant p;
    int g = p.Grade("пятый", 5);
    int reps = p.Reps("Капитальный");
    int dep = p.Depart("Механический цех");
    int crew = p.Crew(dep, "Слесари");
    int item = p.DevType(crew, 7, "Токарный станок", "16К20", 1);
    int rep = p.DevRep(item, 1, reps, 2, 1);
    // The value is given more places than the view holds, so that the check below can tell the
    // view's own precision from that of the norm.
    int norm = p.RepCath(rep, g, 33.3333);

    Table& v = p.D().cliNormbookView;
    ASSERT_EQ(v.StoreRowCount(), 1u);
    // The clone moves over the same rows with a position of its own.
    auto c = v.CloneCursor();
    c->First();
    EXPECT_EQ(c->FieldByName("ID_RepCath").AsInteger(), norm);
    // The view holds the grade's number, 5, whereas the norm's ICathegory holds the key of the
    // grade row. Copying the key across would fail here if the two differ.
    EXPECT_EQ(c->FieldByName("Cathegory").AsInteger(), 5);
    // AsScaled counts ten-thousandths: 33.33 reads as 333300, where 33.3333 kept whole would read
    // as 333333.
    EXPECT_EQ(c->FieldByName("Value").AsScaled(), 333300);   // the view keeps two places
    EXPECT_EQ(c->FieldByName("Name_Reps").AsString(), "Капитальный");
    EXPECT_EQ(c->FieldByName("ID_DevRep").AsInteger(), rep);
    EXPECT_EQ(c->FieldByName("ID_DevType").AsInteger(), item);
    // The two names are easy to swap: Name_DevType is the make, the fourth argument of DevType,
    // and Naimen is the item's name, the third.
    EXPECT_EQ(c->FieldByName("Name_DevType").AsString(), "16К20");
    EXPECT_EQ(c->FieldByName("Naimen_DevType").AsString(), "Токарный станок");
    EXPECT_EQ(c->FieldByName("ID_Crew").AsInteger(), crew);
    EXPECT_EQ(c->FieldByName("Name_Crew").AsString(), "Слесари");
    EXPECT_EQ(c->FieldByName("ID_Depart").AsInteger(), dep);
    EXPECT_EQ(c->FieldByName("Name_Depart").AsString(), "Механический цех");
}

// Runs the same situation at two levels: a norm pending while the repair moves, then a repair
// pending while the item moves. In both, the row has to be posted with the owner it was started
// under, not with the one that is current when the post happens.
TEST(RulesView, PendingNormPostedAfterItsRepairMovedTakesItsOwnOwners) {
    // Moving to another repair posts the pending norm row only after the repair table has
    // moved; the view row must still name the norm's own repair and equipment.
    Plant p;
    int g = p.Grade("третий", 3);
    // The kinds have different names so that the view row shows which repair it was filled from.
    // Both repairs stand under the same item, so the item's fields could not tell them apart.
    int kindA = p.Reps("ТО"), kindB = p.Reps("ТР");
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    int item1 = p.DevType(crew, 1, "Насос", "Н1", 2);
    int item2 = p.DevType(crew, 2, "Вентилятор", "В2", 3);
    int repA = p.DevRep(item1, 1, kindA, 1, 1);
    int repB = p.DevRep(item1, 2, kindB, 1, 1);
    p.DevRep(item2, 1, kindB, 1, 1);
    p.GoDevRep(repA);
    Table& norms = p.D().cliRepCath;
    norms.Insert();
    norms.FieldByName("ICathegory").SetAsInteger(g);
    norms.FieldByName("Value").SetAsFloat(7);
    // The key is already there while the row is pending. It is read now because the norm table
    // shows another repair's norms after the move, and the row can then be found only by key.
    int norm = norms.FieldByName("ID_RepCath").AsInteger();
    p.GoDevRep(repB);   // posts the pending row
    EXPECT_EQ(Plant::ValueOf(p.D().cliNormbookView, "ID_RepCath", norm, "ID_DevRep").AsInt64(), repA);
    EXPECT_EQ(Plant::ValueOf(p.D().cliNormbookView, "ID_RepCath", norm, "Name_Reps").AsString(), "ТО");

    // The same for a repair whose equipment item is left with a pending edit.
    p.GoDevType(item1);
    // The quantities of the two items differ, 2 and 3, so the annual volume shows whose quantity
    // was used: 2 x 5 x 1 reads as 100000, while the item moved to would give 150000.
    Table& repairs = p.D().cliDevRep;
    repairs.Insert();
    repairs.FieldByName("RT").SetAsFloat(5);
    repairs.FieldByName("RT_PC").SetAsFloat(1);
    int pending = repairs.FieldByName("ID_DevRep").AsInteger();
    p.GoDevType(item2);   // posts the pending repair after the item table moved
    EXPECT_EQ(Plant::ValueOf(repairs, "ID_DevRep", pending, "IDevType").AsInt64(), item1);
    EXPECT_EQ(Plant::ValueOf(repairs, "ID_DevRep", pending, "RCount").AsScaled(), 100000);   // 2 x 5 x 1
}

// Each case edits one source table, then goes through the whole view: rows of the edited owner
// must show the new text and all others must not. The cases share one plant and their changes add
// up, so each needs a text found nowhere else in its view column.
TEST(RulesView, EditedSourcesUpdateTheirViewRowsOnly) {
    TwoDepartments p;
    Table& v = p.D().cliNormbookView;
    const int crew = p.crewsA[1];
    // Key and keyValue pick out the view rows that should change, and rows is how many there are:
    // 6 for department A (three crews with two norms each), 2 for a single crew.
    struct Case {
        const char* name;
        std::function<void()> edit;
        const char* viewField;
        std::string expected;
        const char* key;
        int keyValue;
        int rows;
    };
    // The new kind is created before the cases run, because the repair stores only its key, while
    // the view must show its name.
    const int kindNew = p.Reps("ТО-2");
    // The check after the loop expects the view ordered by ID_DevRep, the key of the table edited
    // in the last case. A new case therefore belongs before the repair kind, not after it.
    const Case cases[] = {
        {"department",
         [&] {
             p.GoDepart(p.depA);
             p.D().cliDepart.Edit();
             p.D().cliDepart.FieldByName("Name_Depart").SetAsString("Цех А1");
             p.D().cliDepart.Post();
         },
         "Name_Depart", "Цех А1", "ID_Depart", p.depA, 6},
        {"crew",
         [&] {
             p.GoCrew(crew);
             p.D().cliCrew.Edit();
             p.D().cliCrew.FieldByName("Name_Crew").SetAsString("Новая");
             p.D().cliCrew.Post();
         },
         "Name_Crew", "Новая", "ID_Crew", crew, 2},
        {"item name",
         [&] {
             // Making the crew current is enough to reach its item: the equipment table follows
             // the crew, and each crew of department A has just one item.
             p.GoCrew(crew);
             p.D().cliDevType.Edit();
             p.D().cliDevType.FieldByName("Naimen").SetAsString("Пресс");
             p.D().cliDevType.Post();
         },
         "Naimen_DevType", "Пресс", "ID_Crew", crew, 2},
        {"item make",
         [&] {
             p.GoCrew(crew);
             p.D().cliDevType.Edit();
             p.D().cliDevType.FieldByName("Name_DevType").SetAsString("П-5");
             p.D().cliDevType.Post();
         },
         "Name_DevType", "П-5", "ID_Crew", crew, 2},
        {"repair kind",
         [&] {
             // Two levels follow here: the crew brings its only item, and the item its only
             // repair, so Edit works on the repair of the chosen crew.
             p.GoCrew(crew);
             p.D().cliDevRep.Edit();
             p.D().cliDevRep.FieldByName("IRep").SetAsInteger(kindNew);
             p.D().cliDevRep.Post();
         },
         "Name_Reps", "ТО-2", "ID_Crew", crew, 2},
    };
    for (const Case& c : cases) {
        c.edit();
        auto all = v.CloneCursor();
        // The number of matches is checked after the scan. Without it a case whose key matched no
        // row would pass, as the comparison for the owner's rows would never run.
        int matched = 0;
        for (all->First(); !all->Eof(); all->Next()) {
            bool mine = all->FieldByName(c.key).AsInteger() == c.keyValue;
            std::string got = all->FieldByName(c.viewField).AsString();
            if (mine) {
                ++matched;
                EXPECT_EQ(got, c.expected) << c.name;
            } else {
                EXPECT_NE(got, c.expected) << c.name << ": a row of another owner changed";
            }
        }
        EXPECT_EQ(matched, c.rows) << c.name;
    }
    // The view is left ordered by the key it was updated by.
    EXPECT_EQ(v.IndexFieldNames(), "ID_DevRep");
}

// While an owner is in edit, its table gives the typed values for the current row, so filling a
// view row from the current rows would pick up text that is later cancelled. The five cases cover
// the four owner tables, with both names of the equipment item.
TEST(RulesView, ANewNormTakesItsOwnersAsStoredNotTheirPendingEdits) {
    // An owner is edited and left unposted, a norm is posted under it, the owner's edit is
    // cancelled: the new view row names what the sources hold.
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing. They take the
        // data module as an argument because each case builds its own plant.
        Table& (*owner)(TDM&);
        const char* field;
        const char* viewField;
        const char* stored;
    };
    const Case cases[] = {
        {"department", [](TDM& d) -> Table& { return d.cliDepart; }, "Name_Depart", "Name_Depart", "Цех Б"},
        {"crew", [](TDM& d) -> Table& { return d.cliCrew; }, "Name_Crew", "Name_Crew", "Бригада Б"},
        {"item name", [](TDM& d) -> Table& { return d.cliDevType; }, "Naimen", "Naimen_DevType", "Насос"},
        {"item make", [](TDM& d) -> Table& { return d.cliDevType; }, "Name_DevType", "Name_DevType", "НК-1"},
        {"repair kind", [](TDM& d) -> Table& { return d.cliDevRep; }, "IRep", "Name_Reps", "ТО-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDepartments p;
        // The kind has the same text as the one typed into the other owners, so a single search
        // for that text at the end serves all five cases, the one that goes by key included.
        const int other = p.Reps("НЕ ПРИНЯТО");
        p.GoDevRep(p.repB);
        Table& owner = c.owner(p.D());
        owner.Edit();
        // IRep holds a key, so the pending edit names the other kind by number. The view would
        // show that kind's name if the pending value were used.
        if (std::string(c.field) == "IRep")
            owner.FieldByName(c.field).SetAsInteger(other);
        else
            owner.FieldByName(c.field).SetAsString("НЕ ПРИНЯТО");
        Table& norms = p.D().cliRepCath;
        norms.Insert();
        norms.FieldByName("ICathegory").SetAsInteger(p.g4);
        norms.FieldByName("Value").SetAsFloat(2);
        norms.Post();
        const int norm = norms.FieldByName("ID_RepCath").AsInteger();
        // The cancel has to come after the norm's post. Cancelled earlier, the owner would hold
        // its stored values again and the test would prove nothing.
        owner.Cancel();
        EXPECT_EQ(Plant::ValueOf(p.D().cliNormbookView, "ID_RepCath", norm, c.viewField).AsString(), c.stored);
        // Checks every view row, not just the new one: the row the fixture already had under this
        // owner must not have taken the typed text either.
        EXPECT_EQ(Plant::CountWhere(p.D().cliNormbookView, c.viewField, Variant("НЕ ПРИНЯТО")), 0);
    }
}

// Two opposite rules: a change in the norm itself reaches its view row at once, while a new name
// in the table of kinds does not. The view changes its kind name when a repair is given another
// kind, as the repair kind case of EditedSourcesUpdateTheirViewRowsOnly shows.
TEST(RulesView, GradeAndValueOfANormFollowAndKindRenameDoesNot) {
    TwoDepartments p;
    int g7 = p.Grade("седьмой", 7);
    p.GoCrew(p.crewsA[0]);
    Table& norms = p.D().cliRepCath;
    norms.First();
    int norm = norms.FieldByName("ID_RepCath").AsInteger();
    norms.Edit();
    norms.FieldByName("ICathegory").SetAsInteger(g7);
    norms.FieldByName("Value").SetAsFloat(12.3456);
    norms.Post();
    Table& v = p.D().cliNormbookView;
    EXPECT_EQ(Plant::ValueOf(v, "ID_RepCath", norm, "Cathegory").AsInt64(), 7);
    // Here 12.3456 becomes 12.35, so the view rounds to its two places; cutting the rest off would
    // give 12.34, read as 123400.
    EXPECT_EQ(Plant::ValueOf(v, "ID_RepCath", norm, "Value").AsScaled(), 123500);

    // Renaming the kind of repair in its reference table leaves the view as it was.
    Table& reps = p.D().cliReps;
    ASSERT_TRUE(reps.Locate("ID_Reps", Variant(p.reps)));
    reps.Edit();
    reps.FieldByName("Name_Reps").SetAsString("Переименован");
    reps.Post();
    // All seven view rows come from repairs of the one kind, so all seven must still carry the old
    // name.
    EXPECT_EQ(Plant::CountWhere(v, "Name_Reps", Variant("ТО-1")), 7);
    EXPECT_EQ(Plant::CountWhere(v, "Name_Reps", Variant("Переименован")), 0);
}

// The update has to find and change six view rows without the user noticing: the current row
// stays, and no range is left set that would hide the rest.
TEST(RulesView, ViewUpdateKeepsTheViewsCurrentRow) {
    TwoDepartments p;
    Table& v = p.D().cliNormbookView;
    // The last row is made current so that an update that leaves the view at its first row, or at
    // the rows it changed, is likely to show.
    v.Last();
    int current = v.FieldByName("ID_RepCath").AsInteger();
    p.GoDepart(p.depA);
    p.D().cliDepart.Edit();
    p.D().cliDepart.FieldByName("Name_Depart").SetAsString("Другое имя");
    p.D().cliDepart.Post();
    EXPECT_EQ(v.FieldByName("ID_RepCath").AsInteger(), current);
    EXPECT_FALSE(v.HasRange());
    EXPECT_EQ(v.RecordCount(), 7);
}

// ---- stamp and annual volume ---------------------------------------------------------------------------

TEST(RulesStamp, EquipmentPostsCarryTheClocksTime) {
    Plant p;
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    // The clock is set before DevType because the helper posts the row, and the post is what reads
    // the time.
    p.clock.now = {2023, 11, 5, 8, 15, 0, 0};
    int item = p.DevType(crew, 1, "Насос", "Н1", 1);
    Table& t = p.D().cliDevType;
    EXPECT_EQ(FormatDateTimeIso(t.FieldByName("DateTime").AsDateTime()), "2023-11-05T08:15:00");
    // The clock moves on between the posts, so a stamp written only when the row is created would
    // keep the 2023 time and fail the last check.
    p.clock.now = {2024, 1, 2, 23, 59, 58, 0};
    t.Edit();
    t.FieldByName("Dcount").SetAsFloat(3);
    t.Post();
    EXPECT_EQ(FormatDateTimeIso(Plant::ValueOf(t, "ID_DevType", item, "DateTime").AsDateTime()), "2024-01-02T23:59:58");
}

// The annual volume is quantity x RT x RT_PC, worked out when the repair is posted and then
// stored. It is not worked out again when the quantity changes in the equipment table, so the two
// may differ until the repair's next post.
TEST(RulesVolume, AnnualVolumeIsSetOnEveryPostOfARepair) {
    Plant p;
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    int item = p.DevType(crew, 1, "Насос", "Н1", 3);
    int rep = p.DevRep(item, 1, 0, 1.5, 0.3333);   // 3 x 1.5 x 0.3333: the double lies just below 1.49985
    Table& r = p.D().cliDevRep;
    // In ten-thousandths the exact product is 14998.5, midway between two values. The double just
    // below it gives 14998, where decimal arithmetic rounding halves up would give 14999, so this
    // line notices a change in how the product is computed.
    EXPECT_EQ(r.FieldByName("RCount").AsScaled(), 14998);
    // A new quantity leaves the volume as it was until the repair is posted again.
    Table& t = p.D().cliDevType;
    t.Edit();
    t.FieldByName("Dcount").SetAsFloat(4);
    t.Post();
    // With the new quantity the volume would be 4 x 1.5 x 0.3333 = 1.9998, or 19998. The old 14998
    // shows that nothing was recalculated.
    EXPECT_EQ(Plant::ValueOf(r, "ID_DevRep", rep, "RCount").AsScaled(), 14998);
    p.GoDevRep(rep);
    r.Edit();
    r.FieldByName("RT").SetAsFloat(2);
    r.Post();
    EXPECT_EQ(r.FieldByName("RCount").AsScaled(), 26664);   // 4 x 2 x 0.3333
}

// A master can move only if its detail can first leave its own row, which means posting a pending
// edit. When that post fails, the move has to fail before anything changes, at whatever level
// above the detail it was started.
TEST(RulesMasterDetail, AMasterDoesNotMoveWhileItsDetailCannotLeaveItsRow) {
    Plant p;
    TDM& dm = p.D();
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    int first = p.DevType(crew, 1, "Насос", "Н1", 1);
    int second = p.DevType(crew, 2, "Станок", "С1", 1);
    int rep = p.DevRep(first, 1, 0, 1, 1);
    int other = p.DevRep(second, 1, 0, 1, 1);
    p.GoDevRep(rep);
    // An annual volume the field cannot hold: the repair's post is refused.
    dm.cliDevRep.Edit();
    // Each factor is typed without complaint; it is their product, 1 x 999999999999 x 10, that
    // does not fit. The refusal comes at the post, and the row remains in edit.
    dm.cliDevRep.FieldByName("RT").SetAsFloat(999999999999.0);
    dm.cliDevRep.FieldByName("RT_PC").SetAsFloat(10);
    EXPECT_THROW(dm.cliDevRep.Post(), DataError);
    // Moving the equipment, or the crew above it, is refused as well: the repairs shown stay
    // those of the equipment shown, so nothing typed next goes under another item.
    const std::vector<std::function<void()>> moves = {[&] { dm.cliDevType.Last(); }, [&] { dm.cliDevType.MoveTo(1); },
                                                      [&] { dm.cliDevType.Locate("ID_DevType", Variant(second)); },
                                                      [&] { dm.cliCrew.First(); }};
    // The moves run one after another on the same state, so each refusal must leave everything as
    // it was for the next. The plant has a single crew, which means cliCrew.First() has no other
    // row to go to and still has to be refused.
    for (const auto& move : moves) {
        EXPECT_THROW(move(), DataError);
        EXPECT_EQ(dm.cliDevType.FieldByName("ID_DevType").AsInteger(), first);
        EXPECT_EQ(dm.cliDevRep.GetState(), Table::State::Edit);
        EXPECT_EQ(dm.cliDevRep.FieldByName("ID_DevRep").AsInteger(), rep);
    }
    // Once the edit is taken back, the master moves and its detail follows.
    dm.cliDevRep.Cancel();
    dm.cliDevType.Last();
    EXPECT_EQ(dm.cliDevType.FieldByName("ID_DevType").AsInteger(), second);
    EXPECT_EQ(dm.cliDevRep.FieldByName("ID_DevRep").AsInteger(), other);
}

// ---- owners of new rows ------------------------------------------------------------------------------------

TEST(RulesOwner, ADetailRowIsStartedOnlyUnderACurrentRowOfItsMaster) {
    // Each detail table, with the rows above its master made current but no row of the master
    // there: no way of starting a row starts one, and the error says what to add first. Once the
    // master has a row (the zero department and crew are rows like any other), the new row is
    // its.
    struct Case {
        // The table under test, the field that links it to its master, and the exact message
        // expected while the master has no row.
        const char* table;
        const char* link;
        const char* addFirst;
        std::function<int(Plant&)> above;           // the master's own owner, current; its key
        std::function<int(Plant&, int)> addOwner;   // a row of the master under it; its key
    };
    const auto depart = [](Plant& p) { return p.Depart("Цех"); };
    // The crew with this name and the key 1 is the system zero crew. It cannot be deleted, yet it
    // may own rows, so three of the cases use it as the master.
    const auto zeroCrew = [](Plant& p, int dep) { return p.Crew(dep, "<нет>", 1); };
    // Builds two levels at once, for the cases whose master lies below a crew.
    const auto crew = [](Plant& p) { return p.Crew(p.Depart("Цех"), "Бригада"); };
    const Case cases[] = {
        {"cliCrew", "IDepart", kAddDepartFirst, [](Plant&) { return 0; },
         [](Plant& p, int) { return p.Depart("<нет>", 1); }},
        {"cliCrewList", "ICrew", kAddCrewFirstForList, depart, zeroCrew},
        {"cliDevType", "ICrew", kAddCrewFirstForDevType, depart, zeroCrew},
        {"cliNormState", "ICrew", kAddCrewFirstForNormState, depart, zeroCrew},
        {"cliDevRep", "IDevType", kAddDevTypeFirst, crew,
         [](Plant& p, int c) { return p.DevType(c, 1, "Насос", "Н1", 1); }},
        {"cliRepCath", "IDevRep", kAddDevRepFirst, [&](Plant& p) { return p.DevType(crew(p), 1, "Насос", "Н1", 1); },
         [](Plant& p, int item) { return p.DevRep(item, 1, 0, 1, 1); }},
    };
    // Edit is listed with Insert and Append because the tables are empty here, and on an empty
    // table it has to meet the same error instead of starting a row.
    const std::pair<const char*, void (Table::*)()> starts[] = {
        {"Insert", &Table::Insert}, {"Append", &Table::Append}, {"Edit", &Table::Edit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Plant p;
        // The rows above the master are created before the counts are taken, so any difference
        // found later comes from the refused starts.
        const int up = c.above(p);
        Table& t = *p.D().TableByName(c.table);
        const std::vector<std::size_t> before = p.RowCounts();
        for (const auto& [name, start] : starts) {
            SCOPED_TRACE(name);
            try {
                (t.*start)();
                // Reached only if no exception came. The handler below takes DataError alone, so a
                // refusal of another type is not accepted as the expected one.
                ADD_FAILURE() << "a row was started";
            } catch (const DataError& e) { EXPECT_STREQ(e.what(), c.addFirst); }
            // The table has to be back in browse state after each refusal, which also lets the
            // next way of starting a row begin from the same point.
            EXPECT_EQ(t.GetState(), Table::State::Browse);
            EXPECT_TRUE(t.IsEmpty());
        }
        EXPECT_EQ(p.RowCounts(), before);
        EXPECT_TRUE(p.DialogTexts().empty());

        const int owner = c.addOwner(p, up);
        t.Insert();
        // The link is filled in by Insert, before anything is typed or posted.
        EXPECT_EQ(t.FieldByName(c.link).AsInteger(), owner);
        t.Post();
        EXPECT_EQ(t.StoreRowCount(), 1u);
        // StoreRowCount counts what the table holds and RecordCount what it shows under the
        // current master. Both being 1 means the new row was stored and is also visible under its
        // owner.
        EXPECT_EQ(t.RecordCount(), 1);
    }
}

// ---- confirmed cascades ------------------------------------------------------------------------------------

TEST(RulesCascade, DepartmentWithThreeCrewsAsksOnceAndTakesEverythingBelow) {
    // No answers are scripted, and the delete goes ahead: an unscripted question is answered Yes
    // by default. Tests that need a refusal have to say so.
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoDepart(p.depA);
    dm.cliDepart.Delete();

    // Each of the three crews would raise three questions if deleted by itself. Under a confirmed
    // department delete they are not asked, so the log holds one entry and not ten.
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_EQ(p.dlg.log[0].text, kDepartQ);
    EXPECT_EQ(p.dlg.log[0].icon, DlgIcon::Information);
    EXPECT_EQ(p.dlg.log[0].buttons, DlgButtons::YesNo);
    EXPECT_FALSE(Plant::Exists(dm.cliDepart, "ID_Depart", p.depA));
    // From here the numbers are department B's own rows: one crew, one item, one repair and one
    // norm, with nothing in the two tables it never used.
    EXPECT_EQ(dm.cliCrew.StoreRowCount(), 1u);
    EXPECT_EQ(dm.cliCrewList.StoreRowCount(), 0u);
    EXPECT_EQ(dm.cliDevType.StoreRowCount(), 1u);
    EXPECT_EQ(dm.cliDevRep.StoreRowCount(), 1u);
    EXPECT_EQ(dm.cliRepCath.StoreRowCount(), 1u);
    EXPECT_EQ(dm.cliNormState.StoreRowCount(), 0u);
    EXPECT_EQ(p.ViewRowsOf("ID_Depart", p.depA), 0);
    EXPECT_EQ(p.ViewRowsOf("ID_Depart", p.depB), 1);
    // DeleteInitiator must be empty again whichever way a delete ends; the tests of refusals and
    // errors check it as well.
    EXPECT_EQ(dm.DeleteInitiator, "");
    // Depth 0 means each push of the busy state was matched by a pop, and the count of pushes
    // shows that it was used at all.
    EXPECT_EQ(p.busy.depth, 0);
    EXPECT_GT(p.busy.pushes, 0);
    // The detail tables follow their masters again.
    EXPECT_EQ(dm.cliCrew.IndexFieldNames(), "IDepart;Name_Crew");
    EXPECT_FALSE(dm.cliCrew.HasRange());
    EXPECT_EQ(dm.cliDepart.FieldByName("ID_Depart").AsInteger(), p.depB);
    EXPECT_EQ(dm.cliCrew.FieldByName("ID_Crew").AsInteger(), p.crewB);
    EXPECT_EQ(dm.cliRepCath.RecordCount(), 1);
}

TEST(RulesCascade, ANoToACrewsQuestionKeepsWhatTheEarlierYesAnswersDeleted) {
    // A No at the first, second and third question: the crew stays, the steps answered Yes
    // before it have deleted their rows, the later steps have deleted nothing.
    const std::vector<std::string> asked = {kCrewQ1, kCrewQ2, kCrewQ3};
    // With no = 1 the answers are Yes, No: two questions are asked, the composition rows are gone,
    // and the equipment and staffing norms are still there.
    for (std::size_t no = 0; no < asked.size(); ++no) {
        SCOPED_TRACE("No at question " + std::to_string(no + 1));
        TwoDepartments p;
        TDM& dm = p.D();
        const int crew = p.crewsA[0];
        p.GoCrew(crew);
        p.dlg.answers.assign(no, DlgResult::Yes);
        p.dlg.answers.push_back(DlgResult::No);
        EXPECT_THROW(dm.cliCrew.Delete(), Abort);
        EXPECT_EQ(p.DialogTexts(), std::vector<std::string>(asked.begin(), asked.begin() + static_cast<long>(no) + 1));
        EXPECT_TRUE(Plant::Exists(dm.cliCrew, "ID_Crew", crew));
        // Exists must be true exactly when the No came at or before this step's question:
        // composition goes with the first Yes, equipment with the second.
        EXPECT_EQ(Plant::Exists(dm.cliCrewList, "ICrew", crew), no < 1);
        EXPECT_EQ(Plant::Exists(dm.cliDevType, "ICrew", crew), no < 2);
        EXPECT_EQ(p.ViewRowsOf("ID_Crew", crew), no < 2 ? 2 : 0);   // the equipment took its norms along
        // Staffing norms are the last step, so no refusal in this test comes after their delete:
        // they survive in all three rounds.
        EXPECT_TRUE(Plant::Exists(dm.cliNormState, "ICrew", crew));
        EXPECT_EQ(dm.DeleteInitiator, "");

        // Deleting it again asks only about what is left and, with every Yes, takes it all.
        p.dlg.Clear();
        dm.cliCrew.Delete();
        // A step with no rows left asks nothing, so the second delete begins with the question
        // that was refused. After a No at the third, only the third is asked again.
        EXPECT_EQ(p.DialogTexts(), std::vector<std::string>(asked.begin() + static_cast<long>(no), asked.end()));
        EXPECT_FALSE(Plant::Exists(dm.cliCrew, "ID_Crew", crew));
        EXPECT_FALSE(Plant::Exists(dm.cliNormState, "ICrew", crew));
        EXPECT_EQ(p.ViewRowsOf("ID_Crew", crew), 0);
        EXPECT_EQ(dm.DeleteInitiator, "");
    }
}

TEST(RulesCascade, AllThreeQuestionsForAFullCrew) {
    TwoDepartments p;
    p.GoCrew(p.crewsA[2]);
    p.D().cliCrew.Delete();
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{kCrewQ1, kCrewQ2, kCrewQ3}));
    // Four crews less one: the other two of department A and the one of B remain.
    EXPECT_EQ(p.D().cliCrew.StoreRowCount(), 3u);
}

TEST(RulesCascade, DepartmentHoldingTheZeroCrewStaysWithAllItsCrews) {
    Plant p;
    TDM& dm = p.D();
    int dep = p.Depart("Цех");
    // Ordinary crews are created on both sides of the zero crew. A cascade that deleted as it went
    // and stopped at the zero crew could already have lost one of them, along with its composition
    // row.
    int first = p.Crew(dep, "Первая");
    p.Crew(dep, "<нет>", 1);   // the system zero crew, under this department
    int last = p.Crew(dep, "Последняя");
    p.CrewList(first, 0);
    const std::vector<std::size_t> before = p.RowCounts();
    p.GoDepart(dep);
    EXPECT_THROW(dm.cliDepart.Delete(), Abort);
    // Refused before the question: asking to delete what cannot go would only lose the others.
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_EQ(p.dlg.log[0].text, kZeroWarning);
    EXPECT_EQ(p.dlg.log[0].icon, DlgIcon::Warning);
    EXPECT_EQ(p.dlg.log[0].buttons, DlgButtons::Ok);
    // Comparing the counts of all the tables is stronger than looking for the two crews alone: it
    // also covers the composition row under the first one.
    EXPECT_EQ(p.RowCounts(), before);
    EXPECT_TRUE(Plant::Exists(dm.cliCrew, "ID_Crew", first));
    EXPECT_TRUE(Plant::Exists(dm.cliCrew, "ID_Crew", last));
    EXPECT_EQ(dm.DeleteInitiator, "");
    EXPECT_EQ(p.busy.depth, 0);

    // A department without it is asked about as usual.
    int other = p.Depart("Другой цех");
    p.Crew(other, "Третья");
    p.GoDepart(other);
    p.dlg.Clear();
    p.dlg.answers = {DlgResult::No};
    EXPECT_THROW(dm.cliDepart.Delete(), Abort);
    EXPECT_EQ(
        p.DialogTexts(),
        (std::vector<std::string>{
            "Все бригады (1) в таблице бригад, соответствующие данному подразделению будут уничтожены. Согласны?"}));
    // A crew named so with another key is an ordinary crew.
    p.dlg.Clear();
    // No key is given, so the crew gets one of its own. Name and key must both match for a zero
    // record, and here the name alone does.
    p.Crew(other, "<нет>");
    p.GoDepart(other);
    dm.cliDepart.Delete();
    EXPECT_FALSE(Plant::Exists(dm.cliDepart, "ID_Depart", other));
}

TEST(RulesCascade, SystemZeroRecords) {
    struct Case {
        const char* name;
        int key;
        bool zero;
    };
    // The name is compared exactly: no trimming, no case folding, no prefix.
    const Case cases[] = {{"<нет>", 1, true},  {"<нет>", 7, false},  {"<нет> ", 1, false}, {" <нет>", 1, false},
                          {"<НЕТ>", 1, false}, {"<нет>1", 1, false}, {"<не", 1, false}};
    // Each case has its own plant, because a refused department with key 1 would still be there
    // when the next case creates one with the same key.
    for (const Case& c : cases) {
        Plant p;
        TDM& dm = p.D();
        p.Depart("Другой");
        int dep = p.Depart(c.name, c.key);
        p.GoDepart(dep);
        if (c.zero) {
            EXPECT_THROW(dm.cliDepart.Delete(), Abort);
            EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{kZeroWarning}));
        } else {
            dm.cliDepart.Delete();
            // The department has no crews, so an ordinary one goes without any question. An empty
            // log shows that the zero warning was not given either.
            EXPECT_TRUE(p.dlg.log.empty());
        }
        EXPECT_EQ(Plant::Exists(dm.cliDepart, "ID_Depart", dep), c.zero) << c.name << " " << c.key;
    }
    // The same rule for crews, where the refusal comes from the crew's own delete and not by way
    // of its department.
    Plant p;
    int dep = p.Depart("Цех");
    p.Crew(dep, "<нет>", 1);
    p.GoCrew(1);
    EXPECT_THROW(p.D().cliCrew.Delete(), Abort);
    EXPECT_EQ(p.DialogTexts(), (std::vector<std::string>{kZeroWarning}));
    EXPECT_TRUE(Plant::Exists(p.D().cliCrew, "ID_Crew", 1));
}

TEST(RulesCascade, ARefusedDeleteKeepsTheRowsPendingEdit) {
    // Each rule that can refuse a delete: the row stays in edit with what was typed, the
    // stored row unchanged; posting it then writes what was typed.
    struct Case {
        const char* what;
        // Some cases have to add a row before they make theirs current, such as a zero crew under
        // department B. This is done here, before the edit begins.
        std::function<Table&(TwoDepartments&)> go;   // makes the row current, returns its table
        const char* key;
        const char* field;
        std::vector<DlgResult> answers;
    };
    const Case cases[] = {
        {"department, No",
         [](TwoDepartments& p) -> Table& {
             p.GoDepart(p.depA);
             return p.D().cliDepart;
         },
         "ID_Depart",
         "Name_Depart",
         {DlgResult::No}},
        {"department holding the zero crew",
         [](TwoDepartments& p) -> Table& {
             p.Crew(p.depB, "<нет>", 1);
             p.GoDepart(p.depB);
             return p.D().cliDepart;
         },
         "ID_Depart",
         "Name_Depart",
         {}},
        {"zero crew",
         [](TwoDepartments& p) -> Table& {
             p.Crew(p.depB, "<нет>", 1);
             p.GoCrew(1);
             return p.D().cliCrew;
         },
         "ID_Crew",
         "Name_Crew",
         {}},
        {"crew, No at the second question",
         [](TwoDepartments& p) -> Table& {
             // The refusal comes halfway: the first Yes has already deleted the composition rows,
             // and the crew's pending edit must survive that as well.
             p.GoCrew(p.crewsA[0]);
             return p.D().cliCrew;
         },
         "ID_Crew",
         "Name_Crew",
         {DlgResult::Yes, DlgResult::No}},
        {"equipment item, No",
         [](TwoDepartments& p) -> Table& {
             p.GoDevType(p.itemB);
             return p.D().cliDevType;
         },
         "ID_DevType",
         "Naimen",
         {DlgResult::No}},
        {"repair, No",
         [](TwoDepartments& p) -> Table& {
             p.GoDevRep(p.repB);
             return p.D().cliDevRep;
         },
         "ID_DevRep",
         "R_No",
         {DlgResult::No}},
        {"kind of repair, No",
         [](TwoDepartments& p) -> Table& {
             p.D().cliReps.Locate("ID_Reps", Variant(static_cast<std::int64_t>(p.reps)));
             return p.D().cliReps;
         },
         "ID_Reps",
         "Name_Reps",
         {DlgResult::No}},
        {"nominal fund in use",
         [](TwoDepartments& p) -> Table& {
             p.D().cliDayFund.Locate("ID_DayFund", Variant(static_cast<std::int64_t>(p.fund)));
             return p.D().cliDayFund;
         },
         "ID_DayFund",
         "Name_DayFund",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoDepartments p;
        Table& t = c.go(p);
        const int id = t.FieldByName(c.key).AsInteger();
        // The stored value is taken before Edit, as the field gives the typed one afterwards.
        const Variant stored = t.FieldByName(c.field).Value();
        // R_No holds a number, so it is given a digit; the other fields take text. Either way the
        // value is compared as a string later.
        const std::string typed = std::string(c.field) == "R_No" ? "9" : "Набрано";
        t.Edit();
        t.FieldByName(c.field).SetAsString(typed);
        p.dlg.answers.assign(c.answers.begin(), c.answers.end());
        // With No as the default, a question beyond the scripted answers refuses the delete
        // instead of letting it go ahead.
        p.dlg.defaultAnswer = DlgResult::No;
        EXPECT_THROW(t.Delete(), Abort);
        EXPECT_FALSE(p.dlg.log.empty());   // the refusal was the rule's, with its message or question
        EXPECT_TRUE(Plant::Exists(t, c.key, id));
        EXPECT_EQ(t.GetState(), Table::State::Edit);
        EXPECT_TRUE(t.Modified());
        EXPECT_EQ(t.FieldByName(c.key).AsInteger(), id);
        // FieldByName reads the row in edit and ValueOf looks the row up as stored, so these lines
        // see the typed and the old value side by side.
        EXPECT_EQ(t.FieldByName(c.field).AsString(), typed);
        EXPECT_EQ(Plant::ValueOf(t, c.key, id, c.field), stored);
        t.Post();
        EXPECT_EQ(Plant::ValueOf(t, c.key, id, c.field).AsString(), typed);
    }

    // A delete that goes ahead drops the pending edit with the row.
    TwoDepartments p;
    p.GoCrew(p.crewsA[1]);
    Table& crews = p.D().cliCrew;
    crews.Edit();
    crews.FieldByName("Name_Crew").SetAsString("Набрано");
    crews.Delete();
    EXPECT_EQ(crews.GetState(), Table::State::Browse);
    EXPECT_FALSE(Plant::Exists(crews, "ID_Crew", p.crewsA[1]));
    // Looks for the typed text in all crews: the edit must be neither posted before the delete nor
    // carried over to the row that becomes current.
    EXPECT_EQ(Plant::CountWhere(crews, "Name_Crew", Variant(std::string("Набрано"))), 0);
}

// A crew without composition and equipment is asked only about what it has. The other crew has a
// norm of the same grade, which shows that the rows are chosen by crew.
TEST(RulesCascade, CrewWithNormRowsOnly) {
    Plant p;
    int g = p.Grade("третий", 3);
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    int other = p.Crew(dep, "Другая");
    p.NormState(crew, g);
    p.NormState(other, g);
    p.GoCrew(crew);
    p.D().cliCrew.Delete();
    EXPECT_EQ(p.DialogTexts(),
              (std::vector<std::string>{"Все нормативная иформация (1) в таблице <штатные нормативы>, соответствующие "
                                        "данной бригаде будет уничтожены. Согласны?"}));
    EXPECT_FALSE(Plant::Exists(p.D().cliNormState, "ICrew", crew));
    EXPECT_TRUE(Plant::Exists(p.D().cliNormState, "ICrew", other));
}

TEST(RulesCascade, KindOfRepairReachesRepairsOfEveryItem) {
    TwoDepartments p;
    TDM& dm = p.D();
    // The two repairs of this kind belong to crews of different departments. The repairs table
    // shows one item's repairs at a time, so a cascade limited to the rows shown would miss at
    // least one of them.
    int kind = p.Reps("Редкий");
    int item1 = p.DevType(p.crewsA[0], 2, "Кран", "К1", 1);
    int item2 = p.DevType(p.crewB, 2, "Кран", "К2", 1);
    int r1 = p.DevRep(item1, 1, kind, 1, 1);
    int r2 = p.DevRep(item2, 1, kind, 1, 1);
    int n1 = p.RepCath(r1, p.g3, 1);
    p.RepCath(r2, p.g3, 1);
    // The repairs table shows another item's repairs while the cascade runs.
    p.GoDevRep(p.repB);
    ASSERT_TRUE(dm.cliReps.Locate("ID_Reps", Variant(kind)));
    dm.cliReps.Delete();
    EXPECT_EQ(
        p.DialogTexts(),
        (std::vector<std::string>{
            "Все ремонты (2) в таблице <ремонты> в которых есть данный вид ремонта будут уничтожены. Согласны?"}));
    EXPECT_FALSE(Plant::Exists(dm.cliDevRep, "ID_DevRep", r1));
    EXPECT_FALSE(Plant::Exists(dm.cliDevRep, "ID_DevRep", r2));
    EXPECT_FALSE(Plant::Exists(dm.cliRepCath, "IDevRep", r1));
    EXPECT_FALSE(Plant::Exists(dm.cliRepCath, "IDevRep", r2));
    EXPECT_FALSE(Plant::Exists(dm.cliNormbookView, "ID_RepCath", n1));
    // The two norms added here are gone from the view, and the fixture's seven are untouched.
    EXPECT_EQ(dm.cliNormbookView.StoreRowCount(), 7u);
    // The cascade works across items, so afterwards the repairs table must have its usual order
    // back and show the current item's repairs, with the same row current as before.
    EXPECT_EQ(dm.cliDevRep.IndexFieldNames(), "IDevType;R_No");
    EXPECT_EQ(dm.cliDevRep.FieldByName("ID_DevRep").AsInteger(), p.repB);
    EXPECT_EQ(dm.cliDevRep.RecordCount(), 1);
}

TEST(RulesCascade, RepairAndNormDeletesTakeTheirViewRows) {
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoCrew(p.crewsA[0]);
    int rep = dm.cliDevRep.FieldByName("ID_DevRep").AsInteger();
    // A norm row alone: no question.
    int norm = dm.cliRepCath.FieldByName("ID_RepCath").AsInteger();
    // The crew's repair starts with two norms. Taking one away here makes the later question say
    // 1, which shows that the count is made at the time of the delete.
    dm.cliRepCath.Delete();
    EXPECT_TRUE(p.dlg.log.empty());
    EXPECT_FALSE(Plant::Exists(dm.cliNormbookView, "ID_RepCath", norm));
    // The repair: one question for its remaining norm.
    dm.cliDevRep.Delete();
    EXPECT_EQ(p.DialogTexts(),
              (std::vector<std::string>{"Все сотрудники (1) в таблице <тарификация ремонтов>, занимающиеся данным "
                                        "видом обслуживания будут уничтожены. Согласны?"}));
    EXPECT_EQ(p.ViewRowsOf("ID_DevRep", rep), 0);
    // Seven view rows less the two of this repair: one went with the norm, the other in the
    // cascade.
    EXPECT_EQ(dm.cliNormbookView.StoreRowCount(), 5u);
}

TEST(RulesCascade, NominalFundRefusedWhileReferencedThenDeleted) {
    Plant p;
    TDM& dm = p.D();
    int fund = p.DayFund(247);
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    p.CrewList(crew, fund);
    ASSERT_TRUE(dm.cliDayFund.Locate("ID_DayFund", Variant(fund)));
    EXPECT_THROW(dm.cliDayFund.Delete(), Abort);
    ASSERT_EQ(p.dlg.log.size(), 1u);
    // The refusal is a message and not a question: a fund in use cannot be deleted by agreeing to
    // it, and the rows that use it must go first.
    EXPECT_EQ(p.dlg.log[0].kind, Entry::Message);
    EXPECT_EQ(p.dlg.log[0].text,
              "Невозможно удалить. \rВ таблице <Состав бригад> еще есть ссылки на данный Номинальный фонд рабочего "
              "времени в днях");
    EXPECT_TRUE(Plant::Exists(dm.cliDayFund, "ID_DayFund", fund));

    // This was the only row that named the fund, so the same delete that was refused above now
    // passes without a dialog.
    dm.cliCrewList.Delete();   // no rule on composition rows
    p.dlg.Clear();
    ASSERT_TRUE(dm.cliDayFund.Locate("ID_DayFund", Variant(fund)));
    dm.cliDayFund.Delete();
    EXPECT_TRUE(p.dlg.log.empty());
    EXPECT_FALSE(Plant::Exists(dm.cliDayFund, "ID_DayFund", fund));
}

TEST(RulesCascade, APendingRowUnderTheDeletedRowGoesWithIt) {
    // A norm being entered under the repair is posted before the repair's children are
    // counted, so it is asked about and deleted instead of being posted afterwards as an orphan.
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoDevRep(p.repB);
    dm.cliRepCath.Insert();
    dm.cliRepCath.FieldByName("ICathegory").SetAsInteger(p.g4);
    dm.cliRepCath.FieldByName("Value").SetAsFloat(2);
    // The question says 2: the stored norm and the one still being entered. The final comparison
    // of row counts confirms that no norm was left without its view row, or the other way round.
    dm.cliDevRep.Delete();
    EXPECT_EQ(p.DialogTexts(),
              (std::vector<std::string>{"Все сотрудники (2) в таблице <тарификация ремонтов>, занимающиеся данным "
                                        "видом обслуживания будут уничтожены. Согласны?"}));
    EXPECT_FALSE(Plant::Exists(dm.cliRepCath, "IDevRep", p.repB));
    EXPECT_EQ(p.ViewRowsOf("ID_DevRep", p.repB), 0);
    EXPECT_EQ(dm.cliRepCath.StoreRowCount(), dm.cliNormbookView.StoreRowCount());
}

TEST(RulesCascade, ARepairBeingEditedToTheDeletedKindGoesWithIt) {
    // The repair is not under the kind of repair in the hierarchy, but its pending edit names
    // the kind: it is posted and counted, not posted afterwards with a dangling kind.
    TwoDepartments p;
    TDM& dm = p.D();
    int kind = p.Reps("Редкий");
    p.GoDevRep(p.repB);
    dm.cliDevRep.Edit();
    // No stored repair has this kind yet. The pending edit is the only reference, so the count of
    // 1 in the question can come from nowhere else.
    dm.cliDevRep.FieldByName("IRep").SetAsInteger(kind);
    ASSERT_TRUE(dm.cliReps.Locate("ID_Reps", Variant(kind)));
    dm.cliReps.Delete();
    EXPECT_EQ(
        p.DialogTexts(),
        (std::vector<std::string>{
            "Все ремонты (1) в таблице <ремонты> в которых есть данный вид ремонта будут уничтожены. Согласны?"}));
    EXPECT_FALSE(dm.cliDevRep.IsEditing());
    EXPECT_FALSE(Plant::Exists(dm.cliDevRep, "ID_DevRep", p.repB));
    EXPECT_FALSE(Plant::Exists(dm.cliDevRep, "IRep", kind));
    EXPECT_EQ(p.ViewRowsOf("ID_DevRep", p.repB), 0);
}

TEST(RulesCascade, EquipmentItemTakesItsRepairs) {
    TwoDepartments p;
    TDM& dm = p.D();
    // The second repair makes the count 2. The norm under the first goes too but is not asked
    // about: the question covers the level directly below the item.
    p.DevRep(p.itemB, 2, p.reps, 1, 1);
    p.GoDevType(p.itemB);
    dm.cliDevType.Delete();
    EXPECT_EQ(p.DialogTexts(),
              (std::vector<std::string>{"Все виды обслуживания (2) в таблице <ремонты>, соответствующие данному "
                                        "оборудованию будут уничтожены. Согласны?"}));
    EXPECT_FALSE(Plant::Exists(dm.cliDevType, "ID_DevType", p.itemB));
    EXPECT_FALSE(Plant::Exists(dm.cliDevRep, "IDevType", p.itemB));
    EXPECT_EQ(p.ViewRowsOf("ID_DevType", p.itemB), 0);
}

TEST(RulesCascade, NominalFundOfAPendingCompositionRowIsInUse) {
    Plant p;
    TDM& dm = p.D();
    int fund = p.DayFund(247);
    p.Crew(p.Depart("Цех"), "Бригада");
    dm.cliCrewList.Insert();
    // The fund is named only by a row that has not been posted. Here the pending row is taken into
    // account without being posted, unlike in the two tests where a pending row is posted and then
    // deleted in the cascade.
    dm.cliCrewList.FieldByName("IDayFundNom").SetAsInteger(fund);
    ASSERT_TRUE(dm.cliDayFund.Locate("ID_DayFund", Variant(fund)));
    EXPECT_THROW(dm.cliDayFund.Delete(), Abort);
    EXPECT_EQ(p.dlg.log.size(), 1u);
    EXPECT_TRUE(Plant::Exists(dm.cliDayFund, "ID_DayFund", fund));
    EXPECT_EQ(dm.cliCrewList.GetState(), Table::State::Insert);   // the entry is left as it was
}

TEST(RulesCascade, ARowThatOutlivesItsDeleteKeepsTheParent) {
    // A delete rule that lets the delete "succeed" while a row with the same parent remains
    // (here: it adds one) must not leave that row without its crew.
    Plant p;
    TDM& dm = p.D();
    int g = p.Grade("третий", 3);
    int dep = p.Depart("Цех");
    int crew = p.Crew(dep, "Бригада");
    p.NormState(crew, g);
    p.NormState(crew, g);
    // Each deleted norm is replaced by another for the same crew, so the table never runs out of
    // them. A cascade that repeated until no child was left would not end; it has to finish, find
    // that rows remain and keep the crew.
    dm.cliNormState.BeforeDelete = [](Table& t) {
        // The row is added through a clone, as the table itself is in the middle of a delete.
        auto c = t.CloneCursor();
        int icrew = t.FieldByName("ICrew").AsInteger();
        c->Insert();
        c->FieldByName("ICrew").SetAsInteger(icrew);
        c->Post();
    };
    p.GoCrew(crew);
    EXPECT_THROW(dm.cliCrew.Delete(), Abort);
    EXPECT_TRUE(Plant::Exists(dm.cliCrew, "ID_Crew", crew));
    EXPECT_EQ(dm.DeleteInitiator, "");
    EXPECT_EQ(p.busy.depth, 0);
}

TEST(RulesCascade, ANormWhoseViewRowCannotGoStays) {
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoDevRep(p.repB);
    int norm = dm.cliRepCath.FieldByName("ID_RepCath").AsInteger();
    // A read-only view makes the delete of the view row fail. The norm depends on it: losing only
    // one of the two would break the pairing of norms and view rows.
    dm.cliNormbookView.ReadOnly = true;
    EXPECT_THROW(dm.cliRepCath.Delete(), Abort);
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_EQ(p.dlg.log[0].kind, Entry::Error);
    EXPECT_TRUE(Plant::Exists(dm.cliRepCath, "ID_RepCath", norm));
    EXPECT_TRUE(Plant::Exists(dm.cliNormbookView, "ID_RepCath", norm));
    // Within a cascade the repair stays too, with nothing of it lost from the view.
    p.dlg.Clear();
    // The question about the norms gets the default Yes, so this Abort comes from the failing view
    // row and not from an answer. It has to reach the repair through the cascade and stop its
    // delete too.
    EXPECT_THROW(dm.cliDevRep.Delete(), Abort);
    EXPECT_TRUE(Plant::Exists(dm.cliDevRep, "ID_DevRep", p.repB));
    EXPECT_TRUE(Plant::Exists(dm.cliNormbookView, "ID_RepCath", norm));
    EXPECT_EQ(dm.DeleteInitiator, "");
    EXPECT_EQ(dm.cliNormbookView.IndexFieldNames(), "Name_Depart");
}

TEST(RulesCascade, ErrorWhileCountingRestoresTheHourglass) {
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoCrew(p.crewsA[0]);
    // A closed table makes the count throw DataError, not the Abort of a refusal. The error passes
    // through to the caller, but the busy state and DeleteInitiator must still be put back on the
    // way.
    dm.cliCrewList.Close();
    EXPECT_THROW(dm.cliCrew.Delete(), DataError);
    EXPECT_EQ(p.busy.depth, 0);
    EXPECT_GT(p.busy.pushes, 0);
    EXPECT_TRUE(Plant::Exists(dm.cliCrew, "ID_Crew", p.crewsA[0]));
    EXPECT_EQ(dm.DeleteInitiator, "");
}

TEST(RulesCascade, CountingLeavesTheTablesCursorAlone) {
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoCrew(p.crewsA[1]);
    int before = dm.cliCrewList.FieldByName("ID_CrewList").AsInteger();
    // Counts the rows of a crew other than the one the table is showing, so the count cannot rely
    // on the table's current range.
    EXPECT_EQ(dm.CountChildren(dm.cliCrewList, "ICrew", Variant(p.crewsA[0])), 2);
    // Counts by a field that is not the table's link: grade g3 has one norm in each crew of A and
    // one in B, which makes 4.
    EXPECT_EQ(dm.CountChildren(dm.cliRepCath, "ICathegory", Variant(p.g3)), 4);
    EXPECT_EQ(dm.cliCrewList.FieldByName("ID_CrewList").AsInteger(), before);
    EXPECT_EQ(dm.cliCrewList.IndexFieldNames(), "ICrew;Cathegory");
}

// ---- scroll rule ---------------------------------------------------------------------------------------------

TEST(RulesScroll, EveryChangeOfTheCurrentRepairClearsFixLocated) {
    TwoDepartments p;
    TDM& dm = p.D();
    p.GoCrew(p.crewsA[0]);
    int item = dm.cliDevType.FieldByName("ID_DevType").AsInteger();
    // A second repair gives First and Locate another row to go to within the same item.
    int second = p.DevRep(item, 2, p.reps, 1, 1);
    dm.FixLocated = true;
    dm.cliDevRep.First();
    EXPECT_FALSE(dm.FixLocated);
    // The flag is set again before each step, because the step before has cleared it.
    dm.FixLocated = true;
    ASSERT_TRUE(dm.cliDevRep.Locate("ID_DevRep", Variant(second)));
    EXPECT_FALSE(dm.FixLocated);
    dm.FixLocated = true;
    dm.cliDevRep.Insert();
    EXPECT_FALSE(dm.FixLocated);
    dm.cliDevRep.Cancel();
    // Set only after the Cancel, so that the clearing checked next belongs to the change of crew
    // and not to leaving the inserted row.
    dm.FixLocated = true;
    p.GoCrew(p.crewsA[1]);   // following a new master row
    EXPECT_FALSE(dm.FixLocated);
    p.GoDevRep(second);
    dm.FixLocated = true;
    dm.cliDevRep.Delete();   // the current repair goes: another one becomes current
    EXPECT_FALSE(dm.FixLocated);
}
