#include "DMFrm.h"

#include <chrono>
#include <climits>
#include <new>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "Tables.h"

namespace nb {

namespace {

const char* const kReadFailure = "Невозможно считать локальную копию данных!";
const char* const kSaveFailure = "Ошибка при сохранении данных на диск. ";
const char* const kAlreadyOpen = "Данные уже открыты в другой копии программы. Эта копия программы будет закрыта.";

std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// The save's work buffer: memory mapped with its pages made at once, which is much faster for
// a few hundred megabytes than taking them one fault at a time.
class SaveBuffer {
public:
    SaveBuffer() = default;
    explicit SaveBuffer(std::size_t size) : size_(size) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
    }
    SaveBuffer(SaveBuffer&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr; o.size_ = 0; }
    SaveBuffer& operator=(SaveBuffer&& o) noexcept {
        if (this != &o) {
            Release();
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }
    ~SaveBuffer() { Release(); }
    char* get() const { return data_; }

private:
    void Release() {
        if (data_) ::munmap(data_, size_);
        data_ = nullptr;
    }
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files of a save are named after the file they become: "<name>.tmp." and six
// letters or digits, created new every time.
const char kTempMark[] = ".tmp.";
constexpr std::size_t kTempTail = 6;
const char kTempChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool IsTempOf(const std::string& name, const std::string& base) {
    const std::string lead = base + kTempMark;
    if (name.size() != lead.size() + kTempTail || name.compare(0, lead.size(), lead) != 0) return false;
    for (std::size_t i = lead.size(); i < name.size(); ++i)
        if (!std::strchr(kTempChars, name[i]) || name[i] == '\0') return false;
    return true;
}

std::string RandomTail() {
    static std::mt19937_64 rng(std::random_device{}() ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               (static_cast<std::uint64_t>(::getpid()) << 32));
    std::string t;
    for (std::size_t i = 0; i < kTempTail; ++i) t.push_back(kTempChars[rng() % (sizeof kTempChars - 1)]);
    return t;
}

void PutLength(char* hdr, std::uint32_t len) {
    for (int i = 0; i < 4; ++i) hdr[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
}

} // namespace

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
    if (!env_.dialogs) throw std::invalid_argument("data module needs a dialogs service");
    if (!env_.clock) { ownClock_ = std::make_unique<SystemClock>(); env_.clock = ownClock_.get(); }
    if (!env_.files) { ownFiles_ = std::make_unique<FileOps>(); env_.files = ownFiles_.get(); }
    DefineTables();
    try {
        if (env_.loadStore) DataModuleCreate();
        else { BackupRequested = false; DeleteInitiator.clear(); OpenAllTables(); }
    } catch (const std::exception& e) {
        env_.dialogs->ShowError(ErrorText(e));
        if (storeRefused_ && env_.terminate) env_.terminate();
    }
}

TDM::~TDM() {
    if (env_.saveOnDestroy) {
        try {
            DataModuleDestroy();
        } catch (const std::exception& e) {
            env_.dialogs->ShowError(ErrorText(e));
        } catch (...) {
        }
    }
    env_.files->ReleaseLock(lockHandle_);
}

void TDM::DefineTables() {
    tables_ = {&cliLostDayMiscPC, &cliWorkDayLenth, &cliCathegory, &cliLostDayUsed, &cliDayFund,
               &cliReps, &cliDepart, &cliCrew, &cliCrewList, &cliDevType,
               &cliDevRep, &cliRepCath, &cliNormState, &cliNormbookView};
    DataSource* sources[] = {&srcLostDayMiscPC, &srcWorkDayLenth, &srcCathegory, &srcLostDayUsed, &srcDayFund,
                             &srcReps, &srcDepart, &srcCrew, &srcCrewList, &srcDevType,
                             &srcDevRep, &srcRepCath, &srcNormState, &srcNormbookView};
    for (size_t i = 0; i < tables_.size(); ++i) {
        sources[i]->DataSet = tables_[i];
        sources[i]->Name = "src" + tables_[i]->Name().substr(3);
        tables_[i]->AfterInsert = [this](Table& t) { GenIDAfterInsert(t); };
    }

    cliCathegory.SetIndexFieldNames("Name_Cathegory");
    cliDepart.SetIndexFieldNames("Name_Depart");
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

    devRepLookups_ = {MakeLookup(cliDevRep, "Name_Reps", "IRep", cliReps, "ID_Reps", "Name_Reps")};
    repCathLookups_ = {MakeLookup(cliRepCath, "Cathegory", "ICathegory", cliCathegory, "ID_Cathegory", "Name_Cathegory"),
                       MakeLookup(cliRepCath, "NumCathegory", "ICathegory", cliCathegory, "ID_Cathegory", "Cathegory")};
    crewListLookups_ = {
        MakeLookup(cliCrewList, "Cathegory", "IProfCathegory", cliCathegory, "ID_Cathegory", "Cathegory"),
        MakeLookup(cliCrewList, "WorkDayLenth", "IWorkDayLenth", cliWorkDayLenth, "ID", "Lenth"),
        MakeLookup(cliCrewList, "DayFundNom", "IDayFundNom", cliDayFund, "ID_DayFund", "DayFundNum"),
        MakeLookup(cliCrewList, "LostDayUsed", "ILostDayUsed", cliLostDayUsed, "ID_LostDayUsed", "LostDayUsed"),
        MakeLookup(cliCrewList, "LostDayMiscPC", "ILostDayMiscPC", cliLostDayMiscPC, "ID_LostDayMiscPC", "LostDayMiscPC")};
    cliDevRep.OnCalcFields = [this](Table& t) { cliDevRepCalcFields(t); };
    cliRepCath.OnCalcFields = [this](Table& t) { cliRepCathCalcFields(t); };
    cliCrewList.OnCalcFields = [this](Table& t) { cliCrewListCalcFields(t); };
    cliNormState.OnCalcFields = [this](Table& t) { cliNormStateCalcFields(t); };
    cliDevType.OnCalcFields = [this](Table& t) { cliDevTypeCalcFields(t); };

    BindRules();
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

std::string TDM::BackupFileName(const LocalDateTime& t) {
    std::string y = std::to_string(t.year);
    while (y.size() < 4) y = "0" + y;
    return "Резервная_копия_данных_" + TwoDigits(t.day) + "(день)" + TwoDigits(t.month) + "(месяц)" + y + "(год)" +
           TwoDigits(t.hour) + "(час)" + TwoDigits(t.minute) + "(мин)" + TwoDigits(t.second) + "(сек).bin";
}

void TDM::DataModuleCreate() {
    BackupRequested = false;
    DeleteInitiator.clear();

    const std::string dir = DataDir();
    std::string dirNoSlash = dir.substr(0, dir.size() - 1);
    if (!env_.files->DirectoryExists(dirNoSlash)) {
        try {
            env_.files->CreateDirectory(dirNoSlash);
        } catch (const std::exception&) {
            throw std::runtime_error("Невозможно создать директорию /Data " + dir);
        }
    }

    // One program per store: the lock is held until the data module goes, and the system
    // releases it when the process ends in any way.
    int lock = lockHandle_;
    try {
        if (lock < 0) lock = env_.files->TryLock(dir + "Normbook.lock");
    } catch (const std::exception&) {
        lock = -2;   // a folder that cannot hold the lock file (read-only): nobody can save there
    }
    if (lock == -1) {
        storeRefused_ = true;   // the program is asked to end once the message is shown
        throw std::runtime_error(kAlreadyOpen);
    }
    if (lock >= 0) lockHandle_ = lock;

    std::string saved = env_.settings ? env_.settings->ReadString("HDD_Save_Base", "No Register") : "No Register";
    if (saved == "False")
        env_.dialogs->ShowMessage("Данные, сохраненные локально в прошлый раз могут быть устаревшими или испорченными!");

    std::string image = env_.files->ReadFile(StorePath());   // "Cannot open file ..." when missing
    LoadStoreImage(image);
    for (Table* t : tables_) t->ReadOnly = false;
}

int TDM::LoadStoreImage(std::string_view image) {
    int failed = 0;
    std::size_t at = 0;
    std::int64_t prev = 0;
    bool lost = false;   // the rest of the image cannot be found once a length is unusable
    for (Table* t : tables_) {
        bool ok = false;
        if (!lost && image.size() - at >= 4) {
            std::uint32_t u = 0;
            for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + static_cast<size_t>(i)])) << (8 * i);
            std::int32_t len = static_cast<std::int32_t>(u);
            if (len < 0 || static_cast<std::uint64_t>(len) > image.size() - at - 4) {
                lost = true;
            } else {
                std::string_view record = image.substr(at + 4, static_cast<size_t>(len));
                at += 4 + static_cast<size_t>(len);
                if (len >= prev) {
                    try {
                        t->LoadFromStream(record.substr(static_cast<size_t>(prev)));
                        ok = true;
                    } catch (const std::exception&) {
                        ok = false;
                    }
                } else {
                    t->Close();
                }
                prev = len;
            }
        } else {
            lost = true;
        }
        if (!ok) {
            if (lost) t->Close();
            ++failed;
            env_.dialogs->ShowMessage(kReadFailure);
            if (env_.terminate) env_.terminate();
        }
    }
    return failed;
}

