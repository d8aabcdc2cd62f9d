// Feeds arbitrary bytes to the packet reader and to the store loader: neither may crash,
// and a refused packet must leave its table closed.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/DMFrm.h"
#include "data/Tables.h"
#include "tests/support/ScriptedDialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        nb::Table t("cliNormbookView", nb::DefsNormbookView());
        t.SetIndexFieldNames("Name_Depart");
        try {
            t.LoadFromStream(bytes);
            std::string again;
            t.SaveToStream(again);
            for (t.First(); !t.Eof(); t.Next()) (void)t.FieldByName("Name_Crew").AsString();
        } catch (const nb::DataError&) {
            if (t.Active()) std::abort();
        }
    } else {
        nb::ScriptedDialogs dialogs;
        nb::DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        nb::TDM dm(env);
        dm.LoadStoreImage(bytes);
        for (nb::Table* t : dm.Tables())
            if (t->Active())
                for (t->First(); !t->Eof(); t->Next()) (void)t->Fields(0).DisplayText();
    }
    return 0;
}
