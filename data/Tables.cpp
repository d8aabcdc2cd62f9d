// Field definitions of the fourteen tables, in table order.

#include "data/Tables.h"

namespace nb {

namespace {
using FD = FieldDef;
// Each helper returns a fresh FieldDef, and the calls chained to it shape that one field before
// the braces copy it into the vector, so fields come out in the order written.
FD I(const char* n) { return FD::Int(n); }
FD S(const char* n) { return FD::Small(n); }
FD T(const char* n, int size) { return FD::Text(n, size); }
// Precision first, then scale; both are int, so the compiler does not notice a swap. D(n, 18, 6)
// leaves 12 of its 18 digits before the point. ParseDecimal in the codec keeps four places
// whatever is declared here: "0.123456" gives 1235 ten-thousandths.
FD D(const char* n, int p, int s) { return FD::Dec(n, p, s); }
FD D4(const char* n) { return FD::Dec(n, 0, 4); }   // declares no precision: four places
}   // namespace

std::vector<FieldDef> DefsLostDayMiscPC() {
    return {I("ID_LostDayMiscPC").Hidden(), T("Name_LostDayMiscPC", 240).Label("Наименование").Width(80),
            D("LostDayMiscPC", 18, 6).Label("Прочие потери(%)")};
}

// The one list with a bare ID and Name; code that builds field names from the table's name cannot
// reach these two.
std::vector<FieldDef> DefsWorkDayLenth() {
    return {I("ID").Hidden(), T("Name", 240).Label("Наименование").Width(80),
            D("Lenth", 18, 6).Label("Рабочий день(часы)")};
}

// Cathegory is a Small here, in DefsCrewList and in DefsNormbookView, but a Text of 50 in
// DefsRepCath and DefsNormState, so the same field name does not promise the same type.
std::vector<FieldDef> DefsCathegory() {
    return {I("ID_Cathegory").Hidden(), T("Name_Cathegory", 50).Label("Наименование"), S("Cathegory").Label("Разряд")};
}

std::vector<FieldDef> DefsLostDayUsed() {
    return {I("ID_LostDayUsed").Hidden(), T("Name_LostDayUsed", 240).Label("Наименование").Width(80),
            D("LostDayUsed", 18, 6).Label("Отпуск(дни)")};
}

// The value is DayFundNum here but DayFundNom in DefsCrewList; a lookup by name needs the right
// one.
std::vector<FieldDef> DefsDayFund() {
    return {I("ID_DayFund").Hidden(), T("Name_DayFund", 240).Label("Наименование").Width(80),
            D("DayFundNum", 18, 6).Label("Ном.фонд")};
}

// From here on the ID_ field is no longer first, as it is in the five lists above, so find it by
// name and not by position.
std::vector<FieldDef> DefsReps() {
    return {T("Name_Reps", 50).Label("Вид ремонта"), I("ID_Reps").Hidden(), I("IDepart").Hidden()};
}

std::vector<FieldDef> DefsDepart() { return {T("Name_Depart", 240).Label("Подразделение"), I("ID_Depart").Hidden()}; }

// PlanHour and YearPlan are labelled although hidden. DefsNormState has fields of the same names
// that are not hidden.
std::vector<FieldDef> DefsCrew() {
    return {T("Name_Crew", 240).Label("Бригада"), D("PlanHour", 18, 6).Hidden().Label("План по часам"),
            D("YearPlan", 18, 6).Hidden().Label("Годовой план"), I("ID_Crew").Hidden(), I("IDepart").Hidden()};
}

// Five labelled Calc fields each have a plain hidden integer further down, as WorkDayLenth has
// IWorkDayLenth; Cathegory goes with IProfCathegory. The loss sum and the two effective-fund
// fields are not Calc, so they are declared like entered values. The mask 0.## drops trailing
// zeros: 7.50 reads 7.5.
std::vector<FieldDef> DefsCrewList() {
    return {I("No").Label("Номер"),
            T("ProfNaimen", 240).Label("Наименование рабочего места"),
            S("Cathegory").Calc().Label("Квалификационный разряд"),
            D("ProfNum", 18, 2).Label("Списочная численность").Format("0.##"),
            I("SmenaNum").Label("Сменность явочная"),
            D("WorkDayLenth", 18, 6).Calc().Label("Продолжительность рабочего дня в часах").Format("0.##"),
            D4("DayFundNom").Calc().Label("Номинальный фонд рабочего времени в днях").Format("0.##"),
            D4("LostDayUsed").Calc().Label("Очередные отпуска в днях").Format("0.##"),
            D("LostDayUsedPC", 18, 6).Label("Очередные отпуска в %").Format("0.##"),
            D4("LostDayMiscPC").Calc().Label("Прочие потери в %").Format("0.##"),
            D("LostDaySumPC", 18, 6).Label("Сумма потерь в %").Format("0.##"),
            D("DayFundRez", 18, 6).Label("Эффективный фонд рабочего времени в днях").Format("0.##"),
            D("DayFundP1E", 18, 6).Label("Эффективный фонд времени на 1 в часах ").Format("0.##"),
            I("ICrew").Hidden(),
            I("IProfession").Hidden(),
            I("IProfCathegory").Hidden(),
            I("IWorkDayLenth").Hidden(),
            I("IDayFundNom").Hidden(),
            I("ILostDayUsed").Hidden(),
            I("ILostDayMiscPC").Hidden(),
            I("ID_CrewList").Hidden(),
            T("Name_Depart", 50).Calc().Hidden(),
            T("Name_Crew", 50).Calc().Hidden(),
            I("IDepart").Calc().Hidden()};
}

// RecN and No are separate numbers: only RecN is Calc. Naimen is plain text kept beside INaim, not
// a Calc field.
std::vector<FieldDef> DefsDevType() {
    return {I("RecN").Calc().Label("№").Width(5),
            I("No").Label("Номер"),
            T("Naimen", 240).Label("Наименование"),
            T("Name_DevType", 240).Label("Марка"),
            D("Dcount", 18, 6).Label("Количество"),
            FD::Date("DateTime").Label("Дата"),
            I("INaim").Hidden(),
            I("ID_DevType").Hidden(),
            I("ICrew").Hidden(),
            T("Name_Depart", 50).Calc().Hidden(),
            T("Name_Crew", 50).Calc().Hidden(),
            I("IDepart").Calc().Hidden(),
            I("PrintMark").Calc().Hidden()};
}

// Only IDevType and IRep are plain references here; ICrew and IDepart are Calc. The plain ones sit
// further up: ICrew in DefsDevType, IDepart in DefsCrew. Name_DevType is declared with 50 here
// against 240 there.
std::vector<FieldDef> DefsDevRep() {
    return {I("R_No").Label("Номер"),
            T("Name_Reps", 50).Calc().Label("Наименование ремонта"),
            D("RT_PC", 18, 6).Label("Повторяемость").Format("0.##"),
            D("RT", 18, 6).Label("Норма времени").Format("0.##"),
            D("RCount", 18, 6).Label("Годовой объем").Format("0.##"),
            I("ID_DevRep").Hidden(),
            I("IDevType").Hidden(),
            I("IRep").Hidden(),
            D("RT_Mon", 18, 6).Hidden(),
            T("Name_Depart", 50).Calc().Hidden(),
            T("Name_Crew", 50).Calc().Hidden(),
            T("Name_DevType", 50).Calc().Hidden(),
            I("IDepart").Calc().Hidden(),
            I("ICrew").Calc().Hidden()};
}

// ICathegory is the plain reference; the category's text and its number beside it are both Calc.
std::vector<FieldDef> DefsRepCath() {
    return {T("Cathegory", 50).Calc().Label("Разряд сотрудника"),
            I("NumCathegory").Calc(),
            D("Value", 18, 6).Label("Норма времени").Format("0.##"),
            I("ID_RepCath").Hidden(),
            I("IDevRep").Hidden(),
            I("ICathegory").Hidden()};
}

// The labelled columns set their own widths, 20 + 6 * 15 = 110 in all; a new one adds to that.
std::vector<FieldDef> DefsNormState() {
    return {T("Cathegory", 50).Calc().Label("Разряд сотрудника").Width(20),
            D("PlanHour", 18, 6).Label("План по часам").Width(15).Format("0.##"),
            D("ExtPlanPC", 18, 6).Label("Доп. объем в %").Width(15).Format("0.##"),
            D("ExtPlan", 18, 6).Label("Доп. план").Width(15).Format("0.##"),
            D("YearPlan", 18, 6).Label("Годовой объем").Width(15).Format("0.##"),
            D("PlanP1E", 18, 6).Label("План на 1 чел.").Width(15).Format("0.##"),
            D("Required", 18, 6).Label("Требуемый объем").Width(15).Format("0.##"),
            I("ID_NormState").Hidden(),
            I("ICathegory").Hidden(),
            I("ICrew").Hidden()};
}

// No field is Calc or Hidden, not even the ID_ ones. Value has scale 2 against 6 in DefsRepCath:
// 0.125 fits the scale there but not here.
std::vector<FieldDef> DefsNormbookView() {
    return {T("Name_Depart", 240).Label("Подразделение"),
            T("Name_Crew", 240).Label("Бригада"),
            T("Naimen_DevType", 240).Label("Наименование оборудования"),
            T("Name_DevType", 240).Label("Марка оборудования"),
            T("Name_Reps", 50).Label("Наименование ремонта"),
            S("Cathegory").Label("Разряд сотрудника"),
            D("Value", 18, 2).Label("Норма времени на обслуживание"),
            I("ID_Depart"),
            I("ID_Crew"),
            I("ID_DevType"),
            I("ID_DevRep"),
            I("ID_RepCath")};
}

}   // namespace nb
