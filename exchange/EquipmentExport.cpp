// The export of a crew's equipment, repairs and grade norms in the import's layout, written to
// .xlsx by libxlsxwriter: a temporary file beside the target, renamed into place when complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "data/DMFrm.h"
#include "data/OutputFile.h"
#include "exchange/EquipmentExchange.h"
#include "exchange/EquipmentLayout.h"

namespace nb {

namespace {

// Turns the equipment, repairs and grade norms of a list of crews into one worksheet and puts the
// finished book in place of the target. ExportCrewEquipment makes sure the crew exists and hands
// over to ExportEquipment, which builds the book under a temporary name; there WriteCrews walks
// three nested cursors and gives the cells to a LayoutWriter, which holds the current row. The
// book has to be closed before its permissions are set and it is renamed, since closing is what
// writes it. Failures travel as exceptions.
[[noreturn]] void CannotWrite(const std::string& path, const std::string& why) {
    throw std::runtime_error("Невозможно записать файл «" + path + "»: " + why);
}

// One worksheet in the layout, written row after row.
class LayoutWriter {
public:
    // A column's position in the sheet is its index in kColumns, the same constant the callers
    // pass as `col`. The format belongs to the book, which frees it on closing.
    LayoutWriter(lxw_workbook* book, lxw_worksheet* sheet) : sheet_(sheet) {
        lxw_format* bold = workbook_add_format(book);
        format_set_bold(bold);
        format_set_text_wrap(bold);
        for (std::size_t c = 0; c < layout::kColumnCount; ++c) {
            worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c), layout::kColumns[c].caption, bold);
            const bool wide = c == layout::kDevName || c == layout::kDevMake || c == layout::kRepKind;
            worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), wide ? 36 : 14, nullptr);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
    }
    // A null leaves the cell out, so that it can't be taken for a zero. Decimals are held times
    // 10^4: 125000 is written as 12.5.
    void Number(std::size_t col, const Field& f) {
        if (f.IsNull()) return;
        if (f.Type() == FieldType::Decimal)
            Check(worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(col),
                                         static_cast<double>(f.AsScaled()) / 10000.0, nullptr));
        else
            Check(worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(col), f.AsInteger(), nullptr));
    }
    void Number(std::size_t col, double v) {
        Check(worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(col), v, nullptr));
    }
    void Text(std::size_t col, const std::string& s) {
        if (!s.empty()) Check(worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(col), s.c_str(), nullptr));
    }
    // Rows count from 0, so LXW_ROW_MAX - 1 = 1048575 is the last one a sheet has.
    void NextRow() {
        if (row_ == LXW_ROW_MAX - 1) throw std::runtime_error("строк больше, чем вмещает лист книги .xlsx (1 048 576)");
        ++row_;
    }

private:
    static void Check(lxw_error e) {
        if (e != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(e));
    }
    lxw_worksheet* sheet_;
    lxw_row_t row_ = 1;
};

