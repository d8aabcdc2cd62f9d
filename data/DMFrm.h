#pragma once
// The data module: owns the fourteen tables, their data sources and every data rule
// (identifiers, calculated fields, integrity rules), and reads and writes the store file.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/Dialogs.h"
#include "data/Environment.h"
#include "data/Messages.h"
#include "data/SettingsStore.h"
#include "data/StoreFile.h"
#include "data/table/Table.h"

namespace nb {

class StoreReadAhead;

struct DMEnvironment {
    SettingsStore* settings = nullptr;   // the main window's settings store (section "TMainForm")
    Dialogs* dialogs = nullptr;
    Clock* clock = nullptr;            // defaults to the system clock
    FileOps* files = nullptr;          // defaults to the real file system
    BusyCursor* busy = nullptr;        // optional
    std::string exePath;               // full path of the program's executable
    std::string dataDir;               // overrides the executable's "Data/" folder when set
    std::function<void()> terminate;   // asks the program to end
    bool loadStore = true;             // false: start with every table open and empty (store tool)
    bool saveOnDestroy = true;         // false: the owner saves explicitly (store tool, tests)
    LoadOptions load;                  // how the store loads (threads, parts)
    // How long a start waits for a copy of the program that holds the data folder while it
    // saves at its end, before it is turned away as a second copy.
    int endingCopyWaitMs = 60000;
    // The store read before the data module was made; its rows are taken over when they are
    // what the load would read now (see StoreReadAhead).
    StoreReadAhead* readAhead = nullptr;
};

// Takes the lock file of a data folder as a starting copy of the program does: when another
// holder has it and its file says that holder is saving at its end, waits for it up to
// `endingCopyWaitMs`. A handle, or -1 when a running copy holds it or the wait ran out; throws
// when the lock file cannot be made. The mark of a lock taken is the caller's to empty.
int TakeFolderLock(FileOps& files, const std::string& lockPath, int endingCopyWaitMs);

class TDM {
public:
    // Makes the tables and runs DataModuleCreate. Errors of the construction itself escape
    // (the start-up shows them in the ">>>" box); errors of DataModuleCreate are shown in the
    // standard error box and the data module stays in place.
    explicit TDM(DMEnvironment env);
    // Runs DataModuleDestroy (posting pending edits and saving the store).
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Tables, in table order.
    Table cliLostDayMiscPC;
    Table cliWorkDayLenth;
    Table cliCathegory;
    Table cliLostDayUsed;
    Table cliDayFund;
    Table cliReps;
    Table cliDepart;
    Table cliCrew;
    Table cliCrewList;
    Table cliDevType;
    Table cliDevRep;
    Table cliRepCath;
    Table cliNormState;
    Table cliNormbookView;

    DataSource srcLostDayMiscPC, srcWorkDayLenth, srcCathegory, srcLostDayUsed, srcDayFund, srcReps, srcDepart, srcCrew,
        srcCrewList, srcDevType, srcDevRep, srcRepCath, srcNormState, srcNormbookView;

    const std::vector<Table*>& Tables() const { return tables_; }
    Table* TableByName(const std::string& name) const;

    // Program-wide state.
    bool BackupRequested = false;
    std::string DeleteInitiator;
    std::string FixedRepName;
    bool FixLocated = false;

    // Store file.
    void DataModuleCreate();
    void DataModuleDestroy();
    std::string DataDir() const;     // the executable's folder + "Data/"
    std::string StorePath() const;   // DataDir() + "Normbook.bin"
    static std::string MainIniFileFor(const std::string& exePath);
    static std::string BackupFileName(const LocalDateTime& t);
    // Writes every table to `path` in the store layout (data/StoreFile.h: a new temporary file
    // renamed into place; a link at `path` keeps pointing at the new data) and records the
    // outcome in HDD_Save_Base; a backup copy too when BackupRequested. Returns false after showing the save error, or
    // silently with a closed table.
    bool SaveStoreTo(const std::string& path);
    // Loads the fourteen records of a store image into the tables; returns the number of
    // tables that could not be read (each reported with the read-failure message).
    int LoadStoreImage(std::string_view image);
    void OpenAllTables();
    // True when another copy of the program holds the data folder (nothing is loaded or saved).
    bool StoreRefused() const { return storeRefused_; }

    // Identifiers.
    void GenIDAfterInsert(Table& t);
    void GenerateID(Table& t);

    // Calculated fields.
    void cliDevRepCalcFields(Table& t);
    void cliRepCathCalcFields(Table& t);
    void cliCrewListCalcFields(Table& t);
    void cliNormStateCalcFields(Table& t);
    void cliDevTypeCalcFields(Table& t);

