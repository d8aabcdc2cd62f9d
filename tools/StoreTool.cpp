// The command line of normbook-store and the writing of a new store.

#include "tools/StoreTool.h"

#include <filesystem>
#include <ostream>
#include <string_view>
#include <system_error>

namespace nb::storetool {

void StreamDialogs::ShowMessage(const std::string& text) { err_ << text << '\n'; }

DlgResult StreamDialogs::MessageDlg(const std::string& text, DlgIcon, DlgButtons buttons, const std::string&) {
    // Nobody is there to answer: the tool goes on as a user who agrees would.
    err_ << text << '\n';
    // Only a YesNo box is answered with Yes. Every other set of buttons gets Ok, including sets
    // that offer more choices.
    return buttons == DlgButtons::YesNo ? DlgResult::Yes : DlgResult::Ok;
}

void StreamDialogs::ShowError(const std::string& text) { err_ << "Ошибка: " << text << '\n'; }

// The environment keeps the address of `dialogs`, so callers declare the dialogs before the
// module, which is then destroyed first.
DMEnvironment DetachedEnvironment(Dialogs& dialogs, const ToolEnv& env) {
    DMEnvironment e;
    e.dialogs = &dialogs;
    e.files = env.files;
    e.clock = env.clock;
    e.load = env.load;
    // With both switches off the module neither opens a store by itself nor writes one when
    // destroyed. Commands hand it an image or fill it, and only an explicit SaveStoreTo changes a
    // file, which is why leaving early after an error keeps the old store.
    e.loadStore = false;
    e.saveOnDestroy = false;
    return e;
}

int PrepareTarget(const std::string& dir, bool force, std::ostream& err, std::string& storePath) {
    namespace fs = std::filesystem;
    // Trailing slashes are dropped so that "data//" becomes "data", while "/" alone is kept as the
    // root.
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d.empty()) {
        err << "Не указана папка хранилища\n";
        return kExitUsage;
    }
    std::error_code ec;
    // status() follows links, so a link to a folder is accepted as the folder.
    fs::file_status st = fs::status(d, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st)) {
            err << "«" << d << "» — не папка\n";
            return kExitFailed;
        }
    } else {
        // Looking up a missing folder leaves an error in `ec`. It is cleared so that the test
        // below speaks of the creation alone.
        ec.clear();
        // Missing parents are created as well. The folder has to exist before FolderLock can make
        // its lock file there, and it stays even if a later step fails.
        fs::create_directories(d, ec);
        if (ec) {
            err << "Невозможно создать папку «" << d << "»: " << ec.message() << '\n';
            return kExitFailed;
        }
    }
    // The root is turned into an empty prefix to give "/Normbook.bin" rather than
    // "//Normbook.bin"; "data" gives "data/Normbook.bin".
    storePath = (d == "/" ? std::string() : d) + "/Normbook.bin";
    ec.clear();
    // symlink_status() looks at the link itself, so even a link that leads nowhere counts as an
    // existing store and needs --force.
    if (fs::exists(fs::symlink_status(storePath, ec)) && !force) {
        err << "В папке «" << d << "» уже есть хранилище Normbook.bin; оно не изменено. "
            << "Чтобы заменить его, повторите команду с --force\n";
        return kExitFailed;
    }
    return kExitOk;
}

FolderLock::FolderLock(FileOps& files, const std::string& store, int endingCopyWaitMs) : files_(files) {
    // The folder's lock, as the program holds it while it runs: a store written under a
    // running program would be written over by the program's own save at its exit. A copy
    // that is saving at its end is waited for, as the program's start waits for it, and the
    // lock taken says nothing of an end, as a start's lock does.
    const std::size_t slash = store.find_last_of('/');
    // The slash stays in `dir`: "data/Normbook.bin" leads to "data/Normbook.lock", and a bare
    // "Normbook.bin" to "Normbook.lock" in the working directory.
    const std::string dir = slash == std::string::npos ? std::string() : store.substr(0, slash + 1);
    try {
        // An exception leaves handle_ at its initial -2. Refused() tests for -1 alone, so the
        // command then goes on instead of reporting a running program.
        handle_ = TakeFolderLock(files_, dir + "Normbook.lock", endingCopyWaitMs);
    } catch (const std::exception&) {
        // A folder where no lock file can be made: the save says what is wrong with it.
    }
    if (handle_ != -1) files_.MarkLock(handle_, "");
}

