// Record identifiers: the per-table counter worked out once per run from every stored row.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "data/Messages.h"
#include "tests/data/StoreFixture.h"

using namespace storetest;

namespace {

// A row of the other-losses table with a key set by hand (as a loaded store would hold it).
void AddLoss(TDM& dm, int key, const char* name) {
    // Append already gives the row a generated key, so the key set below replaces it. This lets a
    // caller store keys in any order, such as 1, 5, 3.
    dm.cliLostDayMiscPC.Append();
    dm.cliLostDayMiscPC.FieldByName("Name_LostDayMiscPC").SetAsString(name);
    dm.cliLostDayMiscPC.FieldByName("ID_LostDayMiscPC").SetAsInteger(key);
    dm.cliLostDayMiscPC.Post();
}

// Saves the tables and starts a new run on the saved store.
std::unique_ptr<TDM> Restart(Harness& h, std::unique_ptr<TDM> dm) {
    // The tables built in memory reach the next module only through this file, since Load reads
    // the same StorePath.
    EXPECT_TRUE(dm->SaveStoreTo(h.StorePath()));
    // The old module has to go before the next one loads: a loaded module holds the data folder's
    // lock, and a second one on the same folder is refused.
    dm.reset();
    auto next = h.Load();
    // A refused folder or an unreadable store would show a dialog, so an empty log means the load
    // went through.
    EXPECT_TRUE(h.dialogs.log.empty());
    return next;
}

// Starts a row and reads the key given on insertion, before anything is posted. The row is left in
// entry, so the caller decides whether to Post or Cancel it.
int NewKey(Table& t, const char* key) {
    t.Append();
    return t.FieldByName(key).AsInteger();
}

// A row with key 1 and `name`, as the zero rows and the first row of a table are keyed.
void AddFirst(Table& t, const char* nameField, const char* keyField, const char* name = "<нет>") {
    // After Post the new row stays current, so detail rows appended next are linked to key 1.
    t.Append();
    t.FieldByName(nameField).SetAsString(name);
    t.FieldByName(keyField).SetAsInteger(1);
    t.Post();
}

}   // namespace

// The highest key, 5, sits between 1 and 3 in stored order, so a scan that trusted the last row
// would give 4 instead of 6. The second new row gets 7 from the running counter.
TEST(StoreIds, FirstNewRowTakesTheHighestKeyPlusOne) {
    Harness h;
    auto dm = h.Fresh();
    AddLoss(*dm, 1, "а");
    AddLoss(*dm, 5, "б");
    AddLoss(*dm, 3, "в");
    dm = Restart(h, std::move(dm));
    Table& t = dm->cliLostDayMiscPC;
    EXPECT_EQ(NewKey(t, "ID_LostDayMiscPC"), 6);
    t.FieldByName("Name_LostDayMiscPC").SetAsString("г");
    t.Post();
    EXPECT_EQ(NewKey(t, "ID_LostDayMiscPC"), 7);
}

// cliDepart holds only key 1 and cliReps holds no rows, yet both give 2: key 1 stays set aside for
// the zero record even when that record is absent.
TEST(StoreIds, EmptyTableOrOnlyTheZeroRecordStartsAtTwo) {
    Harness h;
    auto dm = h.Fresh();
    dm->cliDepart.Append();
    dm->cliDepart.FieldByName("Name_Depart").SetAsString("<нет>");
    dm->cliDepart.FieldByName("ID_Depart").SetAsInteger(1);
    dm->cliDepart.Post();
    dm = Restart(h, std::move(dm));
    EXPECT_EQ(NewKey(dm->cliDepart, "ID_Depart"), 2);
    EXPECT_EQ(NewKey(dm->cliReps, "ID_Reps"), 2);
}