std::pair<int, std::string> TDM::CreateTempFile(const std::string& dir, const std::string& base) {
    for (int attempt = 0;; ++attempt) {
        std::string name = dir + base + kTempMark + RandomTail();
        try {
            return {env_.files->OpenForWrite(name, true), name};
        } catch (const FileExistsError&) {
            if (attempt >= 100) throw;
        }
    }
}

void TDM::RemoveSaveLeftovers(const std::string& dir, const std::string& base) {
    FileOps& fs = *env_.files;
    for (const std::string& name : fs.ListDirectory(dir.substr(0, dir.size() - 1))) {
        // Only our own temporary files, and only plain files: a link is left as it stands.
        const bool ours = IsTempOf(name, base) || name == base + ".tmp";
        if (!ours) continue;
        const FileStatus st = fs.Status(dir + name);
        if (st.exists && !st.isLink && st.isRegular) fs.Remove(dir + name);
    }
}

bool TDM::SaveStoreTo(const std::string& path) {
    FileOps& fs = *env_.files;
    // A table that never loaded: the save is abandoned before anything is opened, and the
    // previous store and the save flag stay as they were.
    for (Table* t : tables_)
        if (!t->Active()) return false;

    auto setFlag = [this](const char* v) {
        if (!env_.settings) return;
        try {
            env_.settings->WriteString("HDD_Save_Base", v);
        } catch (const std::exception&) {
            // The settings file cannot be written: the store itself is what matters.
        }
    };

    // A store that is a link keeps being one: the new file is written beside the link's target
    // and put in place there. It takes the previous file's permission bits.
    const FileStatus previous = fs.Status(path);
    std::string target = path;
    int fd = -1;
    std::string temp;
    try {
        if (previous.isLink) target = fs.ResolvePath(path);
    } catch (const std::exception& e) {
        env_.dialogs->ShowMessage(std::string(kSaveFailure) + path + "  " + ErrorText(e));
        setFlag("False");
        return false;
    }
    const std::string dir = FolderOf(target);
    const std::string base = NameOf(target);
    const std::string home = FolderOf(path);   // the data folder, where the backup goes
    if (lockHandle_ >= 0) {
        RemoveSaveLeftovers(dir, base);
        if (home != dir || NameOf(path) != base) RemoveSaveLeftovers(home, NameOf(path));
    }
    try {
        std::tie(fd, temp) = CreateTempFile(dir, base);
        fs.SetMode(fd, previous.isRegular ? previous.mode : fs.NewFileMode());
    } catch (const std::exception& e) {
        if (fd >= 0) {
            try { fs.CloseFile(fd); } catch (...) {}
            fs.Remove(temp);
        }
        env_.dialogs->ShowMessage(std::string(kSaveFailure) + path + "  " + ErrorText(e));
        setFlag("False");
        return false;
    }
    auto abandon = [&]() {
        if (fd >= 0) {
            try { fs.CloseFile(fd); } catch (...) {}
            fd = -1;
        }
        fs.Remove(temp);
    };

    // The packets of the tables written so far, one after another; never emptied. Record k is
    // its length so far and the bytes up to it.
    SaveBuffer buffer;
    std::size_t used = 0, capacity = 0;
    std::vector<std::uint32_t> lengths;
    // Packet sizes of this table and the ones after it, worked out again after any post (a
    // rule may add rows to a later table).
    std::vector<std::size_t> sizes(tables_.size(), 0);
    bool sizesStale = true;
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        Table* t = tables_[i];
        if (!t->Active()) {
            abandon();
            return false;   // closed by a rule of an earlier table's post: the previous store stays
        }
        if (t->IsEditing()) {
            sizesStale = true;
            try {
                t->Post();
            } catch (const std::exception& e) {
                env_.dialogs->ShowMessage(ErrorText(e));
            }
        }
        try {
            if (t->IsEditing()) t->Post();   // the second try: its failure is a save failure
            if (sizesStale) {
                for (std::size_t j = i; j < tables_.size(); ++j)
                    sizes[j] = tables_[j]->Active() ? tables_[j]->PacketSize() : 0;
                sizesStale = false;
            }
            const std::size_t size = sizes[i];
            if (used + size > static_cast<std::size_t>(INT32_MAX)) throw std::runtime_error("хранилище больше 2 ГБ");
            if (used + size > capacity) {
                std::size_t want = used;
                for (std::size_t j = i; j < tables_.size(); ++j) want += sizes[j];
                SaveBuffer bigger(want);
                if (used) std::memcpy(bigger.get(), buffer.get(), used);
                buffer = std::move(bigger);
                capacity = want;
            }
            t->WritePacket(buffer.get() + used, size);
            used += size;
            const std::uint32_t len = static_cast<std::uint32_t>(used);
            char hdr[4];
            PutLength(hdr, len);
            fs.Write(fd, std::string_view(hdr, 4));
            fs.Write(fd, std::string_view(buffer.get(), used));
            lengths.push_back(len);
        } catch (const std::exception& e) {
            env_.dialogs->ShowMessage(std::string(kSaveFailure) + t->Name() + "  " + ErrorText(e));
            abandon();
            setFlag("False");
            return false;
        }
    }
    try {
        fs.Sync(fd);
        int h = fd;
        fd = -1;
        fs.CloseFile(h);
        fs.Rename(temp, target);
        fs.SyncDirectory(dir.substr(0, dir.size() - 1));
    } catch (const std::exception& e) {
        env_.dialogs->ShowMessage(std::string(kSaveFailure) + path + "  " + ErrorText(e));
        abandon();
        setFlag("False");
        return false;
    }
    setFlag("True");

    if (BackupRequested) {
        // The copy of the store just written, under a temporary name until it is complete; an
        // existing file of the dated name is never replaced. Nothing is reported either way.
        const std::string backup = home + BackupFileName(env_.clock->Now());
        if (fs.Status(backup).exists) return true;
        int b = -1;
        std::string btemp;
        try {
            std::tie(b, btemp) = CreateTempFile(home, NameOf(path));
            fs.SetMode(b, previous.isRegular ? previous.mode : fs.NewFileMode());
            for (std::uint32_t len : lengths) {
                char hdr[4];
                PutLength(hdr, len);
                fs.Write(b, std::string_view(hdr, 4));
                fs.Write(b, std::string_view(buffer.get(), len));
            }
            fs.Sync(b);
            const int h = b;
            b = -1;
            fs.CloseFile(h);
            fs.LinkNew(btemp, backup);
            fs.Remove(btemp);
            fs.SyncDirectory(home.substr(0, home.size() - 1));
        } catch (const std::exception&) {
            if (b >= 0) {
                try { fs.CloseFile(b); } catch (...) {}
            }
            if (!btemp.empty()) fs.Remove(btemp);   // never a half copy under any name
        }
    }
    return true;
}

