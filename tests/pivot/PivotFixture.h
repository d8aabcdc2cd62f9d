#pragma once
// A small plant for the pivot's tests: norms of two departments with crews, equipment,
// repairs and grades, built through the tables' own operations so the view table fills as it
// does for a user.

#include <map>
#include <string>
#include <vector>

#include "tests/data/PlantFixture.h"

namespace pivottest {

struct Norm {
    std::string depart, crew, naimen, make, repair;
    int grade;
    double value;
};

class PivotPlant : public nbtest::Plant {
public:
    // The plant's norms, in the order they were entered.
    std::vector<Norm> norms;
    std::map<std::string, int> departs, crews, items, repairs, grades, reps;

    int Add(const Norm& n) {
        if (!grades.count(std::to_string(n.grade)))
            grades[std::to_string(n.grade)] = Grade(std::to_string(n.grade) + " разряд", n.grade);
        if (!reps.count(n.repair)) reps[n.repair] = Reps(n.repair);
        if (!departs.count(n.depart)) departs[n.depart] = Depart(n.depart);
        const std::string crewKey = n.depart + "/" + n.crew;
        if (!crews.count(crewKey)) crews[crewKey] = Crew(departs[n.depart], n.crew);
        const std::string itemKey = crewKey + "/" + n.naimen + "/" + n.make;
        if (!items.count(itemKey))
            items[itemKey] = DevType(crews[crewKey], static_cast<int>(items.size()) + 1, n.naimen, n.make, 1);
        const std::string repKey = itemKey + "/" + n.repair;
        if (!repairs.count(repKey)) repairs[repKey] = DevRep(items[itemKey], 1, reps[n.repair], 1, 1);
        norms.push_back(n);
        return RepCath(repairs[repKey], grades[std::to_string(n.grade)], n.value);
    }

    PivotPlant() {
        const Norm base[] = {
            {"Цех Б", "Слесари", "Насос", "К-100", "ТО", 3, 10.5},
            {"Цех Б", "Слесари", "Насос", "К-100", "ТО", 4, 2.25},
            {"Цех А", "Электрики", "Двигатель", "АИР-80", "ТО", 5, 7},
            {"Цех Б", "Электрики", "Щит", "ЩР-1", "Капитальный", 4, 1.5},
            {"Цех А", "Слесари", "Насос", "К-50", "Капитальный", 3, 20},
            {"Цех А", "Слесари", "Насос", "К-50", "ТО", 3, 4.75},
            {"цех в", "Слесари", "Ёмкость", "Е-1", "ТО", 2, 0.5},
            {"Цех А", "Электрики", "Двигатель", "АИР-80", "Капитальный", 5, 12},
        };
        for (const Norm& n : base) Add(n);
    }
};

}   // namespace pivottest
