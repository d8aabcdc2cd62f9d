// The store file: layout, load, save, the save flag, the backup copy and every failure path.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "data/Messages.h"
#include "tests/data/StoreFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StoreImage.h"

using namespace storetest;

namespace {

using nb::kOutdatedCopy;
using nb::kReadFailure;
using nb::kSaveFailure;

// Writes the sample plant as the store of the harness's folder and returns its bytes.
std::string SampleStore(Harness& h) {
    // The dialog log and the file operation counts are cleared after the setup save, so a test
    // sees only what its own steps caused.
    auto dm = h.Fresh();
    FillSample(*dm);
    EXPECT_TRUE(dm->SaveStoreTo(h.StorePath()));
    h.dialogs.Clear();
    h.files.Reset();
    return ReadBytes(h.StorePath());
}

using nbtest::Le32;
using nbtest::PutLe32;
using nbtest::RecordOffsets;

// Builds one store record: a four-byte little-endian length, then the body. The length counts the
// body alone, so "abc" becomes 03 00 00 00 followed by the three letters.
std::string Record(const std::string& body) {
    std::string r(4, '\0');
    PutLe32(r, 0, static_cast<std::uint32_t>(body.size()));
    return r + body;
}

// The outer index is the table's position in Tables(), so the results of two modules can be
// compared table by table.
std::vector<std::vector<std::string>> AllStoredRows(TDM& dm) {
    std::vector<std::vector<std::string>> out;
    for (Table* t : dm.Tables()) out.push_back(StoredRows(*t));
    return out;
}

// Lends the harness's files, dialogs and clock by pointer, so the harness must outlive the result.
// Backup and part size keep their defaults until the caller sets them.
StoreSaveEnv SaveEnv(Harness& h) {
    StoreSaveEnv env;
    env.files = &h.files;
    env.dialogs = &h.dialogs;
    env.clock = &h.clock;
    return env;
}

// Posts the row at once, so no department is left in entry when the caller goes on to save.
void AddDepartment(TDM& dm, const char* name) {
    dm.cliDepart.Append();
    dm.cliDepart.FieldByName("Name_Depart").SetAsString(name);
    dm.cliDepart.Post();
}

}   // namespace

// ---- layout and round trip ---------------------------------------------------------------------

TEST(StoreFile, RecordKRepeatsThePacketsOfTables1ToK) {
    Harness h;
    auto dm = h.Fresh();
    FillSample(*dm);
    ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
    const std::string img = ReadBytes(h.StorePath());

    // Walks the records by their lengths. With packets of 10, 20 and 30 bytes the first three
    // bodies would be 10, 30 and 60 bytes long, each one the previous body plus the table's own
    // packet.
    std::size_t at = 0;
    std::string previous;
    for (Table* t : dm->Tables()) {
        SCOPED_TRACE(t->Name());
        // These two checks are ASSERTs because the reads after them rely on the bytes being there.
        // They also keep the position within the image, so the unsigned subtraction cannot wrap.
        ASSERT_GE(img.size() - at, 4u);
        const std::uint32_t len = Le32(img, at);
        ASSERT_LE(len, img.size() - at - 4);
        const std::string body = img.substr(at + 4, len);
        at += 4 + len;
        std::string own;
        t->SaveToStream(own);
        // The sizes must agree before the parts are compared: substr throws when its start lies
        // past the end, as it would for a body shorter than the previous one.
        ASSERT_EQ(body.size(), previous.size() + own.size());
        EXPECT_EQ(body.substr(0, previous.size()), previous);
        EXPECT_EQ(body.substr(previous.size()), own);
        previous = body;
    }
    EXPECT_EQ(at, img.size()) << "nothing after the fourteenth record";
    EXPECT_TRUE(h.dialogs.log.empty());
    // The store is the sole entry left, so a save cleans up its temporary file.
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
}