// The composition table shows only the current crew's rows. Crew A has keys 2 and 3 and crew B has
// 40, so a scan of the visible rows alone would give 4, while the expected key is 41.
TEST(StoreIds, ScanCoversTheRowsOfEveryMasterRow) {
    Harness h;
    auto dm = h.Fresh();
    AddFirst(dm->cliDepart, "Name_Depart", "ID_Depart");
    // Leaves the added crew current, which is what puts the following addPlace rows under it.
    auto addCrew = [&](const char* name) {
        dm->cliCrew.Append();
        dm->cliCrew.FieldByName("Name_Crew").SetAsString(name);
        dm->cliCrew.Post();
        return dm->cliCrew.FieldByName("ID_Crew").AsInteger();
    };
    auto addPlace = [&](int key, const char* name) {
        dm->cliCrewList.Append();
        dm->cliCrewList.FieldByName("ProfNaimen").SetAsString(name);
        dm->cliCrewList.FieldByName("ID_CrewList").SetAsInteger(key);
        dm->cliCrewList.Post();
    };
    const int crewA = addCrew("Бригада А");
    addPlace(2, "слесарь");
    addPlace(3, "сварщик");
    const int crewB = addCrew("Бригада Б");
    addPlace(40, "электрик");
    dm = Restart(h, std::move(dm));

    Table& cl = dm->cliCrewList;
    // Moving the master to crew A narrows the composition table to that crew's two rows.
    ASSERT_TRUE(dm->cliCrew.Locate("ID_Crew", Variant(crewA)));
    ASSERT_EQ(cl.RecordCount(), 2);
    cl.Last();
    // Remembers the row that was current before the insert, to check that Cancel returns to it.
    const int before = cl.FieldByName("ID_CrewList").AsInteger();
    cl.Insert();
    EXPECT_EQ(cl.FieldByName("ID_CrewList").AsInteger(), 41);
    EXPECT_EQ(cl.FieldByName("ICrew").AsInteger(), crewA);
    EXPECT_EQ(cl.GetState(), Table::State::Insert);
    // The scan leaves the table as it was: the same crew's rows, the same current row.
    EXPECT_EQ(cl.RecordCount(), 2);
    cl.Cancel();
    EXPECT_EQ(cl.FieldByName("ID_CrewList").AsInteger(), before);
    EXPECT_EQ(cl.RecordCount(), 2);
    ASSERT_TRUE(dm->cliCrew.Locate("ID_Crew", Variant(crewB)));
    EXPECT_EQ(cl.RecordCount(), 1);
}

// Keys 2 to 5 are stored. In the run, 6 is cancelled, 7 is posted and deleted, and 8 is cancelled,
// so the saved store again ends at 5 and the next run starts at 6.
TEST(StoreIds, NumbersAreNotReusedWithinARunButAreAfterARestart) {
    Harness h;
    auto dm = h.Fresh();
    for (int k = 2; k <= 5; ++k) AddLoss(*dm, k, "потеря");
    dm = Restart(h, std::move(dm));
    Table& t = dm->cliLostDayMiscPC;
    EXPECT_EQ(NewKey(t, "ID_LostDayMiscPC"), 6);
    t.Cancel();
    EXPECT_EQ(NewKey(t, "ID_LostDayMiscPC"), 7) << "a cancelled row's number is not handed out again";
    t.Post();
    ASSERT_TRUE(t.Locate("ID_LostDayMiscPC", Variant(7)));
    t.Delete();
    EXPECT_EQ(NewKey(t, "ID_LostDayMiscPC"), 8) << "nor is a deleted row's";
    t.Cancel();

    dm = Restart(h, std::move(dm));
    EXPECT_EQ(NewKey(dm->cliLostDayMiscPC, "ID_LostDayMiscPC"), 6) << "the counter is worked out afresh";
}

// Here the key field is plain ID, without the underscore that the other tables' key names have.
TEST(StoreIds, WorkingDayLengthsAreKeyedByTheirFieldID) {
    Harness h;
    auto dm = h.Fresh();
    Table& t = dm->cliWorkDayLenth;
    EXPECT_EQ(NewKey(t, "ID"), 2);
    t.FieldByName("Name").SetAsString("8 часов");
    t.FieldByName("Lenth").SetAsFloat(8);
    t.Post();
    EXPECT_EQ(NewKey(t, "ID"), 3);
    t.FieldByName("Name").SetAsString("12 часов");
    t.FieldByName("Lenth").SetAsFloat(12);
    t.Post();
    // A crew composition row that picks the new length gets its hours.
    AddFirst(dm->cliDepart, "Name_Depart", "ID_Depart");
    // A composition row belongs to a crew and a crew to a department, so both owners are added
    // first.
    AddFirst(dm->cliCrew, "Name_Crew", "ID_Crew");
    dm->cliCrewList.Append();
    dm->cliCrewList.FieldByName("IWorkDayLenth").SetAsInteger(3);
    // AsScaled counts ten-thousandths: 12 hours is 12 × 10000 = 120000. The hours arrive as soon
    // as the reference is set, before any Post.
    EXPECT_EQ(dm->cliCrewList.FieldByName("WorkDayLenth").AsScaled(), 120000);
}