void TDM::DataModuleDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (storeRefused_) return;   // another copy of the program has the data: touch nothing
    if (env_.settings) {
        try {
            env_.settings->WriteString("LocalVersion", "True");
        } catch (const std::exception&) {
        }
    }
    SaveStoreTo(StorePath());
}

// ---- identifiers ---------------------------------------------------------------------------------

void TDM::GenIDAfterInsert(Table& t) { GenerateID(t); }

void TDM::GenerateID(Table& t) {
    int key = -1;
    for (int i = 0; i < t.FieldCount(); ++i)
        if (t.Def(i).name.find("ID_") != std::string::npos) { key = i; break; }
    // The working-day lengths are keyed by their field ID; new rows are keyed the same way.
    if (key < 0) key = t.FindField("ID");
    if (key < 0) throw DataError("Не найдено поле ID_");
    if (t.Tag < 1) {
        ControlsFreeze freeze(t);
        std::int64_t m = t.StoreMaxInt(key, 0);
        if (m > INT32_MAX) m = INT32_MAX;
        t.Tag = static_cast<int>(m < 1 ? 1 : m);
    }
    if (t.GetState() == Table::State::Insert) {
        if (t.Tag == INT32_MAX) throw DataError("Исчерпаны номера записей таблицы " + t.Name());
        t.Tag += 1;
        t.Fields(key).SetAsInteger(t.Tag);
    }
}

