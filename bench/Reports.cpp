// Report benchmarks: building each report of 10,000 rows against one of 1,000 rows (a ratio
// near 10 means the build is linear), and the memory the preview holds for 1,000 pages of
// laid-out elements.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "bench/Bench.h"
#include "data/DMFrm.h"
#include "reports/CrewListRpt.h"
#include "reports/DevTypeRpt.h"
#include "reports/DevTypeRpt5.h"
#include "reports/NormNbkRpt.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/StoreTool.h"

namespace bench {

namespace {

using nb::Table;
using nb::TDM;
using nb::Variant;

// Times each report build at two plant sizes and measures the heap that a large preview keeps. A
// plant fills a data module through its tables, and the entries of kKinds turn such a plant into a
// report. RunReportBenches then builds new documents from both plants by turns, keeps the fastest
// time of each and writes the results as text lines, with progress on standard error. The reports
// reach their data through a lambda that holds a reference to the plant, so a plant has to outlive
// the reports made from it.
struct ReportPlant {
    // Declared before dm and so destroyed after it, because the environment given to the data
    // module holds this object's address.
    nb::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
    std::vector<std::int64_t> devTypes;

    // One crew with `rows` workplaces, pieces of equipment (five repairs of three grade norms
    // each) and staffing norm rows.
    explicit ReportPlant(int rows) {
        nb::DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        dm = std::make_unique<TDM>(env);
        TDM& d = *dm;
        nb::storetool::FillFirstStore(d);
        // Finds the row whose field equals v and returns its column k as an int, the form that the
        // SetAsInteger calls below take.
        auto key = [](Table& t, const char* field, const Variant& v, const char* k) {
            return static_cast<int>(t.Lookup(field, v, k).AsInt64());
        };
        // The index is the grade number. Slot 0 stays unset, and the rows below use only slots 3
        // to 8.
        int grades[9];
        for (int g = 1; g <= 8; ++g) grades[g] = key(d.cliCathegory, "Cathegory", Variant(g), "ID_Cathegory");
        const int rep = key(d.cliReps, "Name_Reps", Variant("Текущий ремонт"), "ID_Reps");
        // The order of the appends matters: no parent key is set anywhere here, so each owner is
        // posted before the rows that belong to it.
        d.cliDepart.Append();
        d.cliDepart.FieldByName("Name_Depart").SetAsString("Ремонтно-механический цех");
        d.cliDepart.Post();
        d.cliCrew.Append();
        d.cliCrew.FieldByName("Name_Crew").SetAsString("Бригада слесарей-ремонтников по ремонту насосов");
        d.cliCrew.Post();
        for (int i = 0; i < rows; ++i) {
            Table& cl = d.cliCrewList;
            cl.Append();
            cl.FieldByName("No").SetAsInteger(i + 1);
            cl.FieldByName("ProfNaimen").SetAsString("Слесарь-ремонтник " + std::to_string(i + 1));
            // Grades go round in sixes: row 0 gets grade 3, row 5 grade 8, and row 6 grade 3
            // again.
            cl.FieldByName("IProfCathegory").SetAsInteger(grades[3 + i % 6]);
            cl.FieldByName("ProfNum").SetAsFloat(1 + (i % 4) * 0.25);
            cl.FieldByName("SmenaNum").SetAsInteger(1 + i % 2);
            cl.FieldByName("DayFundP1E").SetAsFloat(1720.1732);
            cl.Post();

            Table& dt = d.cliDevType;
            dt.Append();
            dt.FieldByName("No").SetAsInteger(i + 1);
            dt.FieldByName("Naimen").SetAsString("Насос центробежный " + std::to_string(i + 1));
            dt.FieldByName("Name_DevType").SetAsString("К 100-65-200");
            dt.FieldByName("Dcount").SetAsFloat(1 + i % 3);
            dt.Post();
            // Read after the post and kept in row order; the two equipment reports take this list
            // as their selection.
            devTypes.push_back(dt.FieldByName("ID_DevType").AsInt64());
            // Each piece of equipment brings 5 repairs and 15 grade norms, so 10,000 rows mean
            // 50,000 repairs and 150,000 norms.
            for (int r = 1; r <= 5; ++r) {
                d.cliDevRep.Append();
                d.cliDevRep.FieldByName("R_No").SetAsInteger(r);
                d.cliDevRep.FieldByName("IRep").SetAsInteger(rep);
                d.cliDevRep.FieldByName("RT").SetAsFloat(1.5 * r);
                d.cliDevRep.FieldByName("RT_PC").SetAsFloat(12.0 / r);
                d.cliDevRep.Post();
                for (int g = 0; g < 3; ++g) {
                    d.cliRepCath.Append();
                    // The three norms of a repair always have different grades: for i = 4 they are
                    // 7, 8 and 3.
                    d.cliRepCath.FieldByName("ICathegory").SetAsInteger(grades[3 + (i + g) % 6]);
                    d.cliRepCath.FieldByName("Value").SetAsFloat(0.25 * (r + g));
                    d.cliRepCath.Post();
                }
            }
            d.cliNormState.Append();
            d.cliNormState.FieldByName("ICathegory").SetAsInteger(grades[3 + i % 6]);
            d.cliNormState.FieldByName("PlanHour").SetAsFloat(100 + i);
            d.cliNormState.FieldByName("YearPlan").SetAsFloat(110 + i);
            d.cliNormState.FieldByName("PlanP1E").SetAsFloat(1720.1732);
            d.cliNormState.FieldByName("Required").SetAsFloat((110.0 + i) / 1720.1732);
            d.cliNormState.Post();
        }
    }
};

using MakeReport = std::function<std::unique_ptr<nb::report::Report>(ReportPlant&)>;

struct Kind {
    const char* name;
    MakeReport make;
};

// The order counts: the preview measurement at the end picks the four-repair card as kKinds[1].
const Kind kKinds[] = {
    {"crewlist", [](ReportPlant& p) { return std::make_unique<TCrewListReport>([&p] { return p.dm.get(); }); }},
    {"devtype4",
     [](ReportPlant& p) {
         auto r = std::make_unique<TDevTypeReport>([&p] { return p.dm.get(); });
         r->SetSelectedDevTypes(p.devTypes);
         return std::unique_ptr<nb::report::Report>(std::move(r));
     }},
    {"devtype5",
     [](ReportPlant& p) {
         auto r = std::make_unique<TDevTypeReport5>([&p] { return p.dm.get(); });
         r->SetSelectedDevTypes(p.devTypes);
         return std::unique_ptr<nb::report::Report>(std::move(r));
     }},
    {"normstate", [](ReportPlant& p) { return std::make_unique<TNormNbkReport>([&p] { return p.dm.get(); }); }},
};

// One build, in seconds.
double BuildOnce(nb::report::Report& r, std::size_t* pages) {
    // A new document for each run, so no build starts with the pages of an earlier one. It is
    // destroyed only on return, after the clock was read, so freeing it is not in the time.
    nb::report::Document doc;
    const auto t0 = std::chrono::steady_clock::now();
    r.Build(doc);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *pages = doc.PageCount();
    return s;
}

// The table moves and reads of the four-repair card without the card: what the data layer
// alone costs for the same rows.
double WalkDevType(ReportPlant& p) {
    TDM& d = *p.dm;
    Table &dev = d.cliDevType, &reps = d.cliDevRep, &norms = d.cliRepCath;
    std::size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (dev.First(); !dev.Eof(); dev.Next()) {
        bytes += dev.FieldByName("Naimen").DisplayText().size();
        for (reps.First(); !reps.Eof(); reps.Next()) {
            // The plant has five repairs per piece. The walk stops at the fifth, which relies on
            // the repairs coming in rising R_No, and so reads 4 repairs and 12 norms per piece.
            if (reps.FieldByName("R_No").AsInteger() > 4) break;
            bytes += reps.FieldByName("RT").DisplayText().size() + reps.FieldByName("RT_PC").DisplayText().size();
            for (norms.First(); !norms.Eof(); norms.Next())
                bytes +=
                    norms.FieldByName("Value").DisplayText().size() + norms.FieldByName("NumCathegory").AsInteger();
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(bytes);   // keeps the reads
    return s;
}

// Counts bytes in allocated blocks, so freed memory that the allocator keeps for reuse does not
// show, as it would in the size of the process.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

}   // namespace

// Both modes keep the sizes a factor of ten apart, so the scale figures can be read the same way
// in each.
void RunReportBenches(std::ostream& out, bool quick) {
    // Several builds of each: the machine's other work only ever adds time.
    const int small = quick ? 100 : 1000, large = quick ? 1000 : 10000;
    const int smallRuns = quick ? 1 : 30, largeRuns = quick ? 1 : 10;
    std::fprintf(stderr, "building the report plants (%d and %d rows) ...\n", small, large);
    ReportPlant a(small), b(large);
    char line[200];
    for (const Kind& k : kKinds) {
        std::size_t pa = 0, pb = 0;
        auto ra = k.make(a), rb = k.make(b);
        // The two sizes take turns, so that both see the machine as it is at the time; the
        // fastest build of each counts.
        double ta = 1e9, tb = 1e9;
        // In a full run this makes 30 rounds: the large plant joins the first 10, the small one
        // goes on alone for the other 20.
        for (int i = 0; i < std::max(smallRuns, largeRuns); ++i) {
            if (i < smallRuns) ta = std::min(ta, BuildOnce(*ra, &pa));
            if (i < largeRuns) tb = std::min(tb, BuildOnce(*rb, &pb));
        }
        std::snprintf(line, sizeof line, "time report-%s %d rows %.3f ms (%zu pages), %d rows %.3f ms (%zu pages)\n",
                      k.name, small, ta * 1e3, pa, large, tb * 1e3, pb);
        out << line;
        // With 5 ms for the small plant and 50 ms for the large one this prints 10.00.
        std::snprintf(line, sizeof line, "scale report-%s %.2f\n", k.name, tb / ta);
        out << line;
    }
    {
        double ta = 1e9, tb = 1e9;
        for (int i = 0; i < smallRuns; ++i) {
            ta = std::min(ta, WalkDevType(a));
            if (i < largeRuns) tb = std::min(tb, WalkDevType(b));
        }
        std::snprintf(line, sizeof line,
                      "note table-walk-devtype4 (the same table moves and reads without a report) %.2f\n", tb / ta);
        out << line;
    }
    // A preview of 1,000 pages of the densest report, the four-repair card: 8 rows on page 1,
    // 10 on each further page.
    {
        // Page 1 and 998 further pages hold 8 + 9980 = 9988 rows, so 9990 rows need a 1,000th
        // page. This part keeps its full size in quick mode.
        ReportPlant p(9990);
        auto r = kKinds[1].make(p);
        // Taken after the plant and the report exist, so that only what the build adds is counted.
        // The document must still be alive at the second reading.
        const std::size_t before = HeapInUse();
        auto doc = std::make_unique<nb::report::Document>();
        r->Build(*doc);
        const std::size_t after = HeapInUse();
        // The counts are unsigned, so a heap that shrank is reported as 0 instead of wrapping
        // round to a huge number.
        const double mb = static_cast<double>(after > before ? after - before : 0) / 1e6;
        std::snprintf(line, sizeof line, "note preview-1000-pages holds %zu pages, %.1f MB by its own count\n",
                      doc->PageCount(), doc->MemoryBytes() / 1e6);
        out << line;
        std::snprintf(line, sizeof line, "memory preview-1000-pages %.1f\n", mb);
        out << line;
    }
    out << std::flush;
}

}   // namespace bench
