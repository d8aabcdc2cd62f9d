// The pivot window's rows side by side with what a Qt developer would reach for: a
// QSortFilterProxyModel over a QAbstractTableModel holding the same view rows, doing the
// closest same work (load and the first screen's texts, sort by a text column, group by
// department and crew, filter on one value, sum a column), and the window's "Наилучшая ширина
// всех колонок" against QTableView::resizeColumnsToContents on the same rows in the same font.
// Also the time the window takes to its first paint, and the export writers' throughput.

#include <QAbstractTableModel>
#include <QCoreApplication>
#ifdef NB_BENCH_PIVOT_WINDOW
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#endif
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>
#include <QVector>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <type_traits>

#include "bench/Bench.h"
#include "data/table/Codec.h"
#include "pivot/core/PivotData.h"
#ifdef NB_BENCH_PIVOT_WINDOW
#include "pivot/PivotFrm.h"
#include "pivot/PivotGrid.h"
#include "pivot/PivotMenus.h"
#include "tests/support/ScriptedDialogs.h"
#endif

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The best of a few runs of `f`; an `f` that returns a time is timed by what it returns.
template <class F>
double Best(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        double took;
        if constexpr (std::is_same_v<decltype(f()), double>)
            took = f();
        else {
            f();
            took = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        best = std::min(best, took);
    }
    return best;
}

// The view rows in a plain table model: texts as QString, numbers as numbers.
class ViewModel : public QAbstractTableModel {
public:
    void Load(nb::Table& view) {
        beginResetModel();
        rows_.clear();
        auto c = view.CloneCursor();
        c->SetIndexFieldNames(view.IndexFieldNames());
        rows_.reserve(c->RecordCount());
        nb::Field f[nb::pivot::kColumnCount];
        for (int i = 0; i < nb::pivot::kColumnCount; ++i) {
            f[i] = c->FieldByName(nb::pivot::kColumns[i].field);
            labels_[i] = QString::fromStdString(view.Def(view.FindField(nb::pivot::kColumns[i].field)).Caption());
        }
        for (c->First(); !c->Eof(); c->Next()) {
            QVector<QVariant> row(nb::pivot::kColumnCount);
            for (int i = 0; i < nb::pivot::kColumnCount; ++i) {
                if (f[i].IsNull()) continue;
                switch (f[i].Type()) {
                case nb::FieldType::Text: row[i] = QString::fromStdString(f[i].AsString()); break;
                case nb::FieldType::Decimal: row[i] = f[i].AsFloat(); break;
                default: row[i] = static_cast<qlonglong>(f[i].AsInt64()); break;
                }
            }
            rows_.push_back(std::move(row));
        }
        endResetModel();
    }
    void Clear() {
        beginResetModel();
        std::vector<QVector<QVariant>>().swap(rows_);
        endResetModel();
    }
    int rowCount(const QModelIndex& p = QModelIndex()) const override {
        return p.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& p = QModelIndex()) const override {
        return p.isValid() ? 0 : nb::pivot::kColumnCount;
    }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return rows_[static_cast<std::size_t>(i.row())][i.column()];
    }
    // The pivot's captions, which the best fit measures too.
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < nb::pivot::kColumnCount)
            return labels_[section];
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    std::vector<QVector<QVariant>> rows_;
    QString labels_[nb::pivot::kColumnCount];
};

// Sorting by several columns (the grouping levels first) and keeping the rows of one value.
class GroupProxy : public QSortFilterProxyModel {
public:
    // Source columns to compare, most significant first. Assigning them does not reorder anything;
    // the next sort() reads them.
    std::vector<int> keys;
    // A negative column lets every row through.
    int filterColumn = -1;
    QVariant filterValue;

protected:
    // Uses only the row numbers of `l` and `r`: the columns compared come from `keys`, whatever
    // column sort() was given. Rows equal on every key keep their source order, so with no keys
    // the order is the source's.
    bool lessThan(const QModelIndex& l, const QModelIndex& r) const override {
        for (int k : keys) {
            const QVariant a = sourceModel()->index(l.row(), k).data(), b = sourceModel()->index(r.row(), k).data();
            const QPartialOrdering c = QVariant::compare(a, b);
            if (c == QPartialOrdering::Less) return true;
            if (c == QPartialOrdering::Greater) return false;
        }
        return l.row() < r.row();
    }
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        if (filterColumn < 0) return true;
        return sourceModel()->index(row, filterColumn).data() == filterValue;
    }

public:
    // invalidateFilter() is protected in the base class, and the proxy does not notice changes to
    // the filter fields by itself, so callers use this after assigning them.
    void Refilter() { invalidateFilter(); }
};

// The texts of a first screen: the first rows of the initially shown columns.
constexpr int kScreenRows = 40, kScreenColumns = 7;

#ifdef NB_BENCH_PIVOT_WINDOW
// Tells when a widget has been painted.
class PaintProbe : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

void WaitForPaint(QWidget* w) {
    PaintProbe probe;
    w->installEventFilter(&probe);
    while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    w->removeEventFilter(&probe);
}
#endif