TEST(StoreFile, PacketsMadeOnEveryCoreGiveTheBytesOfOneTableAfterAnother) {
    Harness h;
    auto dm = h.Fresh();
    FillSample(*dm);
    // Tables of very different sizes, together past a huge page, and a row still being entered.
    const std::string wide(190, 'w');
    // The padding alone is 12,000 x 190 = 2,280,000 characters. The packet is repeated in the
    // record of every later table, which is what carries the store past the size asserted below.
    for (int i = 0; i < 12000; ++i) AddDepartment(*dm, ("Цех " + std::to_string(i) + wide).c_str());
    for (int i = 0; i < 4000; ++i) {
        dm->cliReps.Append();
        Set(dm->cliReps, "Name_Reps", "Ремонт вида " + std::to_string(i));
        dm->cliReps.Post();
    }
    for (int i = 0; i < 3000; ++i) {
        dm->cliCathegory.Append();
        Set(dm->cliCathegory, "Name_Cathegory", std::to_string(i) + " разряд");
        Set(dm->cliCathegory, "Cathegory", i);
        dm->cliCathegory.Post();
    }
    dm->cliCrew.Append();
    Set(dm->cliCrew, "Name_Crew", "Бригада в правке");
    ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
    // The save itself posted the open row. The reload below therefore counts 2 crews, the sample's
    // and this one.
    EXPECT_FALSE(dm->cliCrew.IsEditing());

    // The packets are taken after the save on purpose: before it the crew row was still in entry
    // and not yet posted.
    std::vector<std::string> packets;
    for (Table* t : dm->Tables()) {
        packets.emplace_back();
        t->SaveToStream(packets.back());
    }
    const std::string expected = nbtest::StoreOf(packets);
    ASSERT_GT(expected.size(), std::size_t{8} << 20) << "past the writer's own buffer";
    const std::string saved = ReadBytes(h.StorePath());
    // The sizes are compared first for a short hint. The contents go through EXPECT_TRUE because
    // EXPECT_EQ would print megabytes of binary on a mismatch.
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << "the saved store differs from its tables written one by one";
    EXPECT_EQ(h.Load()->cliCrew.StoreRowCount(), 2u);

    // The backup copy, read back from the store just written a buffer at a time, holds them too.
    StoreSaveEnv env = SaveEnv(h);
    env.backup = true;
    ASSERT_TRUE(WriteStore(h.StorePath(), dm->Tables(), env));
    EXPECT_TRUE(ReadBytes(h.dir / TDM::BackupFileName(h.clock.now)) == expected);
    EXPECT_TRUE(h.dialogs.log.empty());
}

// Packets made in parts of any size, down to a row a part, give the same bytes, and so does
// the backup copy.
TEST(StoreFile, PacketsInPartsOfAnySizeGiveTheSameBytes) {
    Harness h;
    auto dm = h.Fresh();
    FillSample(*dm);
    for (int i = 0; i < 300; ++i) AddDepartment(*dm, ("Цех " + std::to_string(i)).c_str());
    std::vector<std::string> packets;
    for (Table* t : dm->Tables()) {
        packets.emplace_back();
        t->SaveToStream(packets.back());
    }
    const std::string expected = nbtest::StoreOf(packets);
    // One byte is less than a row, 700 bytes cuts the larger tables into several parts, and 64 MiB
    // is more than this whole store needs.
    for (std::size_t partBytes : {std::size_t{1}, std::size_t{700}, std::size_t{64} << 20}) {
        SCOPED_TRACE(partBytes);
        // A backup whose name exists is kept, and the name comes from the same clock reading on
        // each pass. Without the removal the later passes would compare the first pass's copy.
        // Removing a file that isn't there is no error, so the first pass is fine.
        std::filesystem::remove(h.dir / TDM::BackupFileName(h.clock.now));
        StoreSaveEnv env = SaveEnv(h);
        env.backup = true;
        env.partBytes = partBytes;
        ASSERT_TRUE(WriteStore(h.StorePath(), dm->Tables(), env));
        EXPECT_TRUE(ReadBytes(h.StorePath()) == expected);
        EXPECT_TRUE(ReadBytes(h.dir / TDM::BackupFileName(h.clock.now)) == expected);
    }
    EXPECT_TRUE(h.dialogs.log.empty());
}

TEST(StoreFile, SaveAndLoadRoundTripOfEveryTable) {
    Harness h;
    // The rows are copied out as text and so outlive the module that made them, which is gone
    // before the store is loaded again.
    std::vector<std::vector<std::string>> before;
    {
        auto dm = h.Fresh();
        FillSample(*dm);
        before = AllStoredRows(*dm);
        ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
    }
    auto dm = h.Load();
    EXPECT_TRUE(h.dialogs.log.empty());
    EXPECT_EQ(h.terminations, 0);
    for (size_t k = 0; k < before.size(); ++k) {
        Table& t = *dm->Tables()[k];
        // An empty table would make the comparison below pass without proving anything, so the
        // sample must fill each table.
        EXPECT_FALSE(before[k].empty()) << t.Name();
        EXPECT_EQ(StoredRows(t), before[k]) << t.Name();
        EXPECT_TRUE(t.Active());
        EXPECT_FALSE(t.ReadOnly);
    }
    // Read back the program's way: texts, both decimal kinds, small integers.
    EXPECT_TRUE(dm->cliDepart.Locate("Name_Depart", Variant("Цех №1 — ёлочный")));
    // There is no Locate here: the sample holds one crew, and the load must leave the table
    // positioned on it.
    EXPECT_EQ(dm->cliCrew.FieldByName("Name_Crew").AsString(), "Бригада Щукина");
    // AsScaled gives the decimal as a whole number, so the comparison is exact, sign included,
    // with no floating-point rounding.
    EXPECT_EQ(dm->cliCrew.FieldByName("PlanHour").AsScaled(), -123456);
    EXPECT_EQ(dm->cliCrewList.FieldByName("ProfNum").AsScaled(), 12500);
    EXPECT_EQ(dm->cliCathegory.Lookup("Cathegory", Variant(4), "Name_Cathegory").AsString(), "Ёмкостный 4");
    EXPECT_EQ(dm->cliNormbookView.Lookup("ID_RepCath", Variant(99), "Value").AsScaled(), 1200);
}

