// Our side: a data module as the program has it after start-up, and the navigation the
// windows do before a user's action.

#include <stdexcept>
#include <string>

#include "bench/Bench.h"

namespace bench {

std::unique_ptr<OurSession> FreshSession(const std::string& image, const std::string& dataDir) {
    auto s = std::make_unique<OurSession>();
    s->dialogs.defaultAnswer = nb::DlgResult::Yes;
    nb::DMEnvironment env;
    env.dialogs = &s->dialogs;
    env.dataDir = dataDir;
    env.loadStore = false;
    env.saveOnDestroy = false;
    s->dm = std::make_unique<nb::TDM>(env);
    if (s->dm->LoadStoreImage(image) != 0) throw std::runtime_error("the store image did not load");
    // A planner's first edit comes after the window is up and the orders the load left for later
    // are built; the load's own lines pay for them through its first uses.
    for (nb::Table* t : s->dm->Tables()) t->SettleOrders();
    return s;
}

namespace {
void Seek(nb::Table& t, const char* key, int id) {
    if (!t.IsEmpty() && !t.IsEditing() && t.FieldByName(key).AsInteger() == id) return;
    if (!t.Locate(key, nb::Variant(id)))
        throw std::runtime_error(t.Name() + ": no row with " + key + " " + std::to_string(id));
}
}   // namespace

void GoTo(nb::TDM& dm, int depart, int crew, int devType, int devRep) {
    Seek(dm.cliDepart, "ID_Depart", depart);
    if (!crew) return;
    Seek(dm.cliCrew, "ID_Crew", crew);
    if (!devType) return;
    Seek(dm.cliDevType, "ID_DevType", devType);
    if (!devRep) return;
    Seek(dm.cliDevRep, "ID_DevRep", devRep);
}

}   // namespace bench
