// Writes valid inputs for the store fuzzer: real stores (the demo plant at a small scale, a
// store with every field of every table filled, the same in version 1 packets) and single
// packets. The first byte of each seed is the fuzzer's mode byte: bit 0 a single packet, bit 1
// mend the check values of the mutant so that its bytes reach the packet reader.

#include <fstream>
#include <iostream>
#include <vector>

#include "data/DMFrm.h"
#include "data/table/Codec.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StoreImage.h"
#include "tools/StoreTool.h"

namespace {

void WriteSeed(const std::string& path, char mode, const std::string& body) {
    std::ofstream f(path, std::ios::binary);
    f.put(mode);
    f.write(body.data(), static_cast<std::streamsize>(body.size()));
}

std::string Packet(nb::Table& t, bool versionOne) {
    std::string p;
    t.SaveToStream(p);
    if (versionOne) {
        p.resize(p.size() - 4);   // a version 1 packet has no check value after its rows
        p[4] = 1;
    }
    return p;
}

std::string Image(nb::TDM& dm, bool versionOne) {
    std::vector<std::string> packets;
    for (nb::Table* t : dm.Tables()) packets.push_back(Packet(*t, versionOne));
    return nbtest::StoreOf(packets);
}

// Rows in every table with every stored field set, the texts in Cyrillic at their full size.
void FillEveryField(nb::TDM& dm) {
    int n = 0;
    for (nb::Table* t : dm.Tables()) {
        for (int row = 0; row < 2; ++row) {
            t->Append();
            for (int i = 0; i < t->FieldCount(); ++i) {
                const nb::FieldDef& d = t->Def(i);
                if (d.kind == nb::FieldKind::Calc) continue;
                nb::Field f = t->Fields(i);
                try {
                    switch (d.type) {
                    case nb::FieldType::Integer:
                        if (!f.IsNull()) break;
                        f.SetAsInteger(2 + n % 5);
                        break;
                    case nb::FieldType::Smallint: f.SetAsInteger(n % 7); break;
                    case nb::FieldType::Text: {
                        std::string s = "Ёлка №" + std::to_string(n);
                        f.SetAsString(s);
                        break;
                    }
                    case nb::FieldType::Decimal: f.SetAsFloat(12.3456 + n); break;
                    case nb::FieldType::DateTime: f.SetAsDateTime(45000.5 + n); break;
                    }
                } catch (const std::exception&) {}
                ++n;
            }
            try {
                t->Post();
            } catch (const std::exception&) { t->Cancel(); }
        }
    }
}

}   // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: store_fuzz_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    nb::ScriptedDialogs dialogs;
    auto detached = [&] {
        nb::DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        return env;
    };

    // The demo plant at its smallest scale, as the store tool writes it.
    {
        nb::TDM dm(detached());
        nb::storetool::FillFirstStore(dm);
        nb::storetool::BuildDemo(dm, 1);
        WriteSeed(dir + "/demo", 2, Image(dm, false));
        WriteSeed(dir + "/demo-v1", 0, Image(dm, true));
        WriteSeed(dir + "/demo-view", 3, Packet(dm.cliNormbookView, false));
    }
    // Every field of every table filled.
    {
        nb::TDM dm(detached());
        FillEveryField(dm);
        WriteSeed(dir + "/every-field", 2, Image(dm, false));
        WriteSeed(dir + "/every-field-v1", 0, Image(dm, true));
        WriteSeed(dir + "/every-field-view", 3, Packet(dm.cliNormbookView, false));
        WriteSeed(dir + "/every-field-view-v1", 1, Packet(dm.cliNormbookView, true));
    }
    // A tiny store and a tiny packet.
    {
        nb::TDM dm(detached());
        dm.cliDepart.Insert();
        dm.cliDepart.FieldByName("Name_Depart").SetAsString("Цех №1");
        dm.cliDepart.Post();
        WriteSeed(dir + "/store", 0, Image(dm, false));
        WriteSeed(dir + "/view", 1, Packet(dm.cliNormbookView, false));
    }
    return 0;
}
