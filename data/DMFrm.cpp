/*
 * Sets up the data module's tables, loads them from the store file, numbers new rows, fills
 * calculated fields and saves the tables at the end. Construction wires the tables first and loads
 * after that: the data folder's lock is taken, then the rows come from a finished read-ahead or
 * from the file itself. Destruction runs the other way, stopping the background builders, saving,
 * and releasing the lock last. The read-ahead loads the same file into a second data module on its
 * own thread, and its results are touched by others after that thread is joined.
 */
#include "data/DMFrm.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <stdexcept>
#include <string_view>

#include "data/Messages.h"
#include "data/StoreFile.h"
#include "data/Tables.h"
#include "data/table/TableLoader.h"

namespace nb {

namespace {

// What the lock file of a copy that is saving at its end holds.
constexpr std::string_view kLockEnding = "ending";

// A lock file that cannot be read counts as unmarked, so its holder is treated as a copy that is
// still running.
bool LockMarkedEnding(FileOps& files, const std::string& lockPath) {
    try {
        return files.ReadFile(lockPath) == kLockEnding;
    } catch (const std::exception&) { return false; }
}

}   // namespace

int TakeFolderLock(FileOps& files, const std::string& lockPath, int endingCopyWaitMs) {
    int lock = files.TryLock(lockPath);
    // A holder without the mark may run for hours, so -1 goes back at once; waiting pays off when
    // the holder is about to leave.
    if (lock == -1 && LockMarkedEnding(files, lockPath)) lock = files.WaitForLock(lockPath, endingCopyWaitMs);
    return lock;
}

TDM::TDM(DMEnvironment env)
    : cliLostDayMiscPC("cliLostDayMiscPC", DefsLostDayMiscPC()),
      cliWorkDayLenth("cliWorkDayLenth", DefsWorkDayLenth()),
      cliCathegory("cliCathegory", DefsCathegory()),
      cliLostDayUsed("cliLostDayUsed", DefsLostDayUsed()),
      cliDayFund("cliDayFund", DefsDayFund()),
      cliReps("cliReps", DefsReps()),
      cliDepart("cliDepart", DefsDepart()),
      cliCrew("cliCrew", DefsCrew()),
      cliCrewList("cliCrewList", DefsCrewList()),
      cliDevType("cliDevType", DefsDevType()),
      cliDevRep("cliDevRep", DefsDevRep()),
      cliRepCath("cliRepCath", DefsRepCath()),
      cliNormState("cliNormState", DefsNormState()),
      cliNormbookView("cliNormbookView", DefsNormbookView()),
      env_(std::move(env)) {
    // Checked outside the try below, because the handler there needs the dialogs itself to show an
    // error.
    if (!env_.dialogs) throw std::invalid_argument("data module needs a dialogs service");
    // Services the caller left out are made here and owned by the module, while env_ holds plain
    // pointers either way. The later code can so use env_ without asking who owns what.
    if (!env_.clock) {
        ownClock_ = std::make_unique<SystemClock>();
        env_.clock = ownClock_.get();
    }
    if (!env_.files) {
        ownFiles_ = std::make_unique<FileOps>();
        env_.files = ownFiles_.get();
    }
    if (!env_.load.later) {
        ownLaterOrders_ = std::make_unique<LaterOrders>();
        env_.load.later = ownLaterOrders_.get();
    }
    DefineTables();
    // An error from here on is shown and construction still completes, so the destructor will run
    // for this object. Of these errors, a refused lock alone asks the program to end.
    try {
        if (env_.loadStore)
            DataModuleCreate();
        else {
            BackupRequested = false;
            DeleteInitiator.clear();
            OpenAllTables();
        }
    } catch (const std::exception& e) {
        env_.dialogs->ShowError(ErrorText(e));
        if (storeRefused_ && env_.terminate) env_.terminate();
    }
}

TDM::~TDM() {
    // The builders work on the tables' orders, so they stop before the tables are saved and
    // destroyed.
    env_.load.later->Stop();
    if (env_.saveOnDestroy) {
        try {
            DataModuleDestroy();
        } catch (const std::exception& e) { env_.dialogs->ShowError(ErrorText(e)); } catch (...) {
        }
    }
    // Released after the save: a waiting copy that got the lock earlier could load the store
    // before the new data is in place.
    env_.files->ReleaseLock(lockHandle_);
}

void TDM::DefineTables() {
    // The order matters. The sources below are paired with it by index, the store is read and
    // written in it, and TakeInto matches the tables of two modules by position.
    tables_ = {&cliLostDayMiscPC, &cliWorkDayLenth, &cliCathegory, &cliLostDayUsed, &cliDayFund,
               &cliReps,          &cliDepart,       &cliCrew,      &cliCrewList,    &cliDevType,
               &cliDevRep,        &cliRepCath,      &cliNormState, &cliNormbookView};
    DataSource* sources[] = {&srcLostDayMiscPC, &srcWorkDayLenth, &srcCathegory, &srcLostDayUsed, &srcDayFund,
                             &srcReps,          &srcDepart,       &srcCrew,      &srcCrewList,    &srcDevType,
                             &srcDevRep,        &srcRepCath,      &srcNormState, &srcNormbookView};
    for (size_t i = 0; i < tables_.size(); ++i) {
        sources[i]->DataSet = tables_[i];
        // Swaps the three-letter prefix: cliCrew gives srcCrew.
        sources[i]->Name = "src" + tables_[i]->Name().substr(3);
        tables_[i]->AfterInsert = [this](Table& t) { GenIDAfterInsert(t); };
    }

    cliCathegory.SetIndexFieldNames("Name_Cathegory");
    cliDepart.SetIndexFieldNames("Name_Depart");
    // In a detail table the first index field is the reference matched against the master's key,
    // here IDepart against ID_Depart; the fields after it sort the rows of one master. Changing
    // the first field breaks the link. The chain runs from departments to crews, then to crew
    // lists, equipment and norms, and from equipment to repairs and their grade norms.
    cliCrew.SetIndexFieldNames("IDepart;Name_Crew");
    cliCrew.SetMasterSource(&srcDepart, "ID_Depart");
    cliCrewList.SetIndexFieldNames("ICrew;Cathegory");
    cliCrewList.SetMasterSource(&srcCrew, "ID_Crew");
    cliDevType.SetIndexFieldNames("ICrew;No;Naimen");
    cliDevType.SetMasterSource(&srcCrew, "ID_Crew");
    cliDevRep.SetIndexFieldNames("IDevType;R_No");
    cliDevRep.SetMasterSource(&srcDevType, "ID_DevType");
    cliRepCath.SetIndexFieldNames("IDevRep;Cathegory");
    cliRepCath.SetMasterSource(&srcDevRep, "ID_DevRep");
    cliNormState.SetIndexFieldNames("ICrew;Cathegory");
    cliNormState.SetMasterSource(&srcCrew, "ID_Crew");
    cliNormbookView.SetIndexFieldNames("Name_Depart");

    // Reads as: Name_Reps of a repair is the Name_Reps of the cliReps row whose ID_Reps equals the
    // repair's IRep.
    devRepLookups_ = {MakeLookup(cliDevRep, "Name_Reps", "IRep", cliReps, "ID_Reps", "Name_Reps")};
    repCathLookups_ = {
        MakeLookup(cliRepCath, "Cathegory", "ICathegory", cliCathegory, "ID_Cathegory", "Name_Cathegory"),
        MakeLookup(cliRepCath, "NumCathegory", "ICathegory", cliCathegory, "ID_Cathegory", "Cathegory")};
    crewListLookups_ = {
        MakeLookup(cliCrewList, "Cathegory", "IProfCathegory", cliCathegory, "ID_Cathegory", "Cathegory"),
        MakeLookup(cliCrewList, "WorkDayLenth", "IWorkDayLenth", cliWorkDayLenth, "ID", "Lenth"),
        MakeLookup(cliCrewList, "DayFundNom", "IDayFundNom", cliDayFund, "ID_DayFund", "DayFundNum"),
        MakeLookup(cliCrewList, "LostDayUsed", "ILostDayUsed", cliLostDayUsed, "ID_LostDayUsed", "LostDayUsed"),
        MakeLookup(cliCrewList, "LostDayMiscPC", "ILostDayMiscPC", cliLostDayMiscPC, "ID_LostDayMiscPC",
                   "LostDayMiscPC")};
    cliDevRep.OnCalcFields = [this](Table& t) { cliDevRepCalcFields(t); };
    cliRepCath.OnCalcFields = [this](Table& t) { cliRepCathCalcFields(t); };
    cliCrewList.OnCalcFields = [this](Table& t) { cliCrewListCalcFields(t); };
    cliNormState.OnCalcFields = [this](Table& t) { cliNormStateCalcFields(t); };
    cliDevType.OnCalcFields = [this](Table& t) { cliDevTypeCalcFields(t); };

    BindRules();
    KeepRuleOrders();
}

Table* TDM::TableByName(const std::string& name) const {
    for (Table* t : tables_)
        if (t->Name() == name) return t;
    return nullptr;
}

void TDM::OpenAllTables() {
    for (Table* t : tables_) {
        t->Open();
        t->ReadOnly = false;
    }
}

// ---- store file ------------------------------------------------------------------------------

std::string TDM::DataDir() const {
    // Both branches end in a slash. DataModuleCreate relies on that when it cuts the last
    // character off, and TakeInto compares this text with the folder of the read-ahead, which is
    // formed in the same way.
    if (!env_.dataDir.empty()) {
        std::string d = env_.dataDir;
        if (d.back() != '/') d += '/';
        return d;
    }
    return FolderOf(env_.exePath) + "Data/";
}

std::string TDM::StorePath() const { return DataDir() + "Normbook.bin"; }

std::string TDM::MainIniFileFor(const std::string& exePath) {
    // The path up to its first '.', wherever it stands (a dotted folder cuts the name there).
    return exePath.substr(0, exePath.find('.')) + ".ini";
}

// The nb:: is needed: without it the name would find this member again and the call would never
// end.
std::string TDM::BackupFileName(const LocalDateTime& t) { return nb::BackupFileName(t); }

void TDM::DataModuleCreate() {
    BackupRequested = false;
    DeleteInitiator.clear();

    const std::string dir = DataDir();
    std::string dirNoSlash = dir.substr(0, dir.size() - 1);
    if (!env_.files->DirectoryExists(dirNoSlash)) {
        try {
            env_.files->CreateDirectory(dirNoSlash);
        } catch (const std::exception&) { throw std::runtime_error(kNoDataFolder + dir); }
    }

    // One program per store: the lock is held until the data module goes, and the system
    // releases it when the process ends in any way. A copy that is ending marks its lock while
    // it saves: a start meanwhile waits for that save instead of being turned away.
    const std::string lockPath = dir + "Normbook.lock";
    // Starts from the handle already held, so a second call does not compete with this module's
    // own lock.
    int lock = lockHandle_;
    try {
        if (lock < 0) lock = TakeFolderLock(*env_.files, lockPath, env_.endingCopyWaitMs);
    } catch (const ReadOnlyFolderError&) {
        // The value passes both tests below: loading goes on, lockHandle_ stays as it was, and no
        // refusal is recorded.
        lock = -2;   // a folder nothing can be written to: nobody can save there
    } catch (const std::exception& e) {
        // Without a lock that works, another copy could run on the same data unnoticed.
        storeRefused_ = true;
        throw std::runtime_error(ErrorText(e));
    }
    if (lock == -1) {
        storeRefused_ = true;   // the program is asked to end once the message is shown
        throw std::runtime_error(kAlreadyOpen);
    }
    if (lock >= 0) {
        lockHandle_ = lock;
        // Empties a mark left by the copy that ended before. If it stayed, a later start would
        // take this running copy for an ending one and wait out its whole time limit.
        env_.files->MarkLock(lock, "");
    }

    // Without a settings store the value is the same as for a key never written. The warning does
    // not stop the load.
    std::string saved = env_.settings ? env_.settings->ReadString("HDD_Save_Base", "No Register") : "No Register";
    if (saved == "False") env_.dialogs->ShowMessage(kOutdatedCopy);

    bool taken = false;
    // Tried after the lock is settled, so that with the lock held another copy cannot save between
    // the check of the file's identity and the use of the rows.
    if (env_.readAhead) {
        try {
            taken = env_.readAhead->TakeInto(*this);
        } catch (const std::exception&) {}   // read here then, as without it
    }
    if (taken) {
        for (Table* t : tables_) t->ReadOnly = false;
        return;
    }

    StoreFileSource store(*env_.files, StorePath());   // "Cannot open file ..." when missing
    ReadStore(store, tables_, *env_.dialogs, env_.terminate, env_.load);
    for (Table* t : tables_) t->ReadOnly = false;
}

int TDM::LoadStoreImage(std::string_view image) {
    return ReadStoreImage(image, tables_, *env_.dialogs, env_.terminate, env_.load);
}

bool TDM::SaveStoreTo(const std::string& path) {
    env_.load.later->Stop();   // the orders not yet built are built at their first use
    StoreSaveEnv save;
    save.files = env_.files;
    save.dialogs = env_.dialogs;
    save.settings = env_.settings;
    save.clock = env_.clock;
    save.backup = BackupRequested;
    // False when the folder could not be written to at the start, as no handle was stored then.
    save.folderLocked = lockHandle_ >= 0;
    return WriteStore(path, tables_, save);
}

void TDM::DataModuleDestroy() {
    // An explicit call followed by the destructor saves once.
    if (destroyed_) return;
    destroyed_ = true;
    if (storeRefused_) return;   // another copy of the program has the data: touch nothing
    if (env_.settings) {
        // A settings failure must not keep the data from being saved.
        try {
            env_.settings->WriteString("LocalVersion", "True");
        } catch (const std::exception&) {}
    }
    // Marked before the save begins, since a starting copy reads the mark to choose between
    // waiting and giving up.
    env_.files->MarkLock(lockHandle_, kLockEnding);
    SaveStoreTo(StorePath());
}

// ---- identifiers ---------------------------------------------------------------------------------

void TDM::GenIDAfterInsert(Table& t) { GenerateID(t); }

// Gives a new row its key. The key is the first field with "ID_" in its name, so it must stand
// before any other such field. Tag holds the last number given, and nothing here lowers it, so a
// cancelled insert leaves a gap. Outside an insert the call just prepares Tag.
void TDM::GenerateID(Table& t) {
    int key = -1;
    for (int i = 0; i < t.FieldCount(); ++i)
        if (t.Def(i).name.find("ID_") != std::string::npos) {
            key = i;
            break;
        }
    // The working-day lengths are keyed by their field ID; new rows are keyed the same way.
    if (key < 0) key = t.FindField("ID");
    if (key < 0) throw DataError(kNoKeyField);
    if (t.Tag < 1) {
        ControlsFreeze freeze(t);
        // A highest stored key of 41 sets Tag to 41 and the new row gets 42. An empty table yields
        // 0, which is raised to 1, so its first row gets 2 and key 1 stays free for the system
        // zero record.
        std::int64_t m = t.StoreMaxInt(key, 0);
        // Capped before the cast to int; the insert below then reports that the numbers are used
        // up instead of overflowing.
        if (m > INT32_MAX) m = INT32_MAX;
        t.Tag = static_cast<int>(m < 1 ? 1 : m);
    }
    if (t.GetState() == Table::State::Insert) {
        if (t.Tag == INT32_MAX) throw DataError(kIdsExhausted + t.Name());
        t.Tag += 1;
        t.Fields(key).SetAsInteger(t.Tag);
    }
}

// ---- calculated fields ------------------------------------------------------------------------------

TDM::CalcLookup TDM::MakeLookup(Table& t, const char* target, const char* ref, Table& refTable, const char* key,
                                const char* value) {
    // Names are turned into field positions once, because calculated fields are worked out row
    // after row. The positions hold while the field definitions keep their order.
    return {t.FieldByName(target).Index(), t.FieldByName(ref).Index(), &refTable, refTable.FieldByName(key).Index(),
            refTable.FieldByName(value).Index()};
}

// Each lookup on its own: a failing one leaves the others to run. A closed reference table
// keeps the field as it is; no matching row empties it.
void TDM::RunLookups(Table& t, const std::vector<CalcLookup>& lookups) {
    for (const CalcLookup& l : lookups) {
        try {
            if (!l.table->Active()) continue;
            // For example, a crew list row with IDayFundNom 3 takes DayFundNum from the cliDayFund
            // row with ID_DayFund 3 into its DayFundNom.
            Field ref = t.Fields(l.ref);
            l.table->LookupInto(l.key, ref.AsInt64(), l.value, t.Fields(l.target));
        } catch (const std::exception&) {}
    }
}

void TDM::cliDevRepCalcFields(Table& t) { RunLookups(t, devRepLookups_); }

void TDM::cliRepCathCalcFields(Table& t) { RunLookups(t, repCathLookups_); }

void TDM::cliCrewListCalcFields(Table& t) { RunLookups(t, crewListLookups_); }

void TDM::cliNormStateCalcFields(Table& t) {
    try {
        if (!cliCathegory.Active()) return;
        Variant v = cliCathegory.Lookup(
            "ID_Cathegory", Variant(static_cast<std::int64_t>(t.FieldByName("ICathegory").AsInteger())), "Cathegory");
        // A grade that is not found empties the text, while a closed grade table or an error
        // leaves it as it was.
        t.FieldByName("Cathegory").SetAsString(v.IsNull() ? std::string() : v.AsString());
    } catch (const std::exception&) {}
}

void TDM::cliDevTypeCalcFields(Table& t) {
    try {
        // RecN is the row's position, not a key: it may change when rows are added, deleted or
        // sorted, so nothing should refer to a row by it.
        t.FieldByName("RecN").SetAsInteger(t.RecNo());
    } catch (const std::exception&) {}
}

}   // namespace nb