// ---- the save flag -----------------------------------------------------------------------------------

TEST(StoreFile, OnlyAFalseSaveFlagWarnsAtStartAndTheLoadGoesOn) {
    struct Case {
        const char* flag;
        int warnings;
    };
    // The comparison is exact and case-sensitive: "false" gives no warning, nor does any other
    // text here but "False". The null entry stands for a setting that is not there at all.
    const Case cases[] = {{nullptr, 0}, {"True", 0}, {"No Register", 0}, {"false", 0}, {"False", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "(missing)");
        Harness h;
        SampleStore(h);
        if (c.flag) h.settings.values["HDD_Save_Base"] = c.flag;
        auto dm = h.Load();
        ASSERT_EQ(h.dialogs.log.size(), static_cast<size_t>(c.warnings));
        if (c.warnings) {
            EXPECT_EQ(h.dialogs.log[0].kind, ScriptedDialogs::Entry::Message);
            EXPECT_EQ(h.dialogs.log[0].text, kOutdatedCopy);
        }
        // Checked for each flag value, so the warning is shown to be a notice that neither stops
        // nor shortens the load.
        EXPECT_EQ(dm->cliDepart.StoreRowCount(), 1u);
        EXPECT_EQ(dm->cliRepCath.StoreRowCount(), 1u);
    }
}

TEST(StoreFile, CompleteSaveRecordsTrueAndAFailedOneWarnsAtTheNextStart) {
    Harness h;
    SampleStore(h);
    // Starting from "False" means the "True" checked below must have been written by the save. It
    // also makes the load warn, which is why the dialogs are cleared before the exit.
    h.settings.values["HDD_Save_Base"] = "False";
    {
        auto dm = h.Load();
        h.dialogs.Clear();
        dm->DataModuleDestroy();
    }
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "True");
    EXPECT_EQ(h.settings.values["LocalVersion"], "True");
    EXPECT_TRUE(h.dialogs.log.empty());

    // The next exit fails while writing; the start after it warns once and loads the old store.
    {
        auto dm = h.Load();
        h.files.Reset();
        h.files.failOp = FailingFiles::kWrite;
        // This small store goes out one write a record, so the third table's record fails after
        // two have been written.
        h.files.failAt = 3;
        dm->DataModuleDestroy();
        h.files.Reset();
    }
    // The previous exit left "True" here, so this "False" comes from the failed save itself.
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "False");
    h.dialogs.Clear();
    auto dm = h.Load();
    EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{kOutdatedCopy});
    EXPECT_EQ(dm->cliDepart.StoreRowCount(), 1u);
}

TEST(StoreFile, SettingsThatCannotBeWrittenDoNotCostTheSave) {
    Harness h;
    SampleStore(h);
    {
        auto dm = h.Load();
        AddDepartment(*dm, "Новый цех");
        dm->BackupRequested = true;
        // Switched on only after the load, so it is the exit that cannot record its flags. The
        // store and the backup must still be written without a message, and the reload finds both
        // departments.
        h.settings.failWrites = true;
        dm->DataModuleDestroy();
    }
    EXPECT_TRUE(h.dialogs.log.empty());
    EXPECT_TRUE(std::filesystem::exists(h.dir / TDM::BackupFileName(h.clock.now)));
    h.settings.failWrites = false;
    auto dm = h.Load();
    EXPECT_EQ(dm->cliDepart.StoreRowCount(), 2u);
    EXPECT_TRUE(dm->cliDepart.Locate("Name_Depart", Variant("Новый цех")));
}

// ---- backup copy -----------------------------------------------------------------------------------------

