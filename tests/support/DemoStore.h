#pragma once
// Stores the tests start from, made as the store tool makes them: a data module's tables filled
// with the reference tables and the demo plant, and a store file written into a data folder.

#include <functional>
#include <string>

#include "data/DMFrm.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/StoreTool.h"

namespace nbtest {

// The reference tables of a first store and the demo plant of scale 1 ("normbook-store demo").
inline void DemoStore(nb::TDM& dm) {
    nb::storetool::FillFirstStore(dm);
    nb::storetool::BuildDemo(dm, 1);
}

// The reference tables and the zero rows alone ("normbook-store init").
inline void FirstStore(nb::TDM& dm) { nb::storetool::FillFirstStore(dm); }

// One department, "Энергетический цех", and nothing else: the store a test of the running
// program adds its rows to.
inline void OneDepartmentStore(nb::TDM& dm) {
    dm.cliDepart.Insert();
    dm.cliDepart.FieldByName("Name_Depart").SetAsString("Энергетический цех");
    dm.cliDepart.Post();
}

// Writes into `dataDir` the store file of a data module of empty tables that `fill` filled, as
// the program finds it at its next start. False when it could not be written.
inline bool WriteStore(const std::string& dataDir, const std::function<void(nb::TDM&)>& fill) {
    nb::ScriptedDialogs quiet;
    nb::DMEnvironment env;
    env.dialogs = &quiet;
    env.dataDir = dataDir;
    env.loadStore = false;
    env.saveOnDestroy = false;
    nb::TDM dm(env);
    fill(dm);
    return dm.SaveStoreTo(dm.StorePath());
}

}   // namespace nbtest