    // ---- Integrity rules: post, delete and scroll handlers and their routines (Rules.cpp) ----
    void cliDepartBeforePost(Table& DataSet);
    void cliCrewBeforePost(Table& DataSet);
    void cliDevTypeBeforePost(Table& DataSet);
    void cliDevRepBeforePost(Table& DataSet);
    void cliRepCathBeforePost(Table& DataSet);
    void cliDepartBeforeDelete(Table& DataSet);
    void cliCrewBeforeDelete(Table& DataSet);
    void cliDevTypeBeforeDelete(Table& DataSet);
    void cliDevRepBeforeDelete(Table& DataSet);
    void cliRepsBeforeDelete(Table& DataSet);
    void cliDayFundBeforeDelete(Table& DataSet);
    void cliRepCathBeforeDelete(Table& DataSet);
    void cliDevRepAfterScroll(Table& DataSet);
    // A detail table's new row belongs to its master's current row: without one, the insert is
    // refused with `addFirst`, which says what to add first.
    void RefuseInsertWithoutOwner(Table& DataSet, const char* addFirst);
    // Rows of the whole table whose `keyField` equals `value`, counted on a cursor of its own.
    int CountChildren(Table& table, const std::string& keyField, const Variant& value);
    // Deletes those rows one by one through the table's own delete rules; the number found,
    // or -1 when a delete failed (rows deleted before the failure stay deleted).
    int DeleteChildren(Table& table, const std::string& keyField, const Variant& value);
    // True, after the warning, when the current row is a system zero record ("<нет>", key 1).
    bool IsSystemZeroRecord(Table& table, const std::string& nameField, const std::string& keyField);
    // Copies the posted row's names and values into its rows of cliNormbookView.
    void SyncNormbookView(Table& source);
    // Annual volume of the cliDevRep row being posted.
    void CalcRCount(Table& devRep);
    // Writes the cliNormbookView row of a cliRepCath row being inserted.
    void AddNormbookViewRow(Table& repCath);
    using CascadeQuestion = CascadeText;
    // One child table of a confirmed cascade: its reference field and the question about it.
    struct CascadeStep {
        Table& child;
        const char* childKey;
        const CascadeQuestion& question;
    };
    // The confirmed cascades of a delete handler, one child table after the other: counts the
    // children of the row being deleted in `deleted`, asks about them and deletes them; raises
    // the silent abort when the delete must not go on. A No stops it at that question and
    // keeps what the earlier steps deleted.
    void ConfirmedCascade(Table& deleted, const char* ownKey, std::initializer_list<CascadeStep> steps);
    // ---- end of the integrity rules ----

    DMEnvironment& Env() { return env_; }
    Dialogs& Dlg() { return *env_.dialogs; }

private:
    // One looked-up calculated field, by field numbers worked out once.
    struct CalcLookup {
        int target, ref;
        Table* table;
        int key, value;
    };
    std::vector<CalcLookup> devRepLookups_, repCathLookups_, crewListLookups_;
    CalcLookup MakeLookup(Table& t, const char* target, const char* ref, Table& refTable, const char* key,
                          const char* value);
    void RunLookups(Table& t, const std::vector<CalcLookup>& lookups);
    void DefineTables();
    void BindRules();
    void KeepRuleOrders();   // binds the post, delete and scroll rules
    DMEnvironment env_;
    std::vector<Table*> tables_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<FileOps> ownFiles_;
    bool destroyed_ = false;
    bool storeRefused_ = false;   // the data folder is locked by another copy of the program
    int lockHandle_ = -1;
    // Builds the orders a load leaves for later, unless the environment brings builders of its
    // own; stopped before the store is saved and before the tables go.
    std::unique_ptr<LaterOrders> ownLaterOrders_;
    friend class StoreReadAhead;
};

// The store read ahead of the data module, from the program's first moment on, so that reading
// it overlaps the start of the windows: its rows go into a data module of its own on a thread of
// its own. The data module, once it holds the data folder's lock, takes those rows over when they
// come from the store file as it stands then, with the messages their load had to show, in their
// order; otherwise it reads the store itself. The object must outlive that data module.
class StoreReadAhead {
public:
    // Begins reading the store in the data folder of the program at `exePath` (its folder's
    // "Data/"), or in `dataDir` when set, as the data module finds it.
    explicit StoreReadAhead(const std::string& exePath, const std::string& dataDir = {}, LoadOptions load = {});
    ~StoreReadAhead();
    StoreReadAhead(const StoreReadAhead&) = delete;
    StoreReadAhead& operator=(const StoreReadAhead&) = delete;

    // Waits until the store is read, or found unreadable.
    void Wait();
    // The running program's own executable.
    static std::string ProgramPath();

private:
    friend class TDM;
    // Moves the rows read into dm's tables; false, touching nothing, when they are not the store
    // that dm would read now.
    bool TakeInto(TDM& dm);

    struct FileIdentity {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const std::string& path);
    class Messages;

    std::string dir_;
    LaterOrders* later_ = nullptr;
    std::unique_ptr<LaterOrders> ownLater_;
    std::unique_ptr<Messages> messages_;
    std::unique_ptr<TDM> rows_;
    FileIdentity before_, after_;
    bool read_ = false;
    std::thread thread_;
};

}   // namespace nb