TEST(StoreFile, BackupNameIsTheDatedStamp) {
    // The stamp puts the day first and pads day, month and times to two digits: 2024, 12, 21, 3,
    // 7, 5 gives 21, 12, 2024, 03, 07, 05. In the second case the last value, 999, neither appears
    // nor rounds the 09 seconds up.
    EXPECT_EQ(TDM::BackupFileName({2024, 12, 21, 3, 7, 5, 0}),
              "Резервная_копия_данных_21(день)12(месяц)2024(год)03(час)07(мин)05(сек).bin");
    EXPECT_EQ(TDM::BackupFileName({2025, 1, 2, 23, 59, 9, 999}),
              "Резервная_копия_данных_02(день)01(месяц)2025(год)23(час)59(мин)09(сек).bin");
}

TEST(StoreFile, BackupHoldsTheStoreJustSaved) {
    Harness h;
    const std::string old = SampleStore(h);
    {
        auto dm = h.Load();
        // The added row makes the new store differ from the old one, so a backup equal to the new
        // bytes can't be a copy taken before the save.
        AddDepartment(*dm, "Цех после правки");
        dm->BackupRequested = true;
        dm->DataModuleDestroy();
    }
    const std::string name = TDM::BackupFileName(h.clock.now);
    const std::string saved = ReadBytes(h.StorePath());
    EXPECT_NE(saved, old);
    EXPECT_EQ(ReadBytes(h.dir / name), saved);
    EXPECT_TRUE(h.dialogs.log.empty());
    std::vector<std::string> expected{"Normbook.bin", name};
    // Sorted to match the order in which Entries returns the names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(h.dir.Entries(), expected);
}

TEST(StoreFile, ExistingBackupNameIsKeptSilently) {
    Harness h;
    SampleStore(h);
    const std::string backup = h.dir / TDM::BackupFileName(h.clock.now);
    // Occupies the very name the exit will compute, since the clock stands still. The exit must
    // leave these bytes alone.
    WriteBytes(backup, "копия той же секунды");
    {
        auto dm = h.Load();
        AddDepartment(*dm, "Ещё цех");
        dm->BackupRequested = true;
        dm->DataModuleDestroy();
    }
    EXPECT_EQ(ReadBytes(backup), "копия той же секунды");
    EXPECT_TRUE(h.dialogs.log.empty());
    // A backup name already in use does not make the save count as failed: the flag is "True" and
    // the new department is in the store.
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "True");
    auto dm = h.Load();
    EXPECT_EQ(dm->cliDepart.StoreRowCount(), 2u);
}

TEST(StoreFile, NoBackupWithoutRequest) {
    Harness h;
    SampleStore(h);
    {
        auto dm = h.Load();
        AddDepartment(*dm, "Цех");
        // A load leaves the request off, so a backup is made only when something sets it during
        // the session.
        EXPECT_FALSE(dm->BackupRequested);
        dm->DataModuleDestroy();
    }
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "True");
}

// ---- failures of the save ----------------------------------------------------------------------------------

TEST(StoreFile, FailedWriteAtAnyPointKeepsThePreviousStore) {
    Harness h;
    const std::string old = SampleStore(h);
    const std::string path = h.StorePath();
    // Table names in store order, needed because a failed record write or read is reported under
    // the name of the table being saved.
    std::vector<std::string> names;
    {
        auto dm = h.Fresh();
        for (Table* t : dm->Tables()) names.push_back(t->Name());
    }
    // One place for the save to fail: the operation, which call of it fails, and the name the
    // message must carry. That is a table name for record writes and reads, and the store path for
    // the other operations.
    struct Point {
        FailingFiles::Op op;
        int at;
        std::string where;
    };
    std::vector<Point> points{{FailingFiles::kOpen, 1, path}};
    // A small store goes to the file one write a record; a record from the second on reads the
    // one before it back.
    for (int w = 1; w <= 14; ++w) points.push_back({FailingFiles::kWrite, w, names[static_cast<size_t>(w - 1)]});
    // Read r happens while record r + 1 is made, and names counts from 0, so names[r] is the right
    // table. The loop takes reads 1, 7 and 13, which belong to the 2nd, 8th and 14th tables.
    for (int r = 1; r <= 13; r += 6) points.push_back({FailingFiles::kRead, r, names[static_cast<size_t>(r)]});
    points.push_back({FailingFiles::kSync, 1, path});
    points.push_back({FailingFiles::kClose, 1, path});
    points.push_back({FailingFiles::kRename, 1, path});

    for (const Point& p : points) {
        SCOPED_TRACE("operation " + std::to_string(p.op) + " call " + std::to_string(p.at));
        // Every point starts from the same store and a "True" flag, so the "False" checked below
        // was written by this pass's failed save.
        WriteBytes(path, old);
        h.settings.values["HDD_Save_Base"] = "True";
        {
            auto dm = h.Load();
            AddDepartment(*dm, "Несохранённый цех");
            // Requested so that the folder check below proves that a failed save makes no backup.
            dm->BackupRequested = true;
            h.dialogs.Clear();
            // The counts restart after the load, so failAt is measured from the start of the exit.
            h.files.Reset();
            h.files.failOp = p.op;
            h.files.failAt = p.at;
            dm->DataModuleDestroy();
        }
        EXPECT_EQ(ReadBytes(path), old) << "the previous store is kept byte for byte";
        EXPECT_EQ(h.Messages(), std::vector<std::string>{kSaveFailure + p.where + "  " + FailingFiles::kError});
        EXPECT_EQ(h.settings.values["HDD_Save_Base"], "False");
        EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"}) << "no temporary file, no backup";
        if (p.op == FailingFiles::kWrite) {
            // The failing write must also be the last one attempted.
            EXPECT_EQ(h.files.calls[FailingFiles::kWrite], p.at) << "later tables not written";
        }
        h.files.Reset();
        // Stops at the first failing point, as the later ones would mostly repeat the same report.
        if (HasFailure()) break;
    }
}

