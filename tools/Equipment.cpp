// import and export equipment: a crew's equipment, repairs and grade norms from and to a
// spreadsheet, through the same engine as the equipment window's commands.

#include <ostream>

#include "exchange/EquipmentExchange.h"
#include "tools/StoreTool.h"

namespace nb::storetool {

namespace {

int Usage(std::ostream& err, const std::string& why) {
    err << why << "\nСправка: normbook-store --help\n";
    return kExitUsage;
}

// Ten digits at most keep the sum well inside long long, so the range check below sees the true
// number: "2147483647" passes and "2147483648" is refused. Signs and spaces are refused, leading
// zeros are accepted. `out` changes only on success.
bool ParseKey(const std::string& s, std::int32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 2147483647LL) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// The crew's name, empty when there is no such crew.
std::string CrewName(TDM& dm, std::int32_t crew, bool& found) {
    auto c = dm.cliCrew.CloneCursor();
    c->SetIndexFieldNames("ID_Crew");
    // `found` tells a missing crew from a crew whose name is empty, since both give an empty
    // string.
    found = c->Locate("ID_Crew", Variant(crew));
    return found ? c->FieldByName("Name_Crew").AsString() : std::string();
}

}   // namespace

int EquipmentCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const ToolEnv& env) {
    // args[0] is read unchecked, so the caller must pass the command's name first. Any name but
    // "import" runs the export.
    const bool import = args[0] == "import";
    std::vector<std::string> positional;
    std::int32_t crew = 0;
    bool check = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out << storetool::Usage();
            return kExitOk;
        } else if (a == "--crew" || a.rfind("--crew=", 0) == 0) {
            std::string v;
            if (a == "--crew") {
                if (i + 1 >= args.size()) return Usage(err, "После --crew нужен ключ бригады");
                // Stepping `i` takes the value along with its option, so it does not count as a
                // positional argument. In "--crew -5" the "-5" is taken as the key and refused by
                // ParseKey.
                v = args[++i];
            } else {
                // 7 is the length of "--crew=", so "--crew=12" gives "12" and "--crew=" gives an
                // empty text, which ParseKey refuses.
                v = a.substr(7);
            }
            if (!ParseKey(v, crew))
                return Usage(err, "--crew: нужен ключ бригады (целое число больше 0), а не «" + v + "»");
        } else if (a == "--check" && import) {
            check = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A --check given to the export ends up here too. A lone "-" does not: it counts as a
            // positional argument.
            return Usage(err, "Неизвестный параметр «" + a + "»");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        return Usage(
            err, import ? "Команде import нужны хранилище и файл" : "Команде export equipment нужны хранилище и файл");
    // 0 can only mean that the option was absent, because ParseKey accepts nothing below 1.
    if (crew == 0) return Usage(err, "Не указана бригада: --crew ID");
    const std::string& store = positional[0];
    const std::string& file = positional[1];

    FileOps ownFiles;
    FileOps& files = env.files ? *env.files : ownFiles;
    if (!files.FileExists(store)) {
        err << "Хранилище «" << store << "» не прочитано: файла нет\n";
        return kExitFailed;
    }
    if (!import && files.SameFile(store, file)) {
        err << "Файл выгрузки — само хранилище «" << store << "»; оно не изменено. Укажите другой файл\n";
        return kExitFailed;
    }
    // Taken before the store is read and held until the function returns, so an import's reading,
    // changing and saving all happen under one lock.
    FolderLock lock(files, store, env.endingCopyWaitMs);
    if (lock.Refused()) return lock.Refusal(err, store);
    StreamDialogs dialogs(err);
    try {
        TDM dm(DetachedEnvironment(dialogs, env));
        if (dm.LoadStoreImage(files.ReadFile(store)) != 0 || !dm.cliCrew.Active()) {
            err << "Хранилище «" << store << "» не прочитано: оно повреждено или это не хранилище Normbook\n";
            return kExitFailed;
        }
        bool found = false;
        const std::string crewName = CrewName(dm, crew, found);
        if (!found) {
            err << "В хранилище нет бригады с ключом " << crew << '\n';
            return kExitFailed;
        }
        if (!import) {
            ExportCrewEquipment(dm, crew, file);
            out << "Записано " << file << ": оборудование бригады «" << crewName << "»\n";
            return kExitOk;
        }
        const ImportPlan plan = ReadEquipmentFile(file, dm, crew);
        if (!plan.Ok()) {
            for (const ImportFault& f : plan.faults) err << f.Message() << '\n';
            // `faults` may hold fewer entries than were counted: with 50 listed of 120, the line
            // reports 70 more.
            if (plan.faultCount > plan.faults.size())
                err << "… и еще ошибок: " << plan.faultCount - plan.faults.size() << '\n';
            err << "Файл «" << file << "» не импортирован (ошибок: " << plan.faultCount << "); хранилище не изменено\n";
            return kExitFailed;
        }
        const std::string counts = std::to_string(plan.devTypes) + " единиц оборудования, " +
                                   std::to_string(plan.devReps) + " ремонтов, " + std::to_string(plan.norms) +
                                   " норм времени";
        // The check ends after the whole file has been read against the store and before anything
        // is added, so it reports the same faults as a real import.
        if (check) {
            out << "Файл «" << file << "» проверен: в бригаду «" << crewName << "» будет добавлено " << counts
                << "; хранилище не изменено\n";
            return kExitOk;
        }
        std::string failure;
        // The additions are made in memory only. After a failure the module is dropped without
        // saving, so the file stays as it was even if some rows had been added.
        if (!ApplyEquipmentImport(dm, plan, crew, {}, failure)) {
            err << failure << "; хранилище не изменено\n";
            return kExitFailed;
        }
        if (!dm.SaveStoreTo(store)) {
            err << "Хранилище «" << store << "» не записано\n";
            return kExitFailed;
        }
        out << "Добавлено в бригаду «" << crewName << "»: " << counts << "; записано " << store << '\n';
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

}   // namespace nb::storetool