namespace nb {

// What the read-ahead load had to say, kept to be said by the data module that takes it over.
class StoreReadAhead::Messages : public Dialogs {
public:
    // Terminate is no dialog, but it shares the list so that the request to end keeps its place
    // among the messages.
    enum class Kind { Message, Error, Terminate };
    std::vector<std::pair<Kind, std::string>> said;
    void ShowMessage(const std::string& text) override { said.emplace_back(Kind::Message, text); }
    DlgResult MessageDlg(const std::string& text, DlgIcon, DlgButtons, const std::string&) override {
        said.emplace_back(Kind::Message, text);
        // The loading thread cannot wait for a user, so the answer is Ok at once; the text is
        // later replayed as a plain message.
        return DlgResult::Ok;
    }
    void ShowError(const std::string& text) override { said.emplace_back(Kind::Error, text); }
};

std::string StoreReadAhead::ProgramPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no closing zero, so the string is built from the returned length. A failure
    // gives an empty path.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

StoreReadAhead::FileIdentity StoreReadAhead::IdentityOf(const std::string& path) {
    struct stat st {};
    FileIdentity id;
    // A missing path or one that is not a regular file keeps exists false. A save renames a new
    // file into place, which normally changes the inode, so a replaced store shows up even at
    // equal size.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return id;
}

StoreReadAhead::StoreReadAhead(const std::string& exePath, const std::string& dataDir, LoadOptions load)
    : messages_(std::make_unique<Messages>()) {
    // Must follow the same rules as TDM::DataDir, or TakeInto would find the folders different and
    // drop the rows.
    dir_ = dataDir.empty() ? FolderOf(exePath) + "Data/" : (dataDir.back() == '/' ? dataDir : dataDir + "/");
    if (!load.later) {
        ownLater_ = std::make_unique<LaterOrders>();
        load.later = ownLater_.get();
    }
    later_ = load.later;
    // Started once the members it uses are set. What it writes is read after Wait has joined it,
    // which is why no mutex is needed.
    thread_ = std::thread([this, load] {
        try {
            const std::string path = dir_ + "Normbook.bin";
            before_ = IdentityOf(path);
            // read_ stays false here, so the data module reads the store itself and reports the
            // missing file.
            if (!before_.exists) return;
            DMEnvironment env;
            env.dialogs = messages_.get();
            env.dataDir = dir_;
            env.loadStore = false;   // open and empty, without the folder's lock
            env.saveOnDestroy = false;
            // The options already carry the builders, so this inner module makes none of its own.
            env.load = load;
            rows_ = std::make_unique<TDM>(env);
            FileOps files;
            StoreFileSource store(files, path);
            ReadStore(
                store, rows_->Tables(), *messages_,
                [this] { messages_->said.emplace_back(Messages::Kind::Terminate, std::string()); }, load);
            // If the store was replaced during the read, this differs from before_ and the rows
            // are refused.
            after_ = IdentityOf(path);
            read_ = true;
        } catch (const std::exception&) {
            read_ = false;   // the data module reads the store itself and meets the fault there
        }
    });
}

// Joined first, because destroying a running std::thread ends the program; then the builders stop
// before the tables they work on go.
StoreReadAhead::~StoreReadAhead() {
    Wait();
    later_->Stop();
}

void StoreReadAhead::Wait() {
    if (thread_.joinable()) thread_.join();
}

bool StoreReadAhead::TakeInto(TDM& dm) {
    Wait();
    // The rows are used if the read succeeded, the folder is the same, and the file was the same
    // before the read, after it and now. These tests come before any change to dm, so a refusal
    // leaves it ready for its own read.
    if (!read_ || dm.DataDir() != dir_ || !(before_ == after_) || !(IdentityOf(dm.StorePath()) == before_))
        return false;
    const std::vector<Table*>& read = rows_->Tables();
    for (std::size_t i = 0; i < dm.tables_.size(); ++i) {
        // A table the load left closed is closed in dm too, so it does not pass for an empty one.
        if (read[i]->Active())
            dm.tables_[i]->TakeRowsOf(*read[i]);
        else
            dm.tables_[i]->Close();
    }
    read_ = false;   // the rows are taken once
    // The orders the load left for later go on being built by its own builders.
    dm.env_.load.later->Stop();
    // From here dm uses builders that this object may own, so this object has to live longer than
    // dm.
    dm.env_.load.later = later_;
    // Replayed on the caller's thread after the rows are in place, in the order in which they
    // arose.
    for (const auto& [kind, text] : messages_->said) {
        switch (kind) {
        case Messages::Kind::Message: dm.env_.dialogs->ShowMessage(text); break;
        case Messages::Kind::Error: dm.env_.dialogs->ShowError(text); break;
        case Messages::Kind::Terminate:
            if (dm.env_.terminate) dm.env_.terminate();
            break;
        }
    }
    return true;
}

}   // namespace nb