TEST(StoreFile, FailedFolderFlushAfterTheRenameIsReported) {
    // The new store is complete and in place; only its folder entry may not be on disk yet.
    Harness h;
    const std::string old = SampleStore(h);
    {
        auto dm = h.Load();
        AddDepartment(*dm, "Новый цех");
        dm->BackupRequested = true;
        h.files.Reset();
        h.files.failOp = FailingFiles::kSyncDir;
        dm->DataModuleDestroy();
        h.files.Reset();
    }
    EXPECT_EQ(h.Messages(), std::vector<std::string>{kSaveFailure + h.StorePath() + "  " + FailingFiles::kError});
    // The flag says "False" although the rename went through, so the next start warns and yet
    // loads the new store with both departments. The backup is skipped as well.
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "False");
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
    h.dialogs.Clear();
    auto dm = h.Load();
    EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{kOutdatedCopy});
    EXPECT_EQ(dm->cliDepart.StoreRowCount(), 2u);
}

TEST(StoreFile, ClosedTableAtExitAbandonsTheSave) {
    Harness h;
    const std::string old = SampleStore(h);
    // A value the program is not seen to write itself, so that any write to the flag during the
    // exit would show.
    h.settings.values["HDD_Save_Base"] = "как было";
    {
        auto dm = h.Load();
        AddDepartment(*dm, "Цех");
        // One closed table is enough to give up the whole save before the store, the flag or a
        // backup is touched. LocalVersion is still set to "True", so that step does not depend on
        // the save.
        dm->cliDevRep.Close();
        dm->BackupRequested = true;
        dm->DataModuleDestroy();
    }
    EXPECT_EQ(ReadBytes(h.StorePath()), old);
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "как было");
    EXPECT_EQ(h.settings.values["LocalVersion"], "True");
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
}

TEST(StoreFile, PendingRowIsPostedAtExit) {
    Harness h;
    SampleStore(h);
    {
        auto dm = h.Load();
        // No Post follows: the row is still in entry when the exit begins, and the exit has to
        // post it. The sample's 2 rows then become 3.
        dm->cliCathegory.Append();
        dm->cliCathegory.FieldByName("Name_Cathegory").SetAsString("5 разряд");
        dm->cliCathegory.FieldByName("Cathegory").SetAsInteger(5);
        dm->DataModuleDestroy();
    }
    EXPECT_TRUE(h.dialogs.log.empty());
    auto dm = h.Load();
    EXPECT_EQ(dm->cliCathegory.StoreRowCount(), 3u);
    EXPECT_EQ(dm->cliCathegory.Lookup("Cathegory", Variant(5), "Name_Cathegory").AsString(), "5 разряд");
}

TEST(StoreFile, PostRefusedAtExitIsShownThenTriedOnceMoreAndTheRestIsSavedAllTheSame) {
    // With one refusal the exit's second attempt succeeds and the row is stored. With two, both
    // attempts fail and the exit drops the row.
    for (int refusals : {1, 2}) {
        SCOPED_TRACE(refusals);
        Harness h;
        SampleStore(h);
        {
            auto dm = h.Load();
            // The session's other work, posted before the exit.
            dm->cliDepart.Append();
            dm->cliDepart.FieldByName("Name_Depart").SetAsString("Новый цех");
            dm->cliDepart.Post();
            int left = refusals;
            // Throws for the first refusals posts and lets later ones pass. The counter is
            // captured by reference, so it must still exist while DataModuleDestroy runs.
            dm->cliCathegory.BeforePost = [&left](Table&) {
                if (left-- > 0) throw DataError("Разряд не указан");
            };
            dm->cliCathegory.Append();
            dm->cliCathegory.FieldByName("Name_Cathegory").SetAsString("6 разряд");
            dm->DataModuleDestroy();
        }
        // Holds for both counts: a dropped row is reported but does not turn the save into a
        // failed one.
        EXPECT_EQ(h.settings.values["HDD_Save_Base"], "True");
        auto dm = h.Load();
        EXPECT_TRUE(dm->cliDepart.Locate("Name_Depart", Variant(std::string("Новый цех"))));
        if (refusals == 1) {
            EXPECT_EQ(h.Messages(), std::vector<std::string>{"Разряд не указан"});
            EXPECT_EQ(dm->cliCathegory.StoreRowCount(), 3u);
        } else {
            // The row that cannot be written is left out, and only it.
            EXPECT_EQ(h.Messages(), (std::vector<std::string>{"Разряд не указан",
                                                              UnsavedRowText("cliCathegory", "Разряд не указан")}));
            EXPECT_EQ(dm->cliCathegory.StoreRowCount(), 2u);
        }
    }
}