FolderLock::~FolderLock() {
    // After a refusal the lock belongs to the other copy and must not be released here.
    if (handle_ != -1) files_.ReleaseLock(handle_);
}

int FolderLock::Refusal(std::ostream& err, const std::string& store) const {
    err << "Хранилище «" << store << "» открыто программой Normbook; оно не изменено. "
        << "Закройте программу и повторите команду\n";
    return kExitFailed;
}

// The limit for --scale is put in from kMaxScale, the same constant ParseScale checks, so the help
// cannot drift from what is accepted. The report command is described here but handled in main,
// ahead of Run.
std::string Usage() {
    return "normbook-store: хранилище Normbook.bin программы Normbook\n"
           "\n"
           "  normbook-store init DIR [--force]\n"
           "      записать DIR/Normbook.bin: системные нулевые записи «<нет>» и справочники\n"
           "      (разряды 1–8, фонд рабочего времени, отпуска, продолжительность дня, потери,\n"
           "      виды ремонта)\n"
           "  normbook-store demo DIR [--scale N] [--force]\n"
           "      записать DIR/Normbook.bin с демонстрационным предприятием; --scale N делает его\n"
           "      в N раз больше (N = 1000: около миллиона норм по разрядам; N не больше " +
           std::to_string(kMaxScale) +
           ")\n"
           "  normbook-store dump FILE\n"
           "      вывести хранилище FILE в формате JSON; сообщения — в поток ошибок\n"
           "  normbook-store report KIND STORE OUT.pdf [--crew ID | --all]\n"
           "      записать в OUT.pdf отчет KIND (crewlist, devtype4, devtype5, normstate) бригады\n"
           "      с ключом ID или всех бригад подряд (по умолчанию — всех)\n"
           "  normbook-store export html|xls|xml|xlsx STORE OUT\n"
           "      записать в OUT все нормы хранилища STORE так, как их показывает сводная таблица\n"
           "      тарификаций при открытии: документ HTML, книгу Excel (.xls), таблицу XML\n"
           "      или книгу Excel 2007 (.xlsx)\n"
           "  normbook-store export equipment STORE OUT.xlsx --crew ID\n"
           "      записать в OUT.xlsx оборудование, ремонты и нормы по разрядам бригады с ключом ID\n"
           "      в том виде, в каком их принимает import\n"
           "  normbook-store import STORE FILE --crew ID [--check]\n"
           "      добавить в бригаду с ключом ID оборудование из FILE (.xlsx, .ods или .csv) и\n"
           "      записать хранилище; с --check только проверить файл. При любой ошибке в файле\n"
           "      ничего не добавляется\n"
           "\n"
           "Существующее хранилище заменяется только с --force, и никогда — пока его открыла\n"
           "программа Normbook.\n"
           "Код возврата: 0 — успех, 1 — хранилище не записано или таблица не прочитана,\n"
           "2 — неверная командная строка.\n";
}

namespace {

// Nine digits, at most 999999999, fit a long even where it has 32 bits, so nothing overflows
// before the range check. "4000" passes, "4001" and "0" are refused, and `out` is then left alone.
bool ParseScale(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxScale) return false;
    out = static_cast<int>(v);
    return true;
}

