// The direction of dependencies between the product folders, read from the sources themselves:
// data <- calc <- widgets <- (windows, reports, pivot) <- app. Every quoted #include is written
// from the repository root and may only point at a folder its own folder may see; the folders
// that build without a display include no Qt header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A product folder (the longest prefix of a file's path that is listed) and what it may include.
const std::map<std::string, std::set<std::string>>& Allowed() {
    static const std::map<std::string, std::set<std::string>> rules = {
        {"data/table", {"data/table"}},
        {"data", {"data", "data/table"}},
        {"calc", {"data", "data/table", "calc"}},
        {"exchange", {"data", "data/table", "exchange"}},
        {"widgets", {"data", "data/table", "calc", "widgets"}},
        {"windows", {"data", "data/table", "calc", "exchange", "widgets", "windows"}},
        {"reports/engine", {"data", "data/table", "reports/engine"}},
        {"reports", {"data", "data/table", "calc", "reports", "reports/engine"}},
        {"reports/qt", {"data", "data/table", "calc", "widgets", "reports", "reports/engine", "reports/qt"}},
        {"pivot/export", {"pivot/export"}},
        {"pivot/core", {"data", "data/table", "pivot/core", "pivot/export"}},
        {"pivot", {"data", "data/table", "calc", "widgets", "pivot", "pivot/core", "pivot/export"}},
        {"tools",
         {"data", "data/table", "calc", "exchange", "tools", "reports", "reports/engine", "reports/qt", "pivot/core",
          "pivot/export"}},
        {"app",
         {"data", "data/table", "calc", "exchange", "widgets", "windows", "reports", "reports/engine", "reports/qt",
          "pivot", "pivot/core", "pivot/export", "app"}},
    };
    return rules;
}

// Folders whose code builds without Qt: the data layer, the calculations, the equipment's
// exchange with spreadsheets, the report engine and the report layouts, the pivot's core and its
// export writers.
const std::set<std::string> kNoQt = {"data",           "data/table", "calc",       "exchange",
                                     "reports/engine", "reports",    "pivot/core", "pivot/export"};

// The listed folder a repository path belongs to, or "" when none.
std::string FolderOf(const std::string& path) {
    std::string best;
    for (const auto& [folder, _] : Allowed()) {
        if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
    }
    return best;
}

struct Include {
    std::string file;
    int line = 0;
    std::string target;
    bool quoted = true;
};

std::vector<Include> ReadIncludes(const fs::path& root) {
    static const std::regex inc(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    std::vector<Include> out;
    for (const auto& [folder, _] : Allowed()) {
        const fs::path dir = root / folder;
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const std::string rel = fs::relative(e.path(), root).generic_string();
            if (FolderOf(rel) != folder) continue;   // counted under its nested folder
            std::ifstream in(e.path());
            std::string text;
            for (int n = 1; std::getline(in, text); ++n) {
                std::smatch m;
                if (std::regex_search(text, m, inc)) out.push_back({rel, n, m[2].str(), m[1].str() == "\""});
            }
        }
    }
    return out;
}

// Every offence against the rules, one line each: "file:line: text".
std::vector<std::string> Offences(const fs::path& root) {
    std::vector<std::string> bad;
    for (const Include& i : ReadIncludes(root)) {
        const std::string from = FolderOf(i.file);
        const std::string where = i.file + ":" + std::to_string(i.line) + ": ";
        if (!i.quoted) {
            if (kNoQt.count(from) && i.target.rfind("Q", 0) == 0)
                bad.push_back(where + "<" + i.target + "> is Qt, and " + from + "/ builds without Qt");
            continue;
        }
        if (!fs::is_regular_file(root / i.target)) {
            bad.push_back(where + "\"" + i.target + "\" is not a path from the repository root");
            continue;
        }
        const std::string to = FolderOf(i.target);
        if (to.empty() || !Allowed().at(from).count(to))
            bad.push_back(where + "\"" + i.target + "\": " + from + "/ may not include " +
                          (to.empty() ? i.target : to + "/"));
    }
    return bad;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(Layers, EveryIncludeFollowsTheDirectionOfDependencies) {
    const auto bad = Offences(NB_SOURCE_DIR);
    EXPECT_TRUE(bad.empty()) << Join(bad);
}

// The check itself, on a small tree with one offence of each kind.
TEST(Layers, OffencesAreNamedWithFileAndLine) {
    const fs::path root = fs::temp_directory_path() / ("nb_layers_" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    };
    write("data/DMFrm.h", "#pragma once\n#include <vector>\n");
    write("data/table/Table.h", "#pragma once\n");
    write("widgets/Grid.h", "#pragma once\n#include \"data/DMFrm.h\"\n");
    write("app/MainFrm.h", "#pragma once\n#include \"widgets/Grid.h\"\n");
    write("widgets/Grid.cpp", "#include \"widgets/Grid.h\"\n\n#include \"app/MainFrm.h\"\n");
    write("data/table/Row.cpp", "#include \"data/DMFrm.h\"\n");
    write("calc/Share.cpp", "#include <QString>\n#include \"DMFrm.h\"\n");
    write("reports/engine/Text.cpp", "#include <QString>\n#include \"data/DMFrm.h\"\n");
    write("reports/qt/Painter.cpp", "#include <QPainter>\n#include \"reports/engine/Text.cpp\"\n");
    write("reports/Card.cpp", "#include <QPainter>\n#include \"reports/qt/Painter.cpp\"\n");
    const auto bad = Offences(root);
    fs::remove_all(root);
    const std::set<std::string> got(bad.begin(), bad.end());
    const std::set<std::string> want = {
        "widgets/Grid.cpp:3: \"app/MainFrm.h\": widgets/ may not include app/",
        "data/table/Row.cpp:1: \"data/DMFrm.h\": data/table/ may not include data/",
        "calc/Share.cpp:1: <QString> is Qt, and calc/ builds without Qt",
        "calc/Share.cpp:2: \"DMFrm.h\" is not a path from the repository root",
        "reports/engine/Text.cpp:1: <QString> is Qt, and reports/engine/ builds without Qt",
        "reports/Card.cpp:1: <QPainter> is Qt, and reports/ builds without Qt",
        "reports/Card.cpp:2: \"reports/qt/Painter.cpp\": reports/ may not include reports/qt/",
    };
    EXPECT_EQ(got, want) << Join(bad);
}

}   // namespace
