// Feeds arbitrary bytes to the packet reader and to the store loader: neither may crash,
// and a refused packet must leave its table closed.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/DMFrm.h"
#include "data/Tables.h"
#include "data/table/Crc32c.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// Gives every version 2 packet of the input a check value that holds, so that mutated bytes
// reach the reader behind the check (mode bit 2). `store`: the input is a whole store image.
void MendChecks(std::string& b, bool store) {
    auto mend = [&b](std::size_t at, std::size_t n) {
        if (n < 10 || b.compare(at, 4, "NBPK") != 0 || b[at + 4] != 2 || b[at + 5] != 0) return;
        const std::uint32_t crc = nb::Crc32c(b.data() + at, n - 4);
        std::memcpy(&b[at + n - 4], &crc, 4);
    };
    if (!store) {
        mend(0, b.size());
        return;
    }
    std::size_t at = 0, prev = 0;
    while (b.size() - at >= 4) {
        std::uint32_t len = 0;
        std::memcpy(&len, b.data() + at, 4);
        if (len > b.size() - at - 4 || len < prev) break;
        mend(at + 4 + prev, len - prev);
        at += 4 + len;
        prev = len;
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string mended;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 2) {
        mended.assign(bytes);
        MendChecks(mended, !(data[0] & 1));
        bytes = mended;
    }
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