TEST(StoreIds, KeyFieldOfEveryTable) {
    // The first field whose name holds "ID_"; in the view that is ID_Depart. A detail row takes
    // its owner's key (1) in its link field; every other reference starts empty.
    Harness h;
    auto dm = h.Fresh();
    AddFirst(dm->cliDepart, "Name_Depart", "ID_Depart");
    AddFirst(dm->cliCrew, "Name_Crew", "ID_Crew");
    AddFirst(dm->cliDevType, "Naimen", "ID_DevType", "Насос");
    // With this row each master table has a row of key 1 for its details to link to.
    dm->cliDevRep.Append();
    dm->cliDevRep.FieldByName("ID_DevRep").SetAsInteger(1);
    dm->cliDevRep.Post();
    dm = Restart(h, std::move(dm));   // the counters start from the stored keys
    const std::map<std::string, std::string> links{{"cliCrew", "IDepart"},    {"cliCrewList", "ICrew"},
                                                   {"cliDevType", "ICrew"},   {"cliDevRep", "IDevType"},
                                                   {"cliRepCath", "IDevRep"}, {"cliNormState", "ICrew"}};
    // Matched by position with Tables(), so a change in the order or number of tables has to be
    // repeated here and in the loop bound.
    const char* const keys[] = {"ID_LostDayMiscPC", "ID",         "ID_Cathegory", "ID_LostDayUsed", "ID_DayFund",
                                "ID_Reps",          "ID_Depart",  "ID_Crew",      "ID_CrewList",    "ID_DevType",
                                "ID_DevRep",        "ID_RepCath", "ID_NormState", "ID_Depart"};
    for (size_t k = 0; k < 14; ++k) {
        Table& t = *dm->Tables()[k];
        SCOPED_TRACE(t.Name());
        t.Append();
        for (int i = 0; i < t.FieldCount(); ++i) {
            const auto link = links.find(t.Name());
            if (t.Def(i).name == keys[k]) {
                EXPECT_EQ(t.Fields(i).AsInteger(), 2);
            } else if (link != links.end() && t.Def(i).name == link->second) {
                EXPECT_EQ(t.Fields(i).AsInteger(), 1) << t.Def(i).name;
            } else if (t.Def(i).name.rfind("ID", 0) == 0) {
                // The condition is a prefix test: it takes in IDepart as well as ID_Crew, while a
                // name like ICathegory is passed over.
                EXPECT_TRUE(t.Fields(i).IsNull()) << t.Def(i).name;
            }
        }
        // Cancelling brings back the master's row with key 1; otherwise the detail tables later in
        // the loop would not find it current.
        t.Cancel();
    }
}

TEST(StoreIds, TableWithoutKeyFieldRaisesAfterTheRowIsStarted) {
    Harness h;
    auto dm = h.Fresh();
    // IDepart has no underscore after ID, so neither field qualifies as a key.
    Table t("cliNotes", {FieldDef::Text("Name", 20), FieldDef::Int("IDepart")});
    t.AfterInsert = [&](Table& x) { dm->GenIDAfterInsert(x); };
    t.Open();
    try {
        t.Append();
        FAIL() << "no error";
    } catch (const DataError& e) { EXPECT_STREQ(e.what(), nb::kNoKeyField); }
    // The error comes after the row is started, so the row stays in entry and can still be filled
    // and posted.
    EXPECT_EQ(t.GetState(), Table::State::Insert);
    EXPECT_EQ(t.Tag, 0);
    t.FieldByName("Name").SetAsString("можно заполнить");
    t.Post();
    EXPECT_EQ(t.RecordCount(), 1);
}

// The highest stored key is INT_MAX, and one more does not fit an int, so Append raises DataError.
TEST(StoreIds, ExhaustedCounterIsRefusedInsteadOfWrapping) {
    Harness h;
    auto dm = h.Fresh();
    AddLoss(*dm, INT_MAX, "последняя");
    dm = Restart(h, std::move(dm));
    EXPECT_THROW(dm->cliLostDayMiscPC.Append(), DataError);
    // The current row is now the one just started, not the stored one with INT_MAX, and it was
    // given no key.
    EXPECT_TRUE(dm->cliLostDayMiscPC.FieldByName("ID_LostDayMiscPC").IsNull());
}