// An edited row refused twice at exit goes back to what was stored; the store is written.
TEST(StoreFile, EditRefusedTwiceAtExitKeepsTheStoredValues) {
    Harness h;
    SampleStore(h);
    std::string before;
    {
        auto dm = h.Load();
        dm->cliCathegory.First();
        before = dm->cliCathegory.FieldByName("Name_Cathegory").AsString();
        // Refuses every post, so both attempts at exit fail and the edit is undone. The old name
        // must then be found after the reload and the new one must not.
        dm->cliCathegory.BeforePost = [](Table&) { throw DataError("Не помещается"); };
        dm->cliCathegory.Edit();
        dm->cliCathegory.FieldByName("Name_Cathegory").SetAsString("Другой");
        dm->DataModuleDestroy();
    }
    EXPECT_EQ(h.Messages(),
              (std::vector<std::string>{"Не помещается", UnsavedRowText("cliCathegory", "Не помещается")}));
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "True");
    auto dm = h.Load();
    EXPECT_TRUE(dm->cliCathegory.Locate("Name_Cathegory", Variant(before)));
    EXPECT_FALSE(dm->cliCathegory.Locate("Name_Cathegory", Variant("Другой")));
}

// ---- load: damaged, truncated and missing stores ---------------------------------------------------------

TEST(StoreLoad, StoreCutAtAnyByteLoadsExactlyTheCompleteRecords) {
    Harness h;
    const std::string full = SampleStore(h);
    const std::vector<std::size_t> at = RecordOffsets(full);
    // The offsets hold each record's start plus the end of the last record, so record k, counted
    // from 0, runs from at[k] to at[k + 1].
    ASSERT_EQ(at.back(), full.size());
    std::vector<std::vector<std::string>> rows;
    {
        auto dm = h.Load();
        rows = AllStoredRows(*dm);
    }
    // Each cut gets its own module, dialogs and counter, so nothing carries over between cuts. The
    // module neither loads nor saves by itself: the cut image is handed to it directly.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        ScriptedDialogs dialogs;
        int terminations = 0;
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        // Only counts the call. The load goes on to the next table afterwards, which is how one
        // image can give several terminations.
        env.terminate = [&] { ++terminations; };
        TDM dm(env);
        const int failed = dm.LoadStoreImage(std::string_view(full).substr(0, cut));
        // Counts the records that end at or before the cut. If the first two ended at 50 and 120,
        // a cut at 119 would leave 1 complete and 13 failed, while a cut at 120 would leave 2.
        int complete = 0;
        while (complete < 14 && at[static_cast<size_t>(complete) + 1] <= cut) ++complete;
        ASSERT_EQ(failed, 14 - complete) << "cut at " << cut;
        ASSERT_EQ(terminations, failed) << "cut at " << cut;
        ASSERT_EQ(dialogs.Texts(), std::vector<std::string>(static_cast<size_t>(failed), kReadFailure))
            << "cut at " << cut;
        for (int k = 0; k < 14; ++k) {
            Table& t = *dm.Tables()[static_cast<size_t>(k)];
            ASSERT_EQ(t.Active(), k < complete) << t.Name() << ", cut at " << cut;
            if (k < complete) {
                ASSERT_EQ(StoredRows(t), rows[static_cast<size_t>(k)]) << t.Name() << ", cut at " << cut;
            }
        }
    }
}

