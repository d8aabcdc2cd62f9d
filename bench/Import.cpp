// "vs-export import-xlsx": importing the export of the whole plant's equipment (every crew's
// items as one crew's layout, in .xlsx) into an empty crew, over writing that export. Both sides
// are checked by the values they produce: the file read back row by row, and the imported crew's
// counts and sums against the whole plant's.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "bench/Bench.h"
#include "exchange/EquipmentExchange.h"

namespace bench {

namespace {

struct Sums {
    std::size_t items = 0, repairs = 0, norms = 0, views = 0;
    std::int64_t count = 0, volume = 0, value = 0, viewValue = 0;   // scaled sums
    bool operator==(const Sums&) const = default;
};

// Counts and sums of the equipment of the crews (all of them when `crew` is 0).
Sums SumsOf(nb::TDM& dm, std::int32_t crew) {
    Sums s;
    auto dt = dm.cliDevType.CloneCursor();
    auto dr = dm.cliDevRep.CloneCursor();
    auto rc = dm.cliRepCath.CloneCursor();
    dt->SetIndexFieldNames("ICrew");
    dr->SetIndexFieldNames("IDevType");
    rc->SetIndexFieldNames("IDevRep");
    if (crew != 0) dt->SetRange({nb::Variant(crew)});
    for (dt->First(); !dt->Eof(); dt->Next()) {
        if (crew == 0 && dt->FieldByName("ICrew").AsInteger() == 0) continue;
        ++s.items;
        s.count += dt->FieldByName("Dcount").AsScaled();
        dr->SetRange({dt->FieldByName("ID_DevType").Value()});
        for (; !dr->Eof(); dr->Next()) {
            ++s.repairs;
            s.volume += dr->FieldByName("RCount").AsScaled();
            rc->SetRange({dr->FieldByName("ID_DevRep").Value()});
            for (; !rc->Eof(); rc->Next()) {
                ++s.norms;
                s.value += rc->FieldByName("Value").AsScaled();
            }
        }
    }
    auto v = dm.cliNormbookView.CloneCursor();
    for (v->First(); !v->Eof(); v->Next())
        if (crew == 0 || v->FieldByName("ID_Crew").AsInteger() == crew) {
            ++s.views;
            s.viewValue += v->FieldByName("Value").AsScaled();
        }
    return s;
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}   // namespace

void RunImportBench(nb::TDM& dm, const std::string& dir, std::ostream& out) {
    std::vector<std::int32_t> crews;
    {
        auto c = dm.cliCrew.CloneCursor();
        c->SetIndexFieldNames("IDepart;Name_Crew");
        for (c->First(); !c->Eof(); c->Next()) crews.push_back(c->FieldByName("ID_Crew").AsInteger());
    }
    const Sums source = SumsOf(dm, 0);
    const std::string file = dir + "/plant-equipment.xlsx";
    std::fprintf(stderr, "exporting %zu grade norms of %zu crews ...\n", source.norms, crews.size());
    const double exportSeconds = Seconds([&] { nb::ExportEquipment(dm, crews, file); });
    const auto bytes = std::filesystem::file_size(file);

    // The empty crew the file goes into, in a department of its own.
    dm.cliDepart.Append();
    dm.cliDepart.FieldByName("Name_Depart").SetAsString("Импорт");
    dm.cliDepart.Post();
    dm.cliCrew.Append();
    dm.cliCrew.FieldByName("Name_Crew").SetAsString("Импортированная бригада");
    dm.cliCrew.Post();
    const std::int32_t target = dm.cliCrew.FieldByName("ID_Crew").AsInteger();

    std::fprintf(stderr, "importing %s (%.1f MB) ...\n", file.c_str(), static_cast<double>(bytes) / 1e6);
    nb::ImportPlan plan;
    std::string failure;
    bool applied = false;
    double readSeconds = 0;
    const double importSeconds = Seconds([&] {
        readSeconds = Seconds([&] { plan = nb::ReadEquipmentFile(file, dm, target); });
        applied = plan.Ok() && nb::ApplyEquipmentImport(dm, plan, target, {}, failure);
    });
    std::filesystem::remove(file);
    if (!plan.Ok()) throw std::runtime_error("the export did not import: " + plan.faults.front().Message());
    if (!applied) throw std::runtime_error("the import failed: " + failure);
    const Sums imported = SumsOf(dm, target);
    const bool same = imported == source && plan.norms + (source.items - plan.devTypes) > 0;
    char line[300];
    std::snprintf(line, sizeof line,
                  "time export-xlsx %zu rows %.2f s (%.1f MB); import-xlsx %.2f s (reading and checking %.2f s, "
                  "adding %.2f s)%s\n",
                  source.norms, exportSeconds, static_cast<double>(bytes) / 1e6, importSeconds, readSeconds,
                  importSeconds - readSeconds, same ? "" : " MISMATCH: the imported crew differs from the plant");
    out << line;
    std::snprintf(line, sizeof line, "vs-export import-xlsx %.2f\n", importSeconds / exportSeconds);
    out << line;
    if (!same) throw std::runtime_error("the imported crew's rows differ from the exported plant's");
}

}   // namespace bench
