// The content of a first store and of the demo plant, entered row by row through the tables'
// own Insert and Post so that keys, calculated fields and post rules run as in the program.

#include <stdexcept>
#include <string>
#include <vector>

#include "calc/CountNormState.h"
#include "calc/CountWorkTimeFund.h"
#include "tools/StoreTool.h"

namespace nb::storetool {

namespace {

// Fills an empty data module with reference lists and, on request, a demo plant. FillFirstStore
// must run first: BuildDemo looks up the keys of those reference rows through FindKeys, by the
// same constants that entered them, and stops with an exception if one is absent. It then adds
// departments, and AddCrew adds everything below each one. Parent keys are not written by hand; a
// child row belongs to the parent that is current when it is appended, so the order of Append and
// Post calls shapes the whole tree.
struct NamedValue {
    const char* name;
    double value;
};

// The names are also lookup values: FindKeys finds the stored rows by these same texts. The values
// are whole percents, 3 and not 0.03. Workplace::misc is an index here, so reordering the entries
// changes the demo crews.
const NamedValue kMiscLosses[] = {{"Прочие потери 3%", 3}, {"Прочие потери 3,5%", 3.5}};
const NamedValue kDayLengths[] = {{"Рабочий день 8 часов", 8}, {"Рабочий день 12 часов", 12}};
const NamedValue kLeaves[] = {{"Очередной отпуск 24 дня", 24}, {"Очередной отпуск 28 дней", 28}};
// FillFirstStore enters every entry, but the demo plant uses the first one for all its workplaces.
const NamedValue kDayFunds[] = {{"Номинальный фонд рабочего времени", 247}};
// Repair::kind counts from 0 in this order, and DemoKeys::repairKind has one slot for each of the
// four names.
const char* const kRepairKinds[] = {"Техническое обслуживание", "Текущий ремонт", "Средний ремонт",
                                    "Капитальный ремонт"};
const char* const kNone = "<нет>";

// Enters one name and value pair; the field names are parameters because each reference table has
// its own. The key field is not set here, which is why FindKeys has to look the keys up
// afterwards.
void AddNamed(Table& t, const char* nameField, const char* valueField, const NamedValue& v) {
    t.Append();
    t.FieldByName(nameField).SetAsString(v.name);
    t.FieldByName(valueField).SetAsFloat(v.value);
    t.Post();
}

// The system zero record: "<нет>" with key 1. Its key is set by hand, and the counter is then
// left to be worked out afresh, so the next row gets 2 as after a restart.
void AddZeroRecord(Table& t, const char* nameField, const char* keyField) {
    t.Append();
    t.FieldByName(nameField).SetAsString(kNone);
    t.FieldByName(keyField).SetAsInteger(1);
    t.Post();
    t.Tag = 0;
}

// Finds the key of the row whose field holds the value. A null result means there is no such row,
// and it is turned into an exception naming the table and the value, so a demo row never gets a
// made-up reference.
int KeyOf(Table& t, const char* field, const Variant& value, const char* keyField) {
    Variant k = t.Lookup(field, value, keyField);
    if (k.IsNull()) throw std::runtime_error(t.Name() + ": нет записи «" + value.AsString() + "»");
    return static_cast<int>(k.AsInt64());
}

// ---- the demo plant ----------------------------------------------------------------------

struct Workplace {
    const char* name;
    // The grade number itself, 1 to 8, not a key. AddCrew turns it into one through
    // DemoKeys::grade.
    int grade;
    // May be fractional: 1.5 workers is a valid entry.
    double headcount;
    int shifts;
    int dayLength;   // index into kDayLengths
    int leave;       // index into kLeaves
    int misc;        // index into kMiscLosses
};

struct Equipment {
    const char* name;
    const char* make;
    // A double because some items are not counted in whole pieces, such as the cable line with
    // 1.5.
    double count;
};

// The contents of one demo crew. AddCrew walks the arrays to their full size, so each initializer
// has to fill all 4 workplaces and 11 items; a shorter list would leave entries with a null name
// that would still be entered. One crew yields 11 items, 55 repairs and 165 grade rows.
struct CrewKind {
    const char* name;
    Workplace workplaces[4];
    Equipment equipment[11];
    // Order matters: the first grade takes the largest of kGradeShares. With {3, 4, 5}, grade 3
    // gets half of the volume.
    int grades[3];   // the grades that share each repair
};

// Two crews of its own trade for each department, in the order of kDepartments.
const CrewKind kCrewKinds[6] = {
    {"Бригада слесарей-ремонтников",
     {{"Слесарь-ремонтник", 3, 2, 1, 0, 0, 0},
      {"Слесарь-ремонтник", 4, 3, 2, 0, 0, 0},
      {"Слесарь-ремонтник", 5, 1.5, 1, 1, 1, 1},
      {"Электрогазосварщик", 5, 1, 1, 0, 1, 1}},
     {{"Насос центробежный", "К 100-65-200", 4},
      {"Насос центробежный", "Д 320-50", 2},
      {"Насос дозировочный", "НД 2,5 1000/10", 3},
      {"Вентилятор радиальный", "ВР 80-75 №8", 2},
      {"Компрессор поршневой", "4ВУ1-5/9", 1},
      {"Кран мостовой", "Г/п 10 т", 1},
      {"Пресс кривошипный", "КД2128", 1},
      {"Молот пневматический", "МА4129", 1},
      {"Задвижка клиновая", "30с41нж Ду 200", 12},
      {"Теплообменник кожухотрубный", "ТКГ 500", 2},
      {"Редуктор червячный", "Ч-160", 5}},
     {3, 4, 5}},
    {"Бригада станочников",
     {{"Токарь", 4, 2, 1, 0, 0, 0},
      {"Токарь", 5, 1, 1, 0, 1, 0},
      {"Фрезеровщик", 4, 1, 1, 0, 0, 1},
      {"Шлифовщик", 5, 1, 1, 0, 1, 1}},
     {{"Станок токарно-винторезный", "16К20", 4},
      {"Станок токарно-винторезный", "1К62", 2},
      {"Станок вертикально-фрезерный", "6Р12", 2},
      {"Станок горизонтально-фрезерный", "6Р82Г", 1},
      {"Станок круглошлифовальный", "3М151", 1},
      {"Станок плоскошлифовальный", "3Г71", 1},
      {"Станок радиально-сверлильный", "2М55", 1},
      {"Станок поперечно-строгальный", "7307Д", 1},
      {"Станок зубофрезерный", "5К324", 1},
      {"Пила ленточная", "8А531", 1},
      {"Станок заточной", "3Б634", 2}},
     {4, 5, 6}},
    {"Бригада электромонтеров",
     {{"Электромонтер по ремонту электрооборудования", 4, 2, 2, 0, 0, 0},
      {"Электромонтер по ремонту электрооборудования", 5, 2, 2, 0, 1, 0},
      {"Электромонтер по ремонту электрооборудования", 6, 1, 1, 0, 1, 1},
      {"Электрослесарь", 3, 1.25, 1, 1, 0, 1}},
     {{"Электродвигатель асинхронный", "АИР 132M4", 10},
      {"Электродвигатель асинхронный", "АИР 200L4", 4},
      {"Трансформатор силовой", "ТМ 630/10", 2},
      {"Комплектное распределительное устройство", "КРУ-10", 6},
      {"Щит распределительный", "ЩР-0,4", 8},
      {"Выключатель автоматический", "ВА 57-35", 20},
      {"Пускатель магнитный", "ПМЛ-2100", 25},
      {"Преобразователь частоты", "ПЧ 55 кВт", 3},
      {"Кабельная линия", "АВБбШв 4х120", 1.5},
      {"Светильник уличный", "ЖКУ 250", 40},
      {"Сварочный выпрямитель", "ВД-306", 2}},
     {4, 5, 6}},
    {"Бригада по ремонту котельного оборудования",
     {{"Слесарь по ремонту котельного оборудования", 4, 2, 2, 1, 0, 0},
      {"Слесарь по ремонту котельного оборудования", 5, 1, 1, 0, 1, 0},
      {"Машинист котлов", 4, 2, 2, 1, 0, 1},
      {"Слесарь КИПиА", 5, 1, 1, 0, 1, 1}},
     {{"Котел паровой", "ДЕ-10-14ГМ", 2},
      {"Котел водогрейный", "КВ-ГМ-4,65", 1},
      {"Дымосос", "ДН-10", 2},
      {"Вентилятор дутьевой", "ВДН-9", 2},
      {"Деаэратор атмосферный", "ДА-25", 1},
      {"Насос питательный", "ЦНСГ 38-176", 3},
      {"Насос сетевой", "1Д 315-71", 2},
      {"Установка водоподготовки", "Na-катионитовая", 1},
      {"Горелка газовая", "ГМ-7", 3},
      {"Экономайзер", "ЭБ2-142", 2},
      {"Клапан предохранительный", "17с28нж Ду 50", 6}},
     {3, 4, 5}},
    {"Бригада по ремонту насосных станций",
     {{"Слесарь по ремонту насосного оборудования", 4, 2, 1, 0, 0, 0},
      {"Слесарь по ремонту насосного оборудования", 5, 1, 1, 0, 1, 0},
      {"Машинист насосных установок", 3, 2, 2, 1, 0, 1},
      {"Электромонтер по ремонту электрооборудования", 5, 1, 1, 0, 1, 1}},
     {{"Насос центробежный", "1Д 630-90", 4},
      {"Насос скважинный", "ЭЦВ 10-63-110", 6},
      {"Насос дренажный", "ГНОМ 25-20", 3},
      {"Задвижка клиновая", "30ч39р Ду 300", 16},
      {"Затвор дисковый", "Ду 400", 4},
      {"Клапан обратный", "19ч16бр Ду 200", 8},
      {"Электродвигатель асинхронный", "АИР 315M4", 4},
      {"Кран-балка подвесная", "Г/п 3,2 т", 1},
      {"Резервуар чистой воды", "V = 2000 м3", 2},
      {"Хлораторная установка", "ЛОНИИ-100", 1},
      {"Расходомер электромагнитный", "ВЗЛЕТ ЭР", 5}},
     {3, 4, 5}},
    {"Бригада по обслуживанию очистных сооружений",
     {{"Оператор очистных сооружений", 3, 3, 2, 1, 0, 0},
      {"Слесарь аварийно-восстановительных работ", 4, 2, 1, 0, 0, 1},
      {"Слесарь аварийно-восстановительных работ", 5, 1, 1, 0, 1, 1},
      {"Машинист воздуходувных машин", 4, 1, 2, 1, 1, 0}},
     {{"Решетка механизированная", "РМУ-2", 2},
      {"Песколовка горизонтальная", "Ду 1,5 м", 2},
      {"Отстойник радиальный", "Д 18 м", 2},
      {"Аэротенк", "V = 1200 м3", 2},
      {"Воздуходувка", "ТВ-80-1,6", 3},
      {"Насос фекальный", "СМ 150-125-315", 4},
      {"Насос иловый", "НФ 100-65", 2},
      {"Илоуплотнитель", "Д 12 м", 1},
      {"Фильтр-пресс ленточный", "ЛФП-2000", 1},
      {"Установка обеззараживания", "УОВ-100", 1},
      {"Задвижка клиновая", "30ч6бр Ду 250", 10}},
     {3, 4, 5}},
};

// Department d owns the crews kCrewKinds[2 * d] and kCrewKinds[2 * d + 1], so both arrays have to
// be reordered together.
const char* const kDepartments[3] = {"Ремонтно-механический цех", "Энергетический цех",
                                     "Цех водоснабжения и канализации"};

// Repairs 1 to 5 of every item: maintenance, two current repairs, medium and capital repair,
// with their yearly repetition and a base time norm in hours.
struct Repair {
    int kind;   // index into kRepairKinds
    // Repetitions in a year; below 1 for repairs that come less often than yearly, so 0.5 is once
    // in two years.
    double perYear;
    double hours;
};
// 1.0 / 6 needs the floating-point literal, since 1 / 6 would be integer division and give 0. For
// one unit at factor 1 the yearly hours are 18, 12, 10, 12 and 10, together 62.
const Repair kRepairs[5] = {{0, 12, 1.5}, {1, 2, 6}, {1, 1, 10}, {2, 0.5, 24}, {3, 1.0 / 6, 60}};
// Shares of a repair's yearly volume taken by the three grades.
const double kGradeShares[3] = {0.5, 0.3, 0.2};

// Keys of the reference rows, collected once so that AddCrew needs no lookups even at a large
// scale. Apart from grade and fund, each array is indexed like the constant array its names come
// from.
struct DemoKeys {
    // Nine slots let the grades 1 to 8 index directly; slot 0 stays 0 and is not used.
    int grade[9] = {};   // by grade number
    int dayLength[2] = {}, leave[2] = {}, misc[2] = {}, fund = 0;
    int repairKind[4] = {};
};

// Reads the keys back instead of assuming them, since the tables assign them on entry. Grades are
// found by number and the other rows by name. An absent row ends the build with the exception from
// KeyOf, before a single demo row is added.
DemoKeys FindKeys(TDM& dm) {
    DemoKeys k;
    for (int g = 1; g <= 8; ++g) k.grade[g] = KeyOf(dm.cliCathegory, "Cathegory", Variant(g), "ID_Cathegory");
    for (int i = 0; i < 2; ++i) {
        k.dayLength[i] = KeyOf(dm.cliWorkDayLenth, "Name", Variant(kDayLengths[i].name), "ID");
        k.leave[i] = KeyOf(dm.cliLostDayUsed, "Name_LostDayUsed", Variant(kLeaves[i].name), "ID_LostDayUsed");
        k.misc[i] = KeyOf(dm.cliLostDayMiscPC, "Name_LostDayMiscPC", Variant(kMiscLosses[i].name), "ID_LostDayMiscPC");
    }
    k.fund = KeyOf(dm.cliDayFund, "Name_DayFund", Variant(kDayFunds[0].name), "ID_DayFund");
    for (int i = 0; i < 4; ++i) k.repairKind[i] = KeyOf(dm.cliReps, "Name_Reps", Variant(kRepairKinds[i]), "ID_Reps");
    return k;
}

// Adds one crew with its workplaces, equipment, repairs, grade shares and staffing norms to the
// department that is current on entry. The steps run from parent to child, and the norms come last
// because they are computed from the rows entered before them.
void AddCrew(TDM& dm, const CrewKind& kind, const DemoKeys& keys) {
    dm.cliCrew.Append();   // takes the current department by the master link
    dm.cliCrew.FieldByName("Name_Crew").SetAsString(kind.name);
    dm.cliCrew.Post();

    Table& cl = dm.cliCrewList;
    int no = 0;
    for (const Workplace& w : kind.workplaces) {
        // There is no Post in this loop: CountWorkTimeFund posts the row, so every field it works
        // from has to be set before that call. A false result ends the whole build.
        cl.Append();
        cl.FieldByName("No").SetAsInteger(++no);
        cl.FieldByName("ProfNaimen").SetAsString(w.name);
        cl.FieldByName("IProfCathegory").SetAsInteger(keys.grade[w.grade]);
        cl.FieldByName("ProfNum").SetAsFloat(w.headcount);
        cl.FieldByName("SmenaNum").SetAsInteger(w.shifts);
        cl.FieldByName("IWorkDayLenth").SetAsInteger(keys.dayLength[w.dayLength]);
        cl.FieldByName("IDayFundNom").SetAsInteger(keys.fund);
        cl.FieldByName("ILostDayUsed").SetAsInteger(keys.leave[w.leave]);
        cl.FieldByName("ILostDayMiscPC").SetAsInteger(keys.misc[w.misc]);
        // The crew composition's own calculation; it posts the row.
        if (!CountWorkTimeFund(dm))
            throw std::runtime_error("фонд рабочего времени не рассчитан: " + std::string(w.name));
    }

    // Three nested levels: an item in dt, its repairs in dr, and the grades of each repair in rc.
    // A row must be posted before rows are appended below it.
    Table& dt = dm.cliDevType;
    Table& dr = dm.cliDevRep;
    Table& rc = dm.cliRepCath;
    int item = 0;
    for (const Equipment& e : kind.equipment) {
        dt.Append();
        dt.FieldByName("No").SetAsInteger(item + 1);
        dt.FieldByName("Naimen").SetAsString(e.name);
        dt.FieldByName("Name_DevType").SetAsString(e.make);
        dt.FieldByName("Dcount").SetAsFloat(e.count);
        dt.Post();
        // Read back after the Post, so that any rounding done by the field also enters the volume,
        // as it would in the program.
        const double count = dt.FieldByName("Dcount").AsFloat();
        // Varies the repair hours from item to item in a cycle of four: items 0 to 3 get 1, 1.5, 2
        // and 2.5, and item 4 starts again at 1.
        const double factor = 1 + (item % 4) * 0.5;
        for (int r = 0; r < 5; ++r) {
            dr.Append();
            dr.FieldByName("R_No").SetAsInteger(r + 1);
            dr.FieldByName("IRep").SetAsInteger(keys.repairKind[kRepairs[r].kind]);
            dr.FieldByName("RT_PC").SetAsFloat(kRepairs[r].perYear);
            dr.FieldByName("RT").SetAsFloat(kRepairs[r].hours * factor);
            dr.Post();
            // The grades share the yearly volume as the program computes it from the stored figures.
            const double volume = count * dr.FieldByName("RT").AsFloat() * dr.FieldByName("RT_PC").AsFloat();
            // Splits the volume by kGradeShares, which add up to 1. For the first crew's first
            // pump, 4 units at 1.5 hours 12 times a year make 72 hours, and grades 3, 4 and 5 get
            // 36, 21.6 and 14.4.
            for (int g = 0; g < 3; ++g) {
                rc.Append();
                rc.FieldByName("ICathegory").SetAsInteger(keys.grade[kind.grades[g]]);
                rc.FieldByName("Value").SetAsFloat(volume * kGradeShares[g]);
                rc.Post();
            }
        }
        ++item;
    }

    // The crew's staffing norms: the first run makes one row per grade, then every grade is
    // computed from the grade norms and the smallest fund per employee entered above.
    Table& ns = dm.cliNormState;
    CountNormState(dm);
    // Counted only after the first run, which creates the rows; before it there would be nothing
    // to loop over.
    const int grades = ns.RecordCount();
    // Record numbers start at 1. Moving the cursor chooses the grade that the next CountNormState
    // computes.
    for (int i = 1; i <= grades; ++i) {
        ns.SetRecNo(i);
        CountNormState(dm);
    }
    // Leaves the cursor on the first grade and not on the last one computed.
    ns.First();
}

}   // namespace

// Enters the 21 rows a new store starts with: 19 reference rows and two zero records. It expects
// tables with no rows yet, since everything is appended without looking for an existing entry.
void FillFirstStore(TDM& dm) {
    for (const auto& v : kMiscLosses) AddNamed(dm.cliLostDayMiscPC, "Name_LostDayMiscPC", "LostDayMiscPC", v);
    for (const auto& v : kDayLengths) AddNamed(dm.cliWorkDayLenth, "Name", "Lenth", v);
    // The number is stored beside the name because FindKeys searches by it. Its loop covers the
    // same range 1 to 8, so a grade dropped here would make the demo fail.
    for (int g = 1; g <= 8; ++g) {
        dm.cliCathegory.Append();
        dm.cliCathegory.FieldByName("Name_Cathegory").SetAsString(std::to_string(g) + " разряд");
        dm.cliCathegory.FieldByName("Cathegory").SetAsInteger(g);
        dm.cliCathegory.Post();
    }
    for (const auto& v : kLeaves) AddNamed(dm.cliLostDayUsed, "Name_LostDayUsed", "LostDayUsed", v);
    for (const auto& v : kDayFunds) AddNamed(dm.cliDayFund, "Name_DayFund", "DayFundNum", v);
    for (const char* name : kRepairKinds) {
        dm.cliReps.Append();
        dm.cliReps.FieldByName("Name_Reps").SetAsString(name);
        dm.cliReps.Post();
    }
    AddZeroRecord(dm.cliDepart, "Name_Depart", "ID_Depart");
    AddZeroRecord(dm.cliCrew, "Name_Crew", "ID_Crew");   // under the zero department, now current
}

// Adds the three departments with two crews each, scale times over. Scale 1 gives 6 crews, 66
// items, 330 repairs and 990 grade rows; scale 1000 gives 990,000 grade rows.
void BuildDemo(TDM& dm, int scale) {
    // Checked before any table is touched, so a bad scale leaves the module as it was.
    if (scale < 1) throw std::invalid_argument("scale must be at least 1");
    const DemoKeys keys = FindKeys(dm);
    for (int copy = 1; copy <= scale; ++copy) {
        for (const char* const& dep : kDepartments) {
            dm.cliDepart.Append();
            std::string name = dep;
            // Copies are numbered only when there are several, which keeps department names
            // distinct: scale 2 gives «Энергетический цех №1» and «Энергетический цех №2».
            if (scale > 1) name += " №" + std::to_string(copy);
            dm.cliDepart.FieldByName("Name_Depart").SetAsString(name);
            dm.cliDepart.Post();   // now current: its crews follow it
            // The loop variable is a reference to the array element, so its address minus the
            // start of the array is the index. With a copy the subtraction would be meaningless.
            // The third department has d = 2 and takes crew kinds 4 and 5.
            const int d = static_cast<int>(&dep - kDepartments);
            for (int k = 0; k < 2; ++k) AddCrew(dm, kCrewKinds[2 * d + k], keys);
        }
    }
}

}   // namespace nb::storetool