TEST(StoreLoad, TruncatedStoreFileReportsEachLostTableAndIsNotOverwritten) {
    Harness h;
    const std::string full = SampleStore(h);
    const std::vector<std::size_t> at = RecordOffsets(full);
    // Keeps the ninth record's four length bytes and six bytes of its body. The eight records
    // before it are whole, so 14 - 8 = 6 tables are lost.
    const std::string cut = full.substr(0, at[8] + 10);   // inside the ninth record
    WriteBytes(h.StorePath(), cut);
    {
        // Built with both loading and saving on, so leaving the block runs the exit's save against
        // the damaged store.
        TDM dm(h.Env(true, true));
        EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>(6, kReadFailure));
        EXPECT_EQ(h.terminations, 6);
        for (int k = 0; k < 14; ++k) EXPECT_EQ(dm.Tables()[static_cast<size_t>(k)]->Active(), k < 8);
        EXPECT_EQ(dm.cliCrew.StoreRowCount(), 1u);
    }
    // The save at exit stops at the first closed table: the damaged store is left for repair.
    EXPECT_EQ(ReadBytes(h.StorePath()), cut);
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
}

TEST(StoreLoad, RecordShorterThanThePreviousFailsThatTable) {
    Harness h;
    const std::string full = SampleStore(h);
    const std::vector<std::size_t> at = RecordOffsets(full);
    // Record 8 replaced by record 7 without its last byte.
    const std::string rec7 = full.substr(at[6] + 4, at[7] - at[6] - 4);
    // Keeps the first seven records, puts the short one in eighth place and goes on with the
    // original ninth, whose length and body are unchanged.
    const std::string img = full.substr(0, at[7]) + Record(rec7.substr(0, rec7.size() - 1)) + full.substr(at[8]);
    WriteBytes(h.StorePath(), img);
    auto dm = h.Load();
    // A table's packet is found by skipping the previous record's length. If record 7 had 100
    // bytes, record 8 would now have 99 and end before its own packet could start. Record 9 would
    // be read from byte 99 instead of the start of its packet, and record 10 would skip record 9's
    // true length and be right again.
    EXPECT_FALSE(dm->cliCrew.Active());
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(dm->Tables()[static_cast<size_t>(k)]->Active()) << k;
    // The next table starts where the short record ended, inside the seventh packet: it fails too,
    // and the tables after it read their own packets again.
    EXPECT_FALSE(dm->cliCrewList.Active());
    for (int k = 9; k < 14; ++k) EXPECT_TRUE(dm->Tables()[static_cast<size_t>(k)]->Active()) << k;
    EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>(2, kReadFailure));
    EXPECT_EQ(h.terminations, 2);
}

TEST(StoreLoad, UnusableLengthsFailTheRestWithoutReadingPastTheEnd) {
    Harness h;
    const std::string full = SampleStore(h);
    const std::vector<std::size_t> at = RecordOffsets(full);
    // The record is counted from 0, so it equals the number of whole records before the changed
    // one, and those are the tables that still load.
    struct Case {
        int record;
        std::uint32_t len;
        int loaded;
    };
    const Case cases[] = {
        {2, 0xFFFFFFFFu, 2},                                                  // negative
        {2, 0x80000000u, 2},                                                  // most negative
        {2, 0x7FFFFFFFu, 2},                                                  // far past the end
        {13, static_cast<std::uint32_t>(full.size() - at[13] - 4 + 1), 13},   // one byte past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::string img = full;
        // Overwrites only the four length bytes; the image keeps its size. With no usable length
        // the start of the next record is unknown, so every later table fails too.
        PutLe32(img, at[static_cast<size_t>(c.record)], c.len);
        ScriptedDialogs dialogs;
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        TDM dm(env);
        EXPECT_EQ(dm.LoadStoreImage(img), 14 - c.loaded);
        for (int k = 0; k < 14; ++k) EXPECT_EQ(dm.Tables()[static_cast<size_t>(k)]->Active(), k < c.loaded) << k;
        EXPECT_EQ(dialogs.Texts().size(), static_cast<size_t>(14 - c.loaded));
    }
}

TEST(StoreLoad, DamagedPacketFailsOnlyItsTable) {
    Harness h;
    std::string img = SampleStore(h);
    const std::vector<std::size_t> at = RecordOffsets(img);
    // The fifth table's packet in its record starts after the four packets before it.
    const std::size_t packet5 = at[4] + 4 + Le32(img, at[3]);
    // Confirms that the computed position is the start of a packet before it is damaged.
    ASSERT_EQ(img.substr(packet5, 4), "NBPK");
    // Changes one byte and no length, so the later tables still find their packets. The copies of
    // the fifth packet in later records stay intact, yet its table is not recovered from them.
    img[packet5] = 'X';
    WriteBytes(h.StorePath(), img);
    auto dm = h.Load();
    EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{kReadFailure});
    EXPECT_EQ(h.terminations, 1);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(dm->Tables()[static_cast<size_t>(k)]->Active(), k != 4) << k;
    EXPECT_EQ(dm->cliRepCath.StoreRowCount(), 1u);
}