// Two decimals from 0.1 up, three significant digits below: 1.234 gives 1.23, and 0.01234 gives
// 0.0123 where two decimals would leave only 0.01.
std::string Ratio(double r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, r >= 0.1 ? "%.2f" : "%.3g", r);
    return buf;
}

}   // namespace

void RunPivotBench(const std::string& image, const std::string& dir, bool quick) {
    int argc = 1;
    char name[] = "normbook-bench";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
#ifdef NB_BENCH_PIVOT_WINDOW
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
#else
        app = std::make_unique<QCoreApplication>(argc, argv);
#endif
    }
    const char sep = nb::DecimalSeparator();
    nb::SetDecimalSeparator(',');
    const int runs = quick ? 1 : 3;

    auto session = FreshSession(image, dir);
    nb::Table& view = session->dm->cliNormbookView;
    constexpr int kDepart = 0, kCrew = 1, kNaimen = 2, kValue = 6;
    std::cerr << "pivot: " << view.StoreRowCount() << " view rows" << std::endl;

    struct Line {
        const char* name;
        double ours, qt;
    };
    std::vector<Line> lines;

    // Opening: the view rows into the model and the texts of the first screen.
    nb::pivot::PivotData data;
    ViewModel model;
    GroupProxy proxy;
    std::size_t screenOurs = 0, screenQt = 0;
    const double openOurs = Best(runs, [&] {
        data.Attach(&view);
        data.Flush();
        screenOurs = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(kScreenRows, data.LineCount()); ++i)
            for (int c = 0; c < kScreenColumns; ++c) screenOurs += data.CellText(data.LineAt(i).index, c).size();
    });
    const double openQt = Best(runs, [&] {
        proxy.setSourceModel(nullptr);
        model.Load(view);
        proxy.setSourceModel(&model);
        screenQt = 0;
        for (int r = 0; r < std::min(kScreenRows, proxy.rowCount()); ++r)
            for (int c = 0; c < kScreenColumns; ++c)
                screenQt += static_cast<std::size_t>(proxy.index(r, c).data().toString().toUtf8().size());
    });
    // Texts differ only where Qt writes a number its own way; the rows are the same.
    if (screenOurs == 0 || screenQt == 0) std::cout << "warning pivot: the first screen shows no text\n";
    lines.push_back({"open-model", openOurs, openQt});
    // What the open leaves to the first sort: the rows copied into the columns, then the sort.
    const double firstSort = Best(runs, [&] {
        data.SetSort({});
        data.Attach(&view);
        data.Flush();
        const auto t0 = Clock::now();
        data.SetSort({{kNaimen, false}});
        data.Flush();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    });

    // Sorting by a text column.
    const double sortOurs = Best(runs, [&] {
        data.SetSort({});
        data.Flush();
        data.SetSort({{kNaimen, false}});
        data.Flush();
    });
    const double sortQt = Best(runs, [&] {
        proxy.keys = {kNaimen};
        proxy.sort(-1);
        proxy.sort(kNaimen);
        (void)proxy.rowCount();
    });
    lines.push_back({"sort-text-column", sortOurs, sortQt});

    // Grouping by department and crew: the rows ordered by both, and the groups counted.
    std::size_t groupsOurs = 0, groupsQt = 0;
    const double groupOurs = Best(runs, [&] {
        data.SetSort({});
        data.SetGrouping({});
        data.Flush();
        data.SetGrouping({kDepart, kCrew});
        data.Flush();
        groupsOurs = data.Groups().size();
    });
    const double groupQt = Best(runs, [&] {
        proxy.keys = {kDepart, kCrew};
        proxy.sort(-1);
        proxy.sort(kDepart);
        std::size_t n = 0;
        QVariant d, c;
        for (int r = 0; r < proxy.rowCount(); ++r) {
            const QVariant dd = proxy.index(r, kDepart).data(), cc = proxy.index(r, kCrew).data();
            if (r == 0 || dd != d) {
                ++n;
                d = dd;
                c = cc;
                ++n;
            } else if (cc != c) {
                c = cc;
                ++n;
            }
        }
        groupsQt = n;
    });
    lines.push_back({"group-depart-crew", groupOurs, groupQt});
    if (groupsOurs != groupsQt)
        std::cout << "warning pivot: " << groupsOurs << " groups here, " << groupsQt << " through Qt\n";

    // Filtering on one value (the first crew's name), without grouping or sorting.
    data.SetGrouping({});
    data.SetSort({});
    data.Flush();
    proxy.keys.clear();
    proxy.sort(-1);
    const std::uint32_t firstRow = data.OrderedRows().front();
    const std::string crewName = data.CellText(firstRow, kCrew);
    const std::uint64_t crewKey = data.ValueKey(firstRow, kCrew);
    std::size_t keptOurs = 0, keptQt = 0;
    const double filterOurs = Best(runs, [&] {
        data.ClearFilters();
        data.Flush();
        data.SetFilter(kCrew, {crewKey});
        data.Flush();
        keptOurs = data.OrderedRows().size();
    });
    const double filterQt = Best(runs, [&] {
        proxy.filterColumn = -1;
        proxy.Refilter();
        proxy.filterColumn = kCrew;
        proxy.filterValue = QString::fromStdString(crewName);
        proxy.Refilter();
        keptQt = static_cast<std::size_t>(proxy.rowCount());
    });
    lines.push_back({"filter-one-value", filterOurs, filterQt});
    if (keptOurs != keptQt)
        std::cout << "warning pivot: filter keeps " << keptOurs << " rows here, " << keptQt << " through Qt\n";

    // A footer sum over every row.
    data.ClearFilters();
    data.Flush();
    proxy.filterColumn = -1;
    proxy.Refilter();
    data.SetSummary(kValue, nb::pivot::Summary::Sum);
    std::string sumOurs;
    double sumQt = 0;
    const double footOurs = Best(runs * 3, [&] { sumOurs = data.FooterText(kValue); });
    const double footQt = Best(runs * 3, [&] {
        double s = 0;
        for (int r = 0; r < proxy.rowCount(); ++r) s += proxy.index(r, kValue).data().toDouble();
        sumQt = s;
    });
    lines.push_back({"footer-sum", footOurs, footQt});
    std::cout << "pivot: footer sum " << sumOurs << " here, " << sumQt << " through Qt; " << groupsOurs
              << " groups; filter keeps " << keptOurs << " rows\n";
    data.SetSummary(kValue, nb::pivot::Summary::None);