// ---- calculated fields ------------------------------------------------------------------------------

TDM::CalcLookup TDM::MakeLookup(Table& t, const char* target, const char* ref, Table& refTable, const char* key,
                                const char* value) {
    return {t.FieldByName(target).Index(), t.FieldByName(ref).Index(), &refTable, refTable.FieldByName(key).Index(),
            refTable.FieldByName(value).Index()};
}

// Each lookup on its own: a failing one leaves the others to run. A closed reference table
// keeps the field as it is; no matching row empties it.
void TDM::RunLookups(Table& t, const std::vector<CalcLookup>& lookups) {
    for (const CalcLookup& l : lookups) {
        try {
            if (!l.table->Active()) continue;
            Field ref = t.Fields(l.ref);
            l.table->LookupInto(l.key, ref.AsInt64(), l.value, t.Fields(l.target));
        } catch (const std::exception&) {
        }
    }
}

void TDM::cliDevRepCalcFields(Table& t) { RunLookups(t, devRepLookups_); }

void TDM::cliRepCathCalcFields(Table& t) { RunLookups(t, repCathLookups_); }

void TDM::cliCrewListCalcFields(Table& t) { RunLookups(t, crewListLookups_); }

void TDM::cliNormStateCalcFields(Table& t) {
    try {
        if (!cliCathegory.Active()) return;
        Variant v = cliCathegory.Lookup("ID_Cathegory", Variant(static_cast<std::int64_t>(t.FieldByName("ICathegory").AsInteger())),
                                        "Cathegory");
        t.FieldByName("Cathegory").SetAsString(v.IsNull() ? std::string() : v.AsString());
    } catch (const std::exception&) {
    }
}

void TDM::cliDevTypeCalcFields(Table& t) {
    try {
        t.FieldByName("RecN").SetAsInteger(t.RecNo());
    } catch (const std::exception&) {
    }
}

} // namespace nb