TEST(StoreLoad, MissingStoreLeavesEveryTableClosedAndNothingIsBuilt) {
    Harness h;
    {
        TDM dm(h.Env(true, true));
        ASSERT_EQ(h.dialogs.log.size(), 1u);
        EXPECT_EQ(h.dialogs.log[0].kind, ScriptedDialogs::Entry::Error);
        EXPECT_EQ(h.dialogs.log[0].text, "Cannot open file " + h.StorePath());
        for (Table* t : dm.Tables()) EXPECT_FALSE(t->Active()) << t->Name();
        // A closed table refuses new rows with an exception, so nothing can be entered that the
        // exit would have to save.
        EXPECT_THROW(dm.cliDepart.Insert(), DataError);
        EXPECT_EQ(h.terminations, 0);
    }
    EXPECT_TRUE(h.dir.Entries().empty()) << "the program never builds a store from nothing";
    // Uses count because the map's operator[] would itself create the entry being checked for.
    EXPECT_EQ(h.settings.values.count("HDD_Save_Base"), 0u);
}

TEST(StoreLoad, DataFolderIsCreatedBesideTheProgram) {
    Harness h;
    DMEnvironment env = h.Env(true);
    // With no data folder given, the module takes the folder of exePath and adds Data to it.
    env.dataDir.clear();
    env.exePath = h.dir / "Normbook";
    TDM dm(env);
    EXPECT_TRUE(std::filesystem::is_directory(h.dir / "Data"));
    EXPECT_EQ(dm.StorePath(), h.dir / "Data/Normbook.bin");
    // The folder is created but no store is put into it, so the load still ends with the error for
    // a store that cannot be opened.
    EXPECT_EQ(h.Errors(), std::vector<std::string>{"Cannot open file " + h.dir / "Data/Normbook.bin"});
}

TEST(StoreLoad, DataFolderThatCannotBeCreatedEndsTheLoad) {
    Harness h;
    // An ordinary file takes the place of the program's folder, so Data cannot be created beneath
    // it.
    WriteBytes(h.dir / "program", "a file where a folder should be");
    h.settings.values["HDD_Save_Base"] = "False";
    DMEnvironment env = h.Env(true);
    env.dataDir.clear();
    env.exePath = h.dir / "program/Normbook";
    TDM dm(env);
    // The flag was set to "False", yet the folder error is the only dialog: the load ends before
    // it would give the outdated copy warning.
    EXPECT_EQ(h.dialogs.Texts(),
              std::vector<std::string>{"Невозможно создать директорию /Data " + h.dir / "program/Data/"});
    EXPECT_EQ(h.Errors().size(), 1u);
    for (Table* t : dm.Tables()) EXPECT_FALSE(t->Active()) << t->Name();
}

TEST(StoreLoad, LoadResetsProgramStateAndMakesTablesWritable) {
    Harness h;
    SampleStore(h);
    auto dm = h.Load();
    dm->BackupRequested = true;
    dm->DeleteInitiator = "cliDepart";
    dm->cliReps.ReadOnly = true;
    // Runs the start a second time on a module already loaded and changed. The single row counted
    // below shows that loading replaces the rows instead of adding to them.
    dm->DataModuleCreate();
    EXPECT_FALSE(dm->BackupRequested);
    EXPECT_TRUE(dm->DeleteInitiator.empty());
    EXPECT_FALSE(dm->cliReps.ReadOnly);
    EXPECT_EQ(dm->cliReps.StoreRowCount(), 1u);
}

// ---- the settings file name ---------------------------------------------------------------------------------

TEST(StoreFile, MainIniFileIsThePathCutAtItsFirstDot) {
    // The first dot counts even inside a folder name: "C:\Tools.2\Normbook.exe" is cut to
    // "C:\Tools" and gets ".ini", which puts the file beside that folder. A path with no dot
    // simply has ".ini" added. Cutting at the last dot instead would look for the settings in a
    // different place.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Norms\\Normbook.exe", "C:\\Norms\\Normbook.ini"},
        {"C:\\Tools.2\\Normbook.exe", "C:\\Tools.ini"},
        {"/opt/normbook/Normbook", "/opt/normbook/Normbook.ini"},
        {"/opt/normbook/Normbook.exe", "/opt/normbook/Normbook.ini"},
        {"/home/u/tools.2/bin/Normbook", "/home/u/tools.ini"},
        {"/srv/a.b.c/Normbook", "/srv/a.ini"},
    };
    for (const auto& [exe, ini] : cases) EXPECT_EQ(TDM::MainIniFileFor(exe), ini) << exe;
}