#ifdef NB_BENCH_PIVOT_WINDOW
    // The window as the user opens it, to its first paint; then "Наилучшая ширина всех колонок"
    // from its header menu, against a QTableView over the same rows, in the same order and font,
    // with every column shown and the header's default precision, doing resizeColumnsToContents.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        nb::ScriptedDialogs dialogs;
        nb::PivotFormHost host;
        host.dm = session->dm.get();
        host.dialogs = &dialogs;
        std::unique_ptr<TPivotForm> form;
        const double windowOpen = Best(runs, [&] {
            form.reset();
            form = std::make_unique<TPivotForm>(host);
            form->show();
            WaitForPaint(form->dxDBGrid1->View()->viewport());
        });
        QCoreApplication::processEvents();
        nb::pivot::PivotGrid* grid = form->dxDBGrid1;
        TdxDBGridHeaderPopupMenu* menu = TdxDBGridPopupMenuManager::Instance().HeaderMenu();
        const double fitOurs = Best(runs, [&] {
            menu->SetColumn(grid, 0);
            menu->BestFitAll->trigger();
        });
        QTableView table;
        table.setFont(grid->View()->font());
        table.setModel(&model);
        table.resize(grid->View()->size());
        table.show();
        WaitForPaint(table.viewport());
        const double fitQt = Best(runs, [&] { table.resizeColumnsToContents(); });
        lines.push_back({"best-fit-all", fitOurs, fitQt});
        std::cout << "pivot: best fit widths here";
        for (int c = 0; c < nb::pivot::kColumnCount; ++c) std::cout << " " << grid->ColumnWidth(c);
        std::cout << ", through Qt";
        for (int c = 0; c < nb::pivot::kColumnCount; ++c) std::cout << " " << table.columnWidth(c);
        std::cout << " (precision " << table.horizontalHeader()->resizeContentsPrecision() << ")\n";
        char buf[160];
        std::snprintf(buf, sizeof buf, "time pivot window-open %.3f ms (to the grid's first paint)\n",
                      windowOpen * 1e3);
        std::cout << buf;
        table.setModel(nullptr);
        form.reset();
    }
#endif

    for (const Line& l : lines) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "time pivot %s ours %.3f ms qt %.3f ms\n", l.name, l.ours * 1e3, l.qt * 1e3);
        std::cout << buf;
    }
    {
        char buf[160];
        std::snprintf(buf, sizeof buf, "time pivot first-sort-after-open %.3f ms (the rows copied, then sorted)\n",
                      firstSort * 1e3);
        std::cout << buf;
    }
    for (const Line& l : lines) std::cout << "vs-qt " << l.name << " " << Ratio(l.ours / l.qt) << "\n";

    // Export throughput: every row, the initial columns, to a file.
    proxy.setSourceModel(nullptr);
    model.Clear();
    const nb::xport::ExportTable t = data.BuildExport({0, 1, 2, 3, 4, 5, 6});
    for (const auto& item : {std::tuple{nb::xport::Format::Xls, "export-xls", "xls"},
                             std::tuple{nb::xport::Format::Html, "export-html", "txt"}}) {
        const nb::xport::Format fmt = std::get<0>(item);
        const char* label = std::get<1>(item);
        const char* ext = std::get<2>(item);
        const std::string path = dir + "/pivot-export." + ext;
        const double secs = Best(quick ? 1 : 2, [&] { nb::xport::ExportToFile(t, fmt, path); });
        const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
        char buf[160];
        std::snprintf(buf, sizeof buf, "throughput %s %.1f MBps (%zu rows, %.1f MB)\n", label, mb / secs, t.RowCount(),
                      mb);
        std::cout << buf;
        std::filesystem::remove(path);
    }
    std::cout << std::flush;
    nb::SetDecimalSeparator(sep);
}

}   // namespace bench
