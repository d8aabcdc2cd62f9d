// normbook-store export: the pivot window's rows, as the window shows them when it opens, in
// one of its export formats.

#include <algorithm>
#include <memory>
#include <ostream>

#include "data/OutputFile.h"
#include "pivot/core/PivotData.h"
#include "tools/StoreTool.h"

namespace nb::storetool {

std::vector<int> OpeningWidths(const pivot::PivotData& data, const std::vector<int>& columns) {
    constexpr int kCharWidth = 7;   // pixels of an average character of the window's usual font
    std::vector<int> widths;
    for (int c : columns) {
        int captionChars = 0;
        for (char ch : data.Label(c)) captionChars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        const int chars = data.IsNumeric(c) ? 10 : 25;
        // The caption with the filter button and the margins beside it.
        widths.push_back(std::max(chars * kCharWidth + 8, captionChars * kCharWidth + 32));
    }
    return widths;
}

int ExportStore(const std::string& format, const std::string& file, const std::string& target, std::ostream& out,
                std::ostream& err, const ToolEnv& env) {
    xport::Format f;
    if (format == "html")
        f = xport::Format::Html;
    else if (format == "xls")
        f = xport::Format::Xls;
    else if (format == "xml")
        f = xport::Format::Xml;
    else if (format == "xlsx")
        f = xport::Format::Xlsx;
    else {
        err << "Неизвестный формат «" << format << "»: нужен html, xls, xml или xlsx\nСправка: normbook-store --help\n";
        return kExitUsage;
    }
    FileOps ownFiles;
    FileOps& files = env.files ? *env.files : ownFiles;
    if (!files.FileExists(file)) {
        err << "Хранилище «" << file << "» не прочитано: файла нет\n";
        return kExitFailed;
    }
    // The export replaces its target: the store it reads would be lost.
    if (files.SameFile(file, target)) {
        err << "Файл выгрузки — само хранилище «" << file << "»; оно не изменено. Укажите другой файл\n";
        return kExitFailed;
    }
    // A device, a pipe or a folder at the target is left as it is; a link is written through.
    // The target's folder is tried before the store is read: its temporary file is made now.
    std::unique_ptr<xport::ExportFile> output;
    try {
        output = std::make_unique<xport::ExportFile>(OutputTarget(target, &files));
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return kExitFailed;
    }
    std::string image;
    try {
        image = files.ReadFile(file);
    } catch (const std::exception& e) {
        err << "Хранилище «" << file << "» не прочитано: " << e.what() << '\n';
        return kExitFailed;
    }
    StreamDialogs dialogs(err);
    try {
        TDM dm(DetachedEnvironment(dialogs, env));
        if (dm.LoadStoreImage(image) != 0 || !dm.cliNormbookView.Active()) {
            err << "Хранилище «" << file << "» не прочитано: оно повреждено или это не хранилище Normbook\n";
            return kExitFailed;
        }
        image.clear();
        image.shrink_to_fit();
        // The figures are written as the program shows them, with the decimal comma.
        const char sep = DecimalSeparator();
        SetDecimalSeparator(',');
        struct Restore {
            char sep;
            ~Restore() { SetDecimalSeparator(sep); }
        } restore{sep};
        pivot::PivotData data;
        data.Attach(&dm.cliNormbookView);
        std::vector<int> shown;
        for (int c = 0; c < pivot::kColumnCount; ++c)
            if (pivot::kColumns[c].shown) shown.push_back(c);
        xport::ExportTable t = data.BuildExport(shown);
        t.widths = OpeningWidths(data, shown);
        output->Write(t, f);
        out << "Записано " << target << ": " << t.RowCount() << " строк\n";
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

}   // namespace nb::storetool