// The cells of every row of the crews' equipment, in the equipment window's order: each item,
// its repairs in order of number, each repair's grade norms in order of grade.
void WriteCrews(TDM& dm, const std::vector<std::int32_t>& crews, LayoutWriter& w) {
    // Read once into a map, so that the loops below need no search in cliReps for each repair.
    std::map<std::int64_t, std::string> kinds;
    {
        auto reps = dm.cliReps.CloneCursor();
        for (reps->First(); !reps->Eof(); reps->Next())
            kinds.emplace(reps->FieldByName("ID_Reps").AsInt64(), reps->FieldByName("Name_Reps").AsString());
    }
    std::map<std::int64_t, Variant> grades;
    {
        auto g = dm.cliCathegory.CloneCursor();
        for (g->First(); !g->Eof(); g->Next())
            grades.emplace(g->FieldByName("ID_Cathegory").AsInt64(), g->FieldByName("Cathegory").Value());
    }
    auto dt = dm.cliDevType.CloneCursor();
    auto dr = dm.cliDevRep.CloneCursor();
    auto rc = dm.cliRepCath.CloneCursor();
    // The first field of each index is the one SetRange narrows by below, the rest give the order
    // of the rows; the indexes must be set before the ranges.
    dt->SetIndexFieldNames("ICrew;No;Naimen");
    dr->SetIndexFieldNames("IDevType;R_No");
    rc->SetIndexFieldNames("IDevRep;Cathegory");
    // A Field reads the row its cursor stands on at the time of the call, so these serve for the
    // whole walk.
    const Field dtNo = dt->FieldByName("No"), dtName = dt->FieldByName("Naimen"),
                dtMake = dt->FieldByName("Name_DevType"), dtCount = dt->FieldByName("Dcount"),
                dtKey = dt->FieldByName("ID_DevType");
    const Field drNo = dr->FieldByName("R_No"), drKind = dr->FieldByName("IRep"), drRepeat = dr->FieldByName("RT_PC"),
                drNorm = dr->FieldByName("RT"), drKey = dr->FieldByName("ID_DevRep");
    const Field rcGrade = rc->FieldByName("ICathegory"), rcValue = rc->FieldByName("Value");
    for (std::int32_t crew : crews) {
        dt->SetRange({Variant(crew)});
        for (dt->First(); !dt->Eof(); dt->Next()) {
            // Called for each sheet row, so an item's cells are repeated: an item with two
            // repairs, one with three grade norms and one with none, takes 3 + 1 = 4 rows.
            auto item = [&] {
                w.Number(layout::kDevNo, dtNo);
                w.Text(layout::kDevName, dtName.AsString());
                w.Text(layout::kDevMake, dtMake.AsString());
                w.Number(layout::kDevCount, dtCount);
            };
            dr->SetRange({dtKey.Value()});
            // An item without repairs still gets a row, or it would be lost from the export; the
            // same holds below for a repair without grade norms.
            if (dr->IsEmpty()) {
                item();
                w.NextRow();
                continue;
            }
            for (dr->First(); !dr->Eof(); dr->Next()) {
                auto repair = [&] {
                    item();
                    w.Number(layout::kRepNo, drNo);
                    if (auto k = kinds.find(drKind.AsInt64()); k != kinds.end()) w.Text(layout::kRepKind, k->second);
                    w.Number(layout::kRepRepeat, drRepeat);
                    w.Number(layout::kRepNorm, drNorm);
                };
                rc->SetRange({drKey.Value()});
                if (rc->IsEmpty()) {
                    repair();
                    w.NextRow();
                    continue;
                }
                for (rc->First(); !rc->Eof(); rc->Next()) {
                    repair();
                    // The sheet shows the grade's number, not its key; the import's LookupsOf maps
                    // it back.
                    if (auto g = grades.find(rcGrade.AsInt64()); g != grades.end() && !g->second.IsNull())
                        w.Number(layout::kGrade, static_cast<double>(g->second.AsInt64()));
                    w.Number(layout::kGradeNorm, rcValue);
                    w.NextRow();
                }
            }
        }
    }
}

}   // namespace

void ExportEquipment(TDM& dm, const std::vector<std::int32_t>& crews, const std::string& out) {
    if (out.empty()) throw std::runtime_error("Не указано имя файла");
    const std::string path = OutputTarget(out);
    // A read-only file stays as it is, as it would when written in place; a replaced file keeps
    // its permissions.
    struct stat existing {};
    const bool replaces = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // rename needs rights on the directory, not on the file it replaces, so it would not stop at a
    // read-only one.
    if (replaces && ::access(path.c_str(), W_OK) != 0) CannotWrite(out, SystemReason(EACCES));
    // Beside the target, since rename can't cross file systems; mkstemp writes the final name over
    // the X's, hence the writable buffer with its own terminator.
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) CannotWrite(out, SystemReason(errno));
    ::close(fd);
    tmp.assign(name.data());
    // Removes the temporary file on each way out before `done` is set, exceptions included.
    struct Cleanup {
        std::string tmp;
        bool done = false;
        ~Cleanup() {
            if (!done) ::unlink(tmp.c_str());
        }
    } cleanup{tmp};
    lxw_workbook_options options{};
    // Not the constant-memory mode: its inline strings are not read back by every reader
    // (liborcus, the import's own reader, skips them); shared strings are.
    options.constant_memory = LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(tmp.c_str(), &options);
    if (!book) CannotWrite(out, "не удалось создать книгу");
    try {
        lxw_worksheet* sheet = workbook_add_worksheet(book, layout::kSheetName);
        if (!sheet) throw std::runtime_error("не удалось создать лист");
        LayoutWriter w(book, sheet);
        WriteCrews(dm, crews, w);
    } catch (const std::exception& e) {
        workbook_close(book);
        CannotWrite(out, e.what());
    }
    if (lxw_error e = workbook_close(book); e != LXW_NO_ERROR) CannotWrite(out, lxw_strerror(e));
    // mkstemp makes the file 0600, so a new file gets the usual mode by hand: umask 022 gives
    // 0644.
    mode_t mode = 0666;
    if (replaces) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::chmod(tmp.c_str(), mode);
    if (::rename(tmp.c_str(), path.c_str()) != 0) CannotWrite(out, SystemReason(errno));
    cleanup.done = true;
}

void ExportCrewEquipment(TDM& dm, std::int32_t crew, const std::string& out) {
    {
        // Without this check an unknown key would give a book with captions alone.
        auto c = dm.cliCrew.CloneCursor();
        c->SetIndexFieldNames("ID_Crew");
        if (!c->Locate("ID_Crew", Variant(crew)))
            throw std::runtime_error("Нет бригады с ключом " + std::to_string(crew));
    }
    ExportEquipment(dm, {crew}, out);
}

}   // namespace nb
