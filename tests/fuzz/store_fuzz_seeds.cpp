// Writes a few valid inputs for the store fuzzer: a small store image and single packets.

#include <fstream>
#include <iostream>

#include "data/DMFrm.h"
#include "tests/support/ScriptedDialogs.h"

namespace {
void WriteSeed(const std::string& path, char mode, const std::string& body) {
    std::ofstream f(path, std::ios::binary);
    f.put(mode);
    f.write(body.data(), static_cast<std::streamsize>(body.size()));
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: store_fuzz_seeds DIR\n";
        return 2;
    }
    std::string dir = argv[1];
    nb::ScriptedDialogs dialogs;
    nb::DMEnvironment env;
    env.dialogs = &dialogs;
    env.loadStore = false;
    env.saveOnDestroy = false;
    nb::TDM dm(env);
    dm.cliDepart.Insert();
    dm.cliDepart.FieldByName("Name_Depart").SetAsString("Цех №1");
    dm.cliDepart.Post();
    dm.cliCrew.Insert();
    dm.cliCrew.FieldByName("Name_Crew").SetAsString("Бригада");
    dm.cliCrew.Post();
    dm.cliNormbookView.Insert();
    dm.cliNormbookView.FieldByName("Name_Crew").SetAsString("Бригада");
    dm.cliNormbookView.FieldByName("Value").SetAsFloat(12.5);
    dm.cliNormbookView.Post();
    std::string image, buffer;
    for (nb::Table* t : dm.Tables()) {
        t->SaveToStream(buffer);
        std::uint32_t len = static_cast<std::uint32_t>(buffer.size());
        for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
        image += buffer;
    }
    WriteSeed(dir + "/store", 0, image);
    std::string packet;
    dm.cliNormbookView.SaveToStream(packet);
    WriteSeed(dir + "/view", 1, packet);
    return 0;
}
