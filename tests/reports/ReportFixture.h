#pragma once
// A small plant for the report tests, entered through the tables' own operations, and helpers
// that read a laid-out document back.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calc/CountWorkTimeFund.h"
#include "reports/engine/DisplayList.h"
#include "tests/data/PlantFixture.h"

namespace reporttest {

using namespace nb;
using namespace nb::report;

struct ReportPlant : nbtest::Plant {
    int grade[9] = {};
    int fund = 0, leave = 0, misc = 0, day = 0;
    int repT = 0, repTO = 0, repSR = 0, repKR = 0, repKR2 = 0;

    ReportPlant() {
        SetDecimalSeparator(',');
        for (int g = 1; g <= 8; ++g) grade[g] = Grade(std::to_string(g) + " разряд", g);
        fund = DayFund(247);
        leave = LostDayUsed(28);
        misc = LostDayMisc(3.5);
        day = WorkDay(8);
        repT = Reps("ТО");
        repTO = Reps("Текущий");
        repSR = Reps("Средний");
        repKR = Reps("Капитальный");
        repKR2 = Reps("Второй капитальный");
    }

    // A workplace with its working-time fund computed as the crew composition window does.
    int Workplace(int crew, const std::string& name, int g, double headcount, int shifts) {
        const int id = CrewList(crew, fund, leave, misc, day, grade[g]);
        Table& t = D().cliCrewList;
        t.Edit();
        t.FieldByName("ProfNaimen").SetAsString(name);
        t.FieldByName("ProfNum").SetAsFloat(headcount);
        t.FieldByName("SmenaNum").SetAsInteger(shifts);
        t.Post();
        CountWorkTimeFund(D());
        return id;
    }
};

// Texts of the items named `name` of every occurrence of band `band`, page by page.
inline std::vector<std::string> TextsOf(const Document& doc, const std::string& band, const std::string& name) {
    std::vector<std::string> out;
    for (const Page& p : doc.pages)
        for (const PlacedBand& b : p.bands) {
            if (doc.Name(b.name) != band) continue;
            for (std::uint32_t i = b.first; i < b.first + b.count; ++i)
                if (doc.Name(p.items[i].name) == name) out.emplace_back(p.Text(p.items[i]));
        }
    return out;
}

// The items named `name` of every occurrence of band `band`, with the page that holds them.
inline std::vector<std::pair<const Page*, const Item*>> ItemsOf(const Document& doc, const std::string& band,
                                                                const std::string& name) {
    std::vector<std::pair<const Page*, const Item*>> out;
    for (const Page& p : doc.pages)
        for (const PlacedBand& b : p.bands) {
            if (doc.Name(b.name) != band) continue;
            for (std::uint32_t i = b.first; i < b.first + b.count; ++i)
                if (doc.Name(p.items[i].name) == name) out.emplace_back(&p, &p.items[i]);
        }
    return out;
}

// The bands of a page, by name, in printing order.
inline std::vector<std::string> BandsOf(const Document& doc, int page) {
    std::vector<std::string> out;
    for (const PlacedBand& b : doc.pages.at(static_cast<size_t>(page)).bands) out.push_back(doc.Name(b.name));
    return out;
}

// Compares the listing of `doc` with the golden file `name`; NB_UPDATE_GOLDEN=1 rewrites it.
inline void ExpectGolden(const Document& doc, const std::string& name) {
    const std::string path = std::string(NB_TEST_DATA_DIR) + "/golden/" + name + ".txt";
    const std::string got = DumpDocument(doc);
    if (const char* u = std::getenv("NB_UPDATE_GOLDEN"); u && *u == '1') {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f.good()) << "no golden file " << path << " (run with NB_UPDATE_GOLDEN=1 to write it)";
    std::stringstream want;
    want << f.rdbuf();
    EXPECT_EQ(want.str(), got) << "the layout differs from " << path;
}

}   // namespace reporttest
