#pragma once
// normbook-store: writes a first store or a demo plant through the data module, and prints a
// store as JSON. Everything lives here so that tests can run the tool without a process.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "data/DMFrm.h"

namespace nb::pivot {
class PivotData;
}

namespace nb::storetool {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // a store could not be written or a table could not be read
constexpr int kExitUsage = 2;    // bad command line

// The largest --scale accepted. Each 1000 take about 370 MB of store and 0.6 GB of memory;
// the store's 2 GB records would overflow near 10000.
constexpr int kMaxScale = 4000;

// What the tool runs on; tests replace the file access and the clock.
struct ToolEnv {
    FileOps* files = nullptr;   // the real file system when null
    Clock* clock = nullptr;     // the system clock when null
    LoadOptions load;           // how dump and export load the store
    // How long init and demo wait for a copy of the program that holds the folder while it
    // saves at its end, before they refuse as for a running copy.
    int endingCopyWaitMs = DMEnvironment{}.endingCopyWaitMs;
};

// The user messages of the data module, written to a stream (standard error).
class StreamDialogs : public Dialogs {
public:
    explicit StreamDialogs(std::ostream& err) : err_(err) {}
    void ShowMessage(const std::string& text) override;
    DlgResult MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                         const std::string& caption) override;
    void ShowError(const std::string& text) override;

private:
    std::ostream& err_;
};

// A data module with every table open and empty, detached from any store file.
DMEnvironment DetachedEnvironment(Dialogs& dialogs, const ToolEnv& env);

// The content of a first store: the system zero records "<нет>" with key 1 in cliDepart and
// cliCrew, and the reference tables of a usual plant. The tables must be open and empty.
void FillFirstStore(TDM& dm);

// A demo plant on top of FillFirstStore, built with the tables' own operations so that keys,
// calculated fields and the post rules come out as in the program. `scale` copies of the base
// plant (departments numbered when scale > 1).
void BuildDemo(TDM& dm, int scale);

// Checks that DIR/Normbook.bin may be written (creating DIR when missing) and gives its path;
// returns an exit status, kExitOk when the store may be written.
int PrepareTarget(const std::string& dir, bool force, std::ostream& err, std::string& storePath);

// Loads the store at `file` with the data module's loader and prints it as JSON on `out`:
// {"tables":[{"name":...,"rows":[{field:value,...},...]},...]} in table order, with the stored
// values (decimals as strings with their places kept, UTF-8 texts, ISO 8601 dates, null for
// empty). A table that could not be read shows "rows":null. Returns an exit status.
int DumpStore(const std::string& file, std::ostream& out, std::ostream& err, const ToolEnv& env = {});

// Writes the pivot window's rows of the store at `file` (every norm, the initial columns, no
// grouping) to `target` as "html", "xls", "xml" or "xlsx"; nothing is left at `target` on failure.
int ExportStore(const std::string& format, const std::string& file, const std::string& target, std::ostream& out,
                std::ostream& err, const ToolEnv& env = {});

// Holds the data folder's lock of the store at `store` as the program does while it runs, for a
// command that must not work under a running program; released when it goes.
class FolderLock {
public:
    FolderLock(FileOps& files, const std::string& store, int endingCopyWaitMs);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // A running copy of the program holds the folder.
    bool Refused() const { return handle_ == -1; }
    // Says so on `err`; the exit status.
    int Refusal(std::ostream& err, const std::string& store) const;

private:
    FileOps& files_;
    int handle_ = -2;
};

// "import STORE FILE --crew ID [--check]" and "equipment STORE OUT.xlsx --crew ID" (the export
// of a crew's equipment): `args` begins with the command's name.
int EquipmentCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const ToolEnv& env = {});

// The widths in pixels that the pivot window's `columns` open with in its usual font: as wide as
// 25 characters for a text and 10 for a number, or as the caption where that is wider.
std::vector<int> OpeningWidths(const pivot::PivotData& data, const std::vector<int>& columns);

// A JSON string literal (quotes included) for a UTF-8 text.
std::string JsonString(std::string_view utf8);

// The whole command line, args without the program's name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const ToolEnv& env = {});

// The text of --help.
std::string Usage();

}   // namespace nb::storetool
