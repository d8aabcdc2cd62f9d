// The Excel workbook of an export: BIFF8 records (workbook globals with fonts, cell formats and
// the shared string table, then one worksheet per 65,536 rows) in a compound file container.
// The globals come first and need every string and the place of every sheet: a first pass over
// the rows collects the strings and counts the sheets' bytes, so that the second writes the
// file front to back as the rows come and nothing but the strings is held.

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "pivot/export/ExportTable.h"

namespace nb::xport {

namespace {

// ---- little-endian output ---------------------------------------------------------------

void Put8(std::string& o, unsigned v) { o.push_back(static_cast<char>(v & 0xFF)); }
void Put16(std::string& o, unsigned v) {
    Put8(o, v);
    Put8(o, v >> 8);
}
void Put32(std::string& o, std::uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}
void PutDouble(std::string& o, double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    Put32(o, static_cast<std::uint32_t>(b));
    Put32(o, static_cast<std::uint32_t>(b >> 32));
}
void Set32(std::string& o, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Record(std::string& o, unsigned type, const std::string& body) {
    Put16(o, type);
    Put16(o, static_cast<unsigned>(body.size()));
    o += body;
}

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        unsigned c = p[i];
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c >> 5) == 0x6 && i + 1 < s.size() && (p[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size() && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size() && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
                   (p[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// A cell holds at most 32,767 characters.
constexpr std::size_t kMaxCellChars = 32767;

// ---- records of the workbook globals ---------------------------------------------------------

std::string Bof(unsigned dt) {
    std::string b;
    Put16(b, 0x0600);   // BIFF8
    Put16(b, dt);
    Put16(b, 0x0DBB);
    Put16(b, 0x07CC);
    Put32(b, 0);
    Put32(b, 0x00000006);
    return b;
}

std::string Font(bool bold) {
    std::string b;
    Put16(b, 200);            // 10 points in twips
    Put16(b, bold ? 1 : 0);   // the old bold flag, beside the weight
    Put16(b, 0x7FFF);         // automatic colour
    Put16(b, bold ? 700 : 400);
    Put16(b, 0);
    Put8(b, 0);
    Put8(b, 0);
    Put8(b, 204);   // Cyrillic character set
    Put8(b, 0);
    const std::string name = "Arial";
    Put8(b, static_cast<unsigned>(name.size()));
    Put8(b, 0);   // 8-bit characters
    b += name;
    return b;
}

std::string Xf(unsigned font, bool style) {
    std::string b;
    Put16(b, font);
    Put16(b, 0);                         // format "General"
    Put16(b, style ? 0xFFF5 : 0x0001);   // locked; style XF with no parent, or cell XF under style 0
    Put8(b, 0x20);                       // bottom aligned
    Put8(b, 0);
    Put8(b, 0);
    Put8(b, style ? 0x00 : 0xF8);   // the cell XF sets its own attributes
    Put32(b, 0);
    Put32(b, 0);
    Put16(b, 0x20C0);   // pattern colours: automatic
    return b;
}

std::string SheetName(std::size_t index) {
    const std::u16string n = Utf16("Лист" + std::to_string(index + 1));
    std::string b;
    Put8(b, static_cast<unsigned>(n.size()));
    Put8(b, 1);
    for (char16_t ch : n) Put16(b, ch);
    return b;
}

// The shared string table: SST and CONTINUE records, every string in 16-bit characters, then
// the EXTSST record that indexes them. `total` is the number of cells that refer to a string.
// A record holds at most 8,224 bytes; a string that does not fit goes on in the next
// CONTINUE record, which then starts with the string's option byte again.
// EXTSST cuts the strings into buckets of `perBucket` (at least 8, and at most 128 buckets) and
// gives, for the first string of each, its position in the stream and its offset in the SST or
// CONTINUE record that holds its start (the record's own header counted).
void AppendSst(std::string& o, const std::vector<std::u16string>& strings, std::uint32_t total) {
    constexpr std::size_t kMax = 8224;
    constexpr std::size_t kMaxBuckets = 128;
    const std::size_t perBucket = std::max<std::size_t>(8, (strings.size() + kMaxBuckets - 1) / kMaxBuckets);
    std::string ext;
    Put16(ext, static_cast<unsigned>(perBucket));
    std::string rec;
    Put32(rec, total);
    Put32(rec, static_cast<std::uint32_t>(strings.size()));
    unsigned type = 0x00FC;
    auto flush = [&] {
        Record(o, type, rec);
        rec.clear();
        type = 0x003C;
    };
    for (std::size_t k = 0; k < strings.size(); ++k) {
        const std::u16string& s = strings[k];
        // The header (count and options) and at least one character stay together.
        if (rec.size() + 3 + (s.empty() ? 0 : 2) > kMax) flush();
        if (k % perBucket == 0) {
            // The record being filled is written next, at the end of the stream.
            Put32(ext, static_cast<std::uint32_t>(o.size() + 4 + rec.size()));
            Put16(ext, static_cast<unsigned>(4 + rec.size()));
            Put16(ext, 0);
        }
        Put16(rec, static_cast<unsigned>(s.size()));
        Put8(rec, 1);
        std::size_t i = 0;
        while (i < s.size()) {
            if (rec.size() + 2 > kMax) {
                flush();
                Put8(rec, 1);
            }
            Put16(rec, s[i]);
            ++i;
        }
    }
    flush();
    Record(o, 0x00FF, ext);
}

constexpr unsigned kXfCell = 15;
constexpr unsigned kXfBold = 16;

// A worksheet's records ahead of its cells.
std::string SheetPrologue(std::size_t sheet, std::size_t rows, std::size_t cols) {
    std::string o;
    Record(o, 0x0809, Bof(0x0010));
    {
        std::string b;   // DIMENSIONS
        Put32(b, 0);
        Put32(b, static_cast<std::uint32_t>(rows + 1));
        Put16(b, 0);
        Put16(b, static_cast<unsigned>(cols));
        Put16(b, 0);
        Record(o, 0x0200, b);
    }
    {
        std::string b;   // WINDOW2
        Put16(b, sheet == 0 ? 0x06B6 : 0x04B6);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 64);
        Put16(b, 0);
        Put16(b, 0);
        Put32(b, 0);
        Record(o, 0x023E, b);
    }
    return o;
}

constexpr std::size_t kLabelBytes = 14, kNumberBytes = 18, kEofBytes = 4;

void LabelSst(std::string& o, unsigned row, unsigned col, unsigned xf, std::uint32_t id) {
    Put16(o, 0x00FD);
    Put16(o, 10);
    Put16(o, row);
    Put16(o, col);
    Put16(o, xf);
    Put32(o, id);
}

// What the first pass learns: the strings' numbers, the records ahead of the sheets (the
// globals and the shared strings, ending with their EOF) and where each sheet starts.
struct XlsPlan {
    std::size_t cols = 0, n = 0, sheets = 0;
    std::unordered_map<std::string, std::uint32_t> index;
    std::vector<std::uint32_t> headerIds;
    std::string globals;
    std::uint64_t size = 0;   // of the whole workbook stream
};

XlsPlan Plan(const ExportTable& t, const Progress& progress) {
    XlsPlan p;
    p.cols = std::min<std::size_t>(t.header.size(), 256);
    const std::size_t dataPerSheet = kXlsRowsPerSheet - 1;
    p.n = t.RowCount();
    p.sheets = p.n == 0 ? 1 : (p.n + dataPerSheet - 1) / dataPerSheet;
    RowReader read(t);

    // Shared strings: every distinct text once, in order of first use.
    std::vector<std::u16string> strings;
    auto sst = [&](const std::string& text) {
        auto [it, fresh] = p.index.try_emplace(text, static_cast<std::uint32_t>(strings.size()));
        if (fresh) {
            std::u16string u = Utf16(text);
            if (u.size() > kMaxCellChars) u.resize(kMaxCellChars);
            strings.push_back(std::move(u));
        }
        return it->second;
    };
    for (std::size_t c = 0; c < p.cols; ++c) p.headerIds.push_back(sst(t.header[c]));
    std::uint64_t textCells = 0;
    std::vector<std::uint64_t> cellBytes(p.sheets, 0);
    for (std::size_t i = 0; i < p.n; ++i) {
        if (progress && i % 8192 == 0 && !progress(i / 2, p.n)) throw ExportCancelled();
        const ExportRow& r = read(i);
        const std::size_t k = CellsWritten(r, p.cols);
        for (std::size_t c = 0; c < k; ++c) {
            const ExportCell& cell = r.cells[c];
            if (cell.kind == ExportCell::Kind::Number) {
                cellBytes[i / dataPerSheet] += kNumberBytes;
            } else if (cell.kind == ExportCell::Kind::Text && !cell.text.empty()) {
                sst(cell.text);
                ++textCells;
                cellBytes[i / dataPerSheet] += kLabelBytes;
            }
        }
    }

    std::string& o = p.globals;
    Record(o, 0x0809, Bof(0x0005));
    {
        std::string b;
        Put16(b, 1200);
        Record(o, 0x0042, b);
    }   // CODEPAGE: UTF-16
    {
        std::string b;   // WINDOW1
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 0x4000);
        Put16(b, 0x2000);
        Put16(b, 0x0038);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 1);
        Put16(b, 0x0258);
        Record(o, 0x003D, b);
    }
    // Fonts 0 to 3 (the index 4 is never used by the format), the bold one second.
    Record(o, 0x0031, Font(false));
    Record(o, 0x0031, Font(true));
    Record(o, 0x0031, Font(false));
    Record(o, 0x0031, Font(false));
    for (int i = 0; i < 15; ++i) Record(o, 0x00E0, Xf(0, true));
    Record(o, 0x00E0, Xf(0, false));   // 15: plain cells
    Record(o, 0x00E0, Xf(1, false));   // 16: the bold header
    {
        std::string b;
        Put16(b, 0x8000);
        Put8(b, 0);
        Put8(b, 0xFF);
        Record(o, 0x0293, b);
    }   // STYLE "Normal"
    std::vector<std::size_t> sheetOffsetAt;
    for (std::size_t s = 0; s < p.sheets; ++s) {
        std::string b;
        Put32(b, 0);
        Put16(b, 0);
        b += SheetName(s);
        sheetOffsetAt.push_back(o.size() + 4);
        Record(o, 0x0085, b);
    }
    // Every sheet repeats the header's cells.
    AppendSst(o, strings, static_cast<std::uint32_t>(p.headerIds.size() * p.sheets + textCells));
    std::vector<std::u16string>().swap(strings);
    Record(o, 0x000A, std::string());

    std::uint64_t at = o.size();
    for (std::size_t s = 0; s < p.sheets; ++s) {
        Set32(o, sheetOffsetAt[s], static_cast<std::uint32_t>(at));
        const std::size_t begin = s * dataPerSheet;
        const std::size_t end = std::min(p.n, begin + dataPerSheet);
        at += SheetPrologue(s, end - begin, p.cols).size() + p.cols * kLabelBytes + cellBytes[s] + kEofBytes;
    }
    p.size = at;
    return p;
}

// The sheets' records, as the rows come.
void WriteSheets(const ExportTable& t, const XlsPlan& p, ByteSink& out, const Progress& progress) {
    const std::size_t dataPerSheet = kXlsRowsPerSheet - 1;
    RowReader read(t);
    std::string& o = out.buf;
    for (std::size_t s = 0; s < p.sheets; ++s) {
        const std::size_t begin = s * dataPerSheet;
        const std::size_t end = std::min(p.n, begin + dataPerSheet);
        o += SheetPrologue(s, end - begin, p.cols);
        for (std::size_t c = 0; c < p.cols; ++c) LabelSst(o, 0, static_cast<unsigned>(c), kXfBold, p.headerIds[c]);
        for (std::size_t i = begin; i < end; ++i) {
            if (progress && i % 8192 == 0 && !progress(p.n / 2 + i / 2, p.n)) throw ExportCancelled();
            const ExportRow& r = read(i);
            const unsigned row = static_cast<unsigned>(i - begin + 1);
            const std::size_t k = CellsWritten(r, p.cols);
            for (std::size_t c = 0; c < k; ++c) {
                const ExportCell& cell = r.cells[c];
                if (cell.kind == ExportCell::Kind::Number) {
                    Put16(o, 0x0203);
                    Put16(o, 14);
                    Put16(o, row);
                    Put16(o, static_cast<unsigned>(c));
                    Put16(o, kXfCell);
                    PutDouble(o, cell.number);
                } else if (cell.kind == ExportCell::Kind::Text && !cell.text.empty()) {
                    LabelSst(o, row, static_cast<unsigned>(c), kXfCell, p.index.at(cell.text));
                }
            }
            out.Spill();
        }
        Record(o, 0x000A, std::string());
    }
}

// ---- the compound file ------------------------------------------------------------------------

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

// Where everything stands in a compound file holding one workbook stream of `streamSize` bytes.
struct Container {
    std::uint64_t wbSize = 0;   // the stream as stored: streams under 4,096 bytes would belong in
                                // the mini stream, so a short workbook is padded up to that size
                                // (the padding follows the last EOF record and is never read)
    std::uint32_t wbSectors = 0, dirSectors = 1, fat = 1, difat = 0;
    std::uint32_t dirStart = 0, fatStart = 0, difStart = 0;

    explicit Container(std::uint64_t streamSize) {
        wbSize = std::max<std::uint64_t>(streamSize, 4096);
        wbSectors = static_cast<std::uint32_t>((wbSize + kSector - 1) / kSector);
        // FAT sectors hold 128 entries each and must cover themselves and the DIFAT sectors too.
        for (;;) {
            difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
            const std::uint32_t total = wbSectors + dirSectors + fat + difat;
            const std::uint32_t need = (total + 127) / 128;
            if (need <= fat) break;
            fat = need;
        }
        dirStart = wbSectors;
        fatStart = dirStart + dirSectors;
        difStart = fatStart + fat;
    }

    void Header(ByteSink& out) const {
        std::string& o = out.buf;
        const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        o.append(reinterpret_cast<const char*>(sig), 8);
        o.append(16, '\0');
        Put16(o, 0x003E);
        Put16(o, 0x0003);
        Put16(o, 0xFFFE);
        Put16(o, 9);
        Put16(o, 6);
        o.append(6, '\0');
        Put32(o, 0);   // directory sectors (version 3: always 0)
        Put32(o, fat);
        Put32(o, dirStart);
        Put32(o, 0);
        Put32(o, 4096);
        Put32(o, kEnd);   // no mini FAT
        Put32(o, 0);
        Put32(o, difat ? difStart : kEnd);
        Put32(o, difat);
        for (std::uint32_t i = 0; i < 109; ++i) Put32(o, i < fat ? fatStart + i : kFree);
        out.Spill();
    }

    // After the stream's `streamSize` bytes: its padding, the directory, the FAT and the DIFAT.
    void Trailer(ByteSink& out, std::uint64_t streamSize) const {
        std::string& o = out.buf;
        for (std::uint64_t pad = std::uint64_t{wbSectors} * kSector - streamSize; pad > 0;) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(pad, kSector));
            o.append(k, '\0');
            pad -= k;
            out.Spill();
        }
        // The directory: the root and the workbook stream.
        auto entry = [&](const std::string& name, unsigned type, std::uint32_t child, std::uint32_t start,
                         std::uint32_t size) {
            std::string e;
            for (char ch : name) Put16(e, static_cast<unsigned char>(ch));
            e.resize(64, '\0');
            Put16(e, name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
            Put8(e, type);
            Put8(e, name.empty() ? 0 : 1);   // black
            Put32(e, kFree);
            Put32(e, kFree);
            Put32(e, child);
            e.append(16, '\0');   // CLSID
            Put32(e, 0);          // state
            e.append(16, '\0');   // times
            Put32(e, start);
            Put32(e, size);
            Put32(e, 0);
            o += e;
        };
        entry("Root Entry", 5, 1, kEnd, 0);
        entry("Workbook", 2, kFree, 0, static_cast<std::uint32_t>(wbSize));
        entry("", 0, kFree, 0, 0);
        entry("", 0, kFree, 0, 0);

        // The FAT: the stream's chain, the directory's end, the FAT's and DIFAT's own sectors.
        const std::uint64_t entries = std::uint64_t{fat} * 128;
        for (std::uint64_t i = 0; i < entries; ++i) {
            std::uint32_t v = kFree;
            if (i < wbSectors)
                v = i + 1 < wbSectors ? static_cast<std::uint32_t>(i + 1) : kEnd;
            else if (i == dirStart)
                v = kEnd;
            else if (i >= fatStart && i < fatStart + fat)
                v = kFatSect;
            else if (i >= difStart && i < difStart + difat)
                v = kDifSect;
            Put32(o, v);
            if (i % 1024 == 0) out.Spill();
        }
        // DIFAT sectors: the FAT sectors after the first 109, 127 to a sector, then the next one.
        for (std::uint32_t d = 0; d < difat; ++d) {
            for (std::uint32_t k = 0; k < 127; ++k) {
                const std::uint32_t idx = 109 + d * 127 + k;
                Put32(o, idx < fat ? fatStart + idx : kFree);
            }
            Put32(o, d + 1 < difat ? difStart + d + 1 : kEnd);
        }
        out.Spill();
    }
};

void WriteStream(const ExportTable& t, const XlsPlan& p, ByteSink& out, const Progress& progress) {
    out.Put(p.globals);
    WriteSheets(t, p, out, progress);
}

}   // namespace

std::string BuildWorkbookStream(const ExportTable& t) {
    std::string wb;
    {
        StringSink out(wb);
        WriteStream(t, Plan(t, {}), out, {});
    }
    return wb;
}

std::string WrapCompoundFile(const std::string& wb) {
    std::string file;
    {
        StringSink out(file);
        const Container c(wb.size());
        c.Header(out);
        out.Put(wb);
        c.Trailer(out, wb.size());
    }
    return file;
}

void WriteXls(const ExportTable& t, ByteSink& out, const Progress& progress) {
    const XlsPlan p = Plan(t, progress);
    const Container c(p.size);
    c.Header(out);
    WriteStream(t, p, out, progress);
    c.Trailer(out, p.size);
    out.Drain();
}

}   // namespace nb::xport
