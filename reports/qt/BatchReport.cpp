/*
 * Runs the report command from its words to a finished PDF. The command line, the report kind and
 * the target path are checked before the store is read, so a wrong call fails early. The store is
 * then loaded into a data module, the tables are moved to the wanted crew or through the crews in
 * turn, and each crew is built into one shared document, which is written once at the end. Scope
 * objects set the decimal comma and supply a Qt application for the run, and undo both on every
 * return path.
 */
#include "reports/qt/BatchReport.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <ostream>

#include "data/DMFrm.h"
#include "data/OutputFile.h"
#include "reports/CrewListRpt.h"
#include "reports/DevTypeRpt.h"
#include "reports/DevTypeRpt5.h"
#include "reports/NormNbkRpt.h"
#include "reports/qt/PdfWriter.h"

namespace nb::report {

std::string ReportCommandUsage() {
    return "  normbook-store report KIND STORE OUT.pdf [--crew ID | --all]\n"
           "      записать в OUT.pdf отчет KIND бригады с ключом ID или всех бригад подряд (по умолчанию —\n"
           "      всех, кроме системной записи «<нет>»); KIND: crewlist — карта состава бригады,\n"
           "      devtype4, devtype5 — карты ремонтов оборудования (все единицы оборудования бригады),\n"
           "      normstate — расчет штатных нормативов\n";
}

namespace {

// Stands in for the dialogs of the data module where nobody can answer: messages become lines on
// the error stream, and a yes/no question gets No. It holds only a reference, so the stream must
// outlive it.
class ErrDialogs : public Dialogs {
public:
    explicit ErrDialogs(std::ostream& err) : err_(err) {}
    void ShowMessage(const std::string& text) override { err_ << text << '\n'; }
    DlgResult MessageDlg(const std::string& text, DlgIcon, DlgButtons buttons, const std::string&) override {
        err_ << text << '\n';
        return buttons == DlgButtons::YesNo ? DlgResult::No : DlgResult::Ok;
    }
    void ShowError(const std::string& text) override { err_ << "Ошибка: " << text << '\n'; }

private:
    std::ostream& err_;
};

// Returns the exit code of a bad command line, so that a caller can print the reason and leave in
// one statement.
int Usage(std::ostream& err, const std::string& why) {
    err << why << "\nСправка: normbook-store --help\n";
    return 2;
}

// Accepts digits only, so signs and spaces fail. The limit of ten characters keeps the sum well
// inside 64 bits before the range check: "9999999999" is computed without overflow and then
// refused for exceeding 2147483647. Leading zeros count towards the ten. `out` is untouched on
// failure.
bool ParseKey(const std::string& s, std::int64_t& out) {
    if (s.empty() || s.size() > 10) return false;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 2147483647) return false;
    out = v;
    return true;
}

// Returns null for an unknown kind, which lets the command check the word by passing a null `dm`
// before there is any data. The report reaches the data through a getter holding the bare pointer,
// so the data module must outlive the report.
std::unique_ptr<Report> MakeReport(const std::string& kind, TDM* dm) {
    auto get = [dm] { return dm; };
    if (kind == "crewlist") return std::make_unique<TCrewListReport>(get);
    if (kind == "devtype4") return std::make_unique<TDevTypeReport>(get);
    if (kind == "devtype5") return std::make_unique<TDevTypeReport5>(get);
    if (kind == "normstate") return std::make_unique<TNormNbkReport>(get);
    return nullptr;
}

// Qt's own notes (such as the offscreen platform's about a missing runtime folder) would only
// clutter the tool's messages; its errors still show.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// A Qt application for the painter when the caller has none; the batch shows no window.
struct GuiApp {
    std::unique_ptr<QGuiApplication> app;
    QtMessageHandler old = nullptr;
    bool quiet = false;
    ~GuiApp() {
        // The application goes first, while the quiet handler is still installed, so notes made
        // during its shutdown are filtered too.
        app.reset();
        if (quiet) qInstallMessageHandler(old);   // null puts Qt's default back
    }
    GuiApp() {
        // An application the caller already has is used as it is, and its message handler stays in
        // place.
        if (QCoreApplication::instance()) return;
        // The handler and the platform variable must be set before the application is constructed,
        // because the constructor loads the platform plugin and may already print notes.
        old = qInstallMessageHandler(QuietQt);
        quiet = true;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps references to argc and argv for the application's whole life, so they are
        // static and not locals of this constructor.
        static int argc = 1;
        static char name[] = "normbook-store";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
};

// Keeps the program's decimal comma for the run and puts the caller's separator back.
struct CommaScope {
    // The member initialiser runs before the constructor's body, so this holds the caller's
    // separator and not the comma set there.
    char old = DecimalSeparator();
    CommaScope() { SetDecimalSeparator(','); }
    ~CommaScope() { SetDecimalSeparator(old); }
};

}   // namespace

int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    bool all = false, one = false;
    std::int64_t crewKey = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--all") {
            all = true;
        } else if (a == "--crew") {
            if (i + 1 >= args.size()) return Usage(err, "После --crew нужен ключ бригады");
            // The index moves on to the key here, so the loop does not take it for a positional
            // word, and the message below quotes the key itself. If --crew is repeated, the last
            // key counts.
            if (!ParseKey(args[++i], crewKey))
                return Usage(err, "--crew: нужен ключ бригады (целое число больше 0), а не «" + args[i] + "»");
            one = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(err, "Неизвестный параметр «" + a + "» команды report");
        } else {
            positional.push_back(a);
        }
    }
    if (all && one) return Usage(err, "Укажите либо --crew ID, либо --all");
    if (positional.size() != 3) return Usage(err, "Команде report нужны вид отчета, файл хранилища и файл PDF");
    const std::string& kind = positional[0];
    const std::string& storePath = positional[1];
    const std::string& pdfPath = positional[2];
    // A throwaway report made only to check the kind; the real one is made once the data is
    // loaded.
    if (!MakeReport(kind, nullptr))
        return Usage(err, "Неизвестный вид отчета «" + kind + "»: crewlist, devtype4, devtype5 или normstate");

    FileOps files;
    // The PDF replaces its target: the store it is made from would be lost.
    if (files.SameFile(storePath, pdfPath)) {
        err << "Файл отчета — само хранилище «" << storePath << "»; оно не изменено. Укажите другой файл\n";
        return 1;
    }

    // Refused before the store is read: a device, a pipe or a folder at the target stays as it is.
    try {
        OutputTarget(pdfPath, &files);
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }

    CommaScope comma;
    std::string image;
    try {
        image = files.ReadFile(storePath);
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
    ErrDialogs dialogs(err);
    DMEnvironment env;
    env.dialogs = &dialogs;
    env.loadStore = false;
    env.saveOnDestroy = false;
    try {
        TDM dm(env);
        if (dm.LoadStoreImage(image) != 0) {
            err << "Хранилище «" << storePath << "» не прочитано: отчет не построен\n";
            return 1;
        }
        // The tables are loaded by now and the raw image is not read again. clear() alone would
        // keep the buffer, so shrink_to_fit asks for its memory back before the pages are built.
        image.clear();
        image.shrink_to_fit();

        // Declared before the report and the document so that it is destroyed after them; the data
        // module, declared earlier still, outlives all three.
        GuiApp gui;
        std::unique_ptr<Report> report = MakeReport(kind, &dm);
        // Null for the kinds that are no equipment cards; `print` then skips the selection.
        auto* card = dynamic_cast<DevTypeCard*>(report.get());
        Document doc;
        int crews = 0;
        // Builds the crew the tables stand on into the shared document. Cards select their
        // equipment again on each call, since the crew has changed since the last one.
        auto print = [&] {
            if (card) card->SelectAllDevTypes();
            report->Build(doc);
            ++crews;
        };
        Table& departs = dm.cliDepart;
        Table& crewTable = dm.cliCrew;
        if (one) {
            // The search runs on a separate cursor, so the department of the crew is learnt
            // without moving the tables the report reads.
            auto c = crewTable.CloneCursor();
            c->SetIndexFieldNames("ID_Crew");
            if (!c->Locate("ID_Crew", Variant(crewKey))) {
                err << "В хранилище нет бригады с ключом " << crewKey << ": отчет не построен\n";
                return 1;
            }
            const Variant depart = c->FieldByName("IDepart").Value();
            // The department is moved first and the crew second: crewTable is walked department by
            // department, so the crew is looked up under its own department.
            if (!depart.IsNull() && !departs.Locate("ID_Depart", depart)) {
                err << "Подразделение бригады с ключом " << crewKey << " не найдено: отчет не построен\n";
                return 1;
            }
            if (!crewTable.Locate("ID_Crew", Variant(crewKey))) {
                err << "Бригада с ключом " << crewKey << " не найдена в своем подразделении: отчет не построен\n";
                return 1;
            }
            print();
        } else {
            // Every crew in turn, department by department; the system zero record "<нет>" is no crew.
            for (departs.First(); !departs.Eof(); departs.Next()) {
                for (crewTable.First(); !crewTable.Eof(); crewTable.Next()) {
                    // Both the key and the name must match, so a real crew that has key 1 under
                    // another name is still printed.
                    if (crewTable.FieldByName("ID_Crew").AsInt64() == 1 &&
                        crewTable.FieldByName("Name_Crew").AsString() == "<нет>")
                        continue;
                    print();
                }
            }
        }
        // Reached with no crews only on the path over all departments; a single crew has either
        // been printed or ended the command above.
        if (crews == 0) {
            err << "В хранилище нет бригад: отчет не построен\n";
            return 1;
        }
        // Writing starts only after the last crew is built, so an exception while building leaves
        // the target file untouched.
        QString why;
        if (!WritePdf(doc, QString::fromStdString(pdfPath), &why)) {
            err << "Файл «" << pdfPath << "» не записан: " << why.toStdString() << '\n';
            return 1;
        }
        out << "Записано " << pdfPath << ": " << doc.pages.size() << " стр., бригад: " << crews << '\n';
    } catch (const std::exception& e) {
        err << "Отчет не построен: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}   // namespace nb::report
