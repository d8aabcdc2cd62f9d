#pragma once
// The layout of a crew's equipment in a spreadsheet: one row per grade norm under one header row
// whose captions name the columns, in any order. The export writes it, the import reads it, and
// the manual lists it from here.
//
// The equipment's cells repeat on every row of the item and the repair's on every row of the
// repair; neighbouring rows with the same equipment cells are one item, and within it
// neighbouring rows with the same repair cells are one repair. A repair without grade norms has
// its grade cells empty, an item without repairs its repair cells too.

#include <cstddef>

namespace nb::layout {

enum Column : std::size_t {
    kDevNo,
    kDevName,
    kDevMake,
    kDevCount,
    kRepNo,
    kRepKind,
    kRepRepeat,
    kRepNorm,
    kGrade,
    kGradeNorm,
    kColumnCount
};

struct ColumnInfo {
    const char* caption;       // the header cell
    const char* description;   // one line for the manual
    bool required;             // a row that has this part of the layout must fill the cell
};

// In the export's column order.
inline constexpr ColumnInfo kColumns[kColumnCount] = {
    {"Номер оборудования", "номер единицы оборудования в бригаде, целое число", false},
    {"Наименование оборудования", "наименование оборудования, до 240 символов; обязательно", true},
    {"Марка оборудования", "тип, марка, характеристика, до 240 символов", false},
    {"Количество", "количество единиц оборудования, число", false},
    {"Номер ремонта", "номер ремонта у этого оборудования, целое число", false},
    {"Вид ремонта", "наименование вида ремонта из справочника видов ремонта; обязательно у ремонта", true},
    {"Повторяемость", "повторяемость ремонта в год, число", false},
    {"Норма времени на ремонт", "норма времени одного ремонта в часах, число", false},
    {"Разряд", "номер разряда из справочника разрядов; обязателен у нормы по разряду", true},
    {"Норма времени по разряду", "норма времени ремонта для этого разряда в часах, число", false},
};

// The export's sheet.
inline constexpr const char* kSheetName = "Оборудование";

}   // namespace nb::layout
