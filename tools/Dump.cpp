// dump: a store as JSON, read with the data module's own loader.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "data/StoreFile.h"
#include "data/table/Codec.h"
#include "data/table/PacketSource.h"
#include "tools/StoreTool.h"

namespace nb::storetool {

// Turns a store image into one JSON document, with messages kept on a separate error stream.
// DumpStore reads the whole file, loads it through TDM, then walks the raw packets again with
// StoreReader to explain a failed load or report bytes after the last record. It then writes the
// tables in order, taking each value through AppendValue and each string through JsonString. A
// failed load does not stop the dump: inactive tables come out as null and the exit code reports
// the failure.
std::string JsonString(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    std::string o;
    o.reserve(s.size() + 2);
    o.push_back('"');
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the c < 0x20 test and
        // index kHex out of range. As unsigned they reach the else branch and are copied
        // unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\b': o += "\\b"; break;
        case '\f': o += "\\f"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                o += "\\u00";
                o.push_back(kHex[c >> 4]);
                o.push_back(kHex[c & 0xF]);
            } else {
                o.push_back(ch);
            }
        }
    }
    o.push_back('"');
    return o;
}

namespace {

// The value a row stores in a field, as JSON.
void AppendValue(std::string& o, Table& row, int i) {
    const Field f = row.Fields(i);
    if (f.IsNull()) {
        o += "null";
        return;
    }
    const FieldDef& d = row.Def(i);
    switch (d.type) {
    case FieldType::Integer:
    case FieldType::Smallint: o += std::to_string(f.AsInt64()); break;
    case FieldType::Text: o += JsonString(f.AsString()); break;
    case FieldType::Decimal:
        // Quoted so that a JSON reader using binary floating point cannot round the digits.
        o.push_back('"');
        o += FormatDecimalFixed(f.AsScaled(), d.Places());
        o.push_back('"');
        break;
    case FieldType::DateTime: o += JsonString(FormatDateTimeIso(f.AsDateTime())); break;
    }
}

// Where the fourteenth record ends, or 0 when the lengths do not lead that far.
std::size_t EndOfRecords(std::string_view image, std::size_t tables) {
    StoreReader reader(image);
    std::string_view packet;
    for (std::size_t k = 0; k < tables; ++k)
        if (reader.Next(packet) == StoreReader::Step::Lost) return 0;
    return reader.End();
}

// Tables whose packet carries a check value that does not hold, named in table order.
std::vector<std::string> FailedChecks(std::string_view image, const std::vector<Table*>& tables) {
    std::vector<std::string> out;
    StoreReader reader(image);
    for (Table* t : tables) {
        std::string_view packet;
        // Packets are matched to tables by position, so Next runs once for each table, even when
        // the step yields no record to check.
        const StoreReader::Step step = reader.Next(packet);
        // Once the position is lost, later packets cannot be matched to their tables; names found
        // so far are still returned.
        if (step == StoreReader::Step::Lost) break;
        if (step == StoreReader::Step::Record && CheckPacket(packet) == PacketCheck::Failed) out.push_back(t->Name());
    }
    return out;
}

}   // namespace

int DumpStore(const std::string& file, std::ostream& out, std::ostream& err, const ToolEnv& env) {
    FileOps ownFiles;
    FileOps& files = env.files ? *env.files : ownFiles;
    std::string image;
    try {
        image = files.ReadFile(file);
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return kExitFailed;
    }

    // Declared before dm so that it is destroyed after it.
    StreamDialogs dialogs(err);
    TDM dm(DetachedEnvironment(dialogs, env));
    const int failed = dm.LoadStoreImage(image);
    if (failed != 0)
        for (const std::string& name : FailedChecks(image, dm.Tables()))
            err << "Таблица " << name << ": контрольная сумма пакета не сходится, пакет поврежден\n";
    if (failed == 0) {
        const std::size_t end = EndOfRecords(image, dm.Tables().size());
        // A 1000-byte image whose records end at 990 reports 10 extra bytes. This is only a
        // warning and leaves the exit code alone.
        if (end != 0 && end < image.size())
            err << "После последней записи хранилища лишние байты: " << (image.size() - end) << '\n';
    }
    // Both packet walks need the image, so its memory is released only after them, before the
    // output is built.
    image.clear();
    image.shrink_to_fit();

    // Rows are read through a clone cursor: every stored row in stored order, with the values the
    // store holds (no master restriction, no recalculation).
    std::string o;
    o.reserve(1 << 20);
    auto flush = [&]() {
        out.write(o.data(), static_cast<std::streamsize>(o.size()));
        o.clear();
    };
    o += "{\"tables\":[";
    bool firstTable = true;
    for (Table* t : dm.Tables()) {
        o += firstTable ? "\n" : ",\n";
        firstTable = false;
        o += "{\"name\":" + JsonString(t->Name()) + ",\"rows\":";
        if (!t->Active()) {
            err << "Таблица " << t->Name() << " не прочитана\n";
            // null marks a table that was not read, while a table read with no rows gives [].
            o += "null}";
            continue;
        }
        std::vector<std::string> keys;
        keys.reserve(t->FieldCount());
        // Names are escaped once per table and reused for each row, by field index.
        for (int i = 0; i < t->FieldCount(); ++i) keys.push_back(JsonString(t->Def(i).name) + ":");
        o += "[";
        std::unique_ptr<Table> c = t->CloneCursor();
        bool firstRow = true;
        for (c->First(); !c->Eof(); c->Next()) {
            o += firstRow ? "\n{" : ",\n{";
            firstRow = false;
            for (int i = 0; i < c->FieldCount(); ++i) {
                if (i) o.push_back(',');
                o += keys[static_cast<size_t>(i)];
                AppendValue(o, *c, i);
            }
            o.push_back('}');
            // Tested after a whole row, so the buffer can pass 1 MiB by up to one row before it is
            // written out.
            if (o.size() > (1u << 20)) flush();
        }
        o += firstRow ? "]}" : "\n]}";
    }
    o += "\n]}\n";
    flush();
    out.flush();
    // Stream error state persists, so this one test also catches a failure in an earlier flush.
    if (!out) {
        err << "Не удалось вывести JSON\n";
        return kExitFailed;
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}   // namespace nb::storetool
