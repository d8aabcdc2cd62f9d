// The pivot's Qt model checked by Qt's own model tester through everything the grid does to it:
// grouping, sorting, filtering, opening and closing groups, and rows of the view table added,
// renamed and deleted while it is shown. The tester fails the test on the first broken promise
// of the model (row counts, parents, indexes, signals around a reset).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QStringList>

#include <memory>

#include "data/table/Codec.h"
#include "pivot/PivotModel.h"
#include "tests/pivot/PivotFixture.h"

using namespace nb;
using namespace nb::pivot;
using pivottest::PivotPlant;

namespace {

constexpr int kDepart = 0, kCrew = 1, kValue = 6;

QStringList* g_warnings = nullptr;
void Collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (g_warnings && type != QtDebugMsg && type != QtInfoMsg) g_warnings->push_back(msg);
}

class PivotModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        sep_ = DecimalSeparator();
        SetDecimalSeparator(',');
        g_warnings = &warnings;
        old_ = qInstallMessageHandler(Collect);
        model.Attach(&plant.D().cliNormbookView);
        tester =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        tester.reset();
        qInstallMessageHandler(old_);
        g_warnings = nullptr;
        SetDecimalSeparator(sep_);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    // Lets the model take the table's changes, as the event loop does between two user steps.
    void Idle() { QCoreApplication::processEvents(); }
    int Lines(PivotData::Kind kind) const {
        int n = 0;
        for (int i = 0; i < model.rowCount(); ++i) n += model.KindOf(i) == kind;
        return n;
    }
    QStringList Column(int col) const {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            if (model.KindOf(i) == PivotData::Kind::Data) out << model.data(model.index(i, col)).toString();
        return out;
    }

    QStringList warnings;
    QtMessageHandler old_ = nullptr;
    char sep_ = '.';
    PivotPlant plant;
    PivotModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PivotModelTest, GroupingSortingAndFilteringKeepTheModelSound) {
    const int rows = static_cast<int>(plant.norms.size());
    ASSERT_EQ(model.rowCount(), rows);

    model.Change([&] { model.Data().SetGrouping({kDepart, kCrew}); });
    EXPECT_EQ(Lines(PivotData::Kind::Data), 0) << "groups start closed";
    EXPECT_EQ(model.KindOf(0), PivotData::Kind::Group);
    EXPECT_EQ(model.GroupText(0).left(14), QStringLiteral("Подразделение "));

    model.Change([&] { model.Data().ExpandAll(true); });
    EXPECT_EQ(Lines(PivotData::Kind::Data), rows);

    model.Change([&] { model.Data().SetSort({{kValue, true}}); });
    const QStringList values = Column(kValue);
    EXPECT_EQ(values.size(), rows);

    // A filter on one department keeps its rows only.
    std::uint64_t cehA = 0;
    for (const FilterValue& v : model.Data().DistinctValues(kDepart))
        if (v.text == "Цех А") cehA = v.key;
    ASSERT_NE(cehA, 0u);
    model.Change([&] { model.Data().SetFilter(kDepart, {cehA}); });
    EXPECT_EQ(Lines(PivotData::Kind::Data), 4);
    for (const QString& d : Column(kDepart)) EXPECT_EQ(d, QStringLiteral("Цех А"));

    model.Change([&] { model.Data().ExpandAll(false); });
    EXPECT_EQ(Lines(PivotData::Kind::Data), 0);

    model.Change([&] {
        model.Data().ClearFilters();
        model.Data().SetGrouping({});
    });
    EXPECT_EQ(model.rowCount(), rows);
}

TEST_F(PivotModelTest, RowsOfTheViewTableChangingWhileShownKeepTheModelSound) {
    model.Change([&] {
        model.Data().SetGrouping({kCrew});
        model.Data().ExpandAll(true);
    });
    const int rows = static_cast<int>(plant.norms.size());

    plant.Add({"Цех А", "Слесари", "Насос", "К-50", "ТО", 6, 3});
    Idle();
    EXPECT_EQ(Lines(PivotData::Kind::Data), rows + 1);

    plant.GoCrew(plant.crews["Цех А/Слесари"]);
    Table& crew = plant.D().cliCrew;
    crew.Edit();
    crew.FieldByName("Name_Crew").SetAsString("Ремонтники");
    crew.Post();
    Idle();
    // The renamed crew is a new group, closed as every new group is.
    EXPECT_EQ(Lines(PivotData::Kind::Data), rows + 1 - 3);
    model.Change([&] { model.Data().ExpandAll(true); });
    EXPECT_EQ(Column(kCrew).count(QStringLiteral("Ремонтники")), 3);

    Table& rc = plant.D().cliRepCath;
    plant.GoDevRep(plant.repairs["Цех А/Слесари/Насос/К-50/ТО"]);
    rc.First();
    rc.Delete();
    Idle();
    EXPECT_EQ(Lines(PivotData::Kind::Data), rows);
    EXPECT_EQ(Column(kCrew).count(QStringLiteral("Ремонтники")), 2);
}

}   // namespace
