// The cost of one master step with the data windows open: the detail tables follow the new
// master row and every attached item model (what a window's grid is bound to) re-reads the rows
// a window shows. Measured on the built plant; the main program compares two scales.

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "widgets/TableModel.h"

namespace bench {

namespace {

// A window's grid: its model and the rows it paints after a step.
struct OpenWindow {
    std::unique_ptr<nb::TableModel> model;
    void Paint() const {
        const int rows = std::min(model->rowCount(), 25);
        const int columns = model->columnCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) model->data(model->index(r, c), Qt::DisplayRole);
    }
};

// One plant with its windows open on a department in the middle of the plant.
struct OpenPlant {
    nb::TDM& dm;
    std::vector<OpenWindow> windows;

    explicit OpenPlant(nb::TDM& d) : dm(d) {
        dm.cliDepart.SetRecNo(std::max(1, dm.cliDepart.RecordCount() / 2));
        dm.cliCrew.First();
        dm.cliDevType.First();
        for (nb::Table* t : {&dm.cliDepart, &dm.cliCrew, &dm.cliCrewList, &dm.cliDevType, &dm.cliDevRep, &dm.cliRepCath,
                             &dm.cliNormState}) {
            OpenWindow w{std::make_unique<nb::TableModel>()};
            w.model->SetTable(t, nb::TableModel::ColumnsOf(*t, true));
            windows.push_back(std::move(w));
        }
    }
    ~OpenPlant() {
        for (OpenWindow& w : windows) w.model->SetTable(nullptr, {});
    }
    // Seconds per step of one batch; every step moves the master there and back again.
    double Batch(nb::Table& master, int n) {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0)
                master.Next();
            else
                master.Prior();
            for (const OpenWindow& w : windows) w.Paint();
        }
        return std::chrono::duration<double>(Clock::now() - t0).count() / n;
    }
};

}   // namespace

std::pair<StepTimes, StepTimes> MeasureMasterSteps(nb::TDM& big, nb::TDM& small) {
    OpenPlant a(big), b(small);
    StepTimes ta, tb;
    ta.crew = ta.devType = tb.crew = tb.devType = 1e9;
    // Batches of the two plants alternate, so both see the same machine; the best batch counts.
    for (int batch = 0; batch < 8; ++batch) {
        const int n = batch == 0 ? 50 : 400;   // the first round warms up
        const double ac = a.Batch(big.cliCrew, n), bc = b.Batch(small.cliCrew, n);
        const double ad = a.Batch(big.cliDevType, n), bd = b.Batch(small.cliDevType, n);
        if (batch == 0) continue;
        ta.crew = std::min(ta.crew, ac);
        tb.crew = std::min(tb.crew, bc);
        ta.devType = std::min(ta.devType, ad);
        tb.devType = std::min(tb.devType, bd);
    }
    ta.measured = tb.measured = true;
    return {ta, tb};
}

}   // namespace bench