int UsageError(std::ostream& err, const std::string& why) {
    err << why << "\nСправка: normbook-store --help\n";
    return kExitUsage;
}

}   // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const ToolEnv& env) {
    if (args.empty()) return UsageError(err, "Не указана команда");
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << Usage();
        return kExitOk;
    }
    // Tested before the plain export, which would take "equipment" for a format. The word "export"
    // is cut off, so EquipmentCommand sees "equipment" or "import" as its first argument.
    if (cmd == "import" || (cmd == "export" && args.size() > 1 && args[1] == "equipment"))
        return EquipmentCommand(std::vector<std::string>(args.begin() + (cmd == "import" ? 0 : 1), args.end()), out,
                                err, env);
    if (cmd == "export") {
        std::vector<std::string> rest;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--help" || args[i] == "-h") {
                out << Usage();
                return kExitOk;
            }
            // This form has no options besides help: a word such as "--force" is counted with the
            // others and makes the number of arguments wrong.
            rest.push_back(args[i]);
        }
        if (rest.size() != 3)
            return UsageError(err, "Команде export нужны формат (html, xls, xml или xlsx), хранилище и файл");
        return ExportStore(rest[0], rest[1], rest[2], out, err, env);
    }
    // The command is checked before its options because the loop below accepts --force and --scale
    // depending on it.
    if (cmd != "init" && cmd != "demo" && cmd != "dump") return UsageError(err, "Неизвестная команда «" + cmd + "»");

    std::vector<std::string> positional;
    bool force = false;
    int scale = 1;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out << Usage();
            // Help wins over the arguments after it, but a bad option standing before it has
            // already been refused.
            return kExitOk;
        } else if (a == "--force" && cmd != "dump") {
            force = true;
        } else if ((a == "--scale" || a.rfind("--scale=", 0) == 0) && cmd == "demo") {
            std::string v;
            if (a == "--scale") {
                if (i + 1 >= args.size()) return UsageError(err, "После --scale нужно число");
                v = args[++i];
            } else {
                // 8 is the length of "--scale=". When the option is repeated, the last value
                // counts.
                v = a.substr(8);
            }
            if (!ParseScale(v, scale))
                return UsageError(
                    err, "--scale: нужно целое число от 1 до " + std::to_string(kMaxScale) + ", а не «" + v + "»");
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(err, std::string("Неизвестный параметр «").append(a).append("» команды ").append(cmd));
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1)
        return UsageError(
            err, cmd == "dump" ? "Команде dump нужен один файл хранилища" : "Команде " + cmd + " нужна одна папка");

    // A dump only reads, so it leaves before PrepareTarget, which would take the file's path for a
    // folder and might create it.
    if (cmd == "dump") return DumpStore(positional[0], out, err, env);

    // Refuse before building: a large demo takes a while, and an existing store is never lost.
    std::string store;
    if (int rc = PrepareTarget(positional[0], force, err, store); rc != kExitOk) return rc;
    FileOps ownFiles;
    // The lock keeps a reference to the file access and uses it on release, so `ownFiles` must be
    // declared first. It is held through the build and the save.
    FolderLock lock(env.files ? *env.files : ownFiles, store, env.endingCopyWaitMs);
    if (lock.Refused()) return lock.Refusal(err, store);
    StreamDialogs dialogs(err);
    try {
        TDM dm(DetachedEnvironment(dialogs, env));
        // The order matters: BuildDemo adds its plant to the zero records and reference tables
        // made here. `init` stops after this step.
        FillFirstStore(dm);
        if (cmd == "demo") BuildDemo(dm, scale);
        if (!dm.SaveStoreTo(store)) {
            err << "Хранилище «" << store << "» не записано\n";
            return kExitFailed;
        }
        std::size_t rows = 0;
        // The total covers every table, including the reference tables and zero records, so even
        // `init` reports rows.
        for (Table* t : dm.Tables()) rows += t->StoreRowCount();
        out << "Записано " << store << ": " << rows << " строк в " << dm.Tables().size() << " таблицах\n";
    } catch (const std::exception& e) {
        // An exception while the tables are being filled comes before the save, so the store on
        // disk has not been touched.
        err << "Хранилище не построено: " << e.what() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

}   // namespace nb::storetool
