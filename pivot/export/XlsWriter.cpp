// The Excel workbook of an export: BIFF8 records (workbook globals with fonts, cell formats and
// the shared string table, then one worksheet per 65,536 rows) in a compound file container.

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

}   // namespace

std::string BuildWorkbookStream(const ExportTable& t, const Progress& progress) {
    const std::size_t cols = std::min<std::size_t>(t.header.size(), 256);
    const std::size_t dataPerSheet = kXlsRowsPerSheet - 1;
    const std::size_t n = t.RowCount();
    const std::size_t sheets = n == 0 ? 1 : (n + dataPerSheet - 1) / dataPerSheet;
    RowReader read(t);

    // Shared strings: every distinct text once, in order of first use.
    std::vector<std::u16string> strings;
    std::unordered_map<std::string, std::uint32_t> index;
    auto sst = [&](const std::string& text) {
        auto [it, fresh] = index.try_emplace(text, static_cast<std::uint32_t>(strings.size()));
        if (fresh) {
            std::u16string u = Utf16(text);
            if (u.size() > kMaxCellChars) u.resize(kMaxCellChars);
            strings.push_back(std::move(u));
        }
        return it->second;
    };
    std::vector<std::uint32_t> headerIds;
    for (std::size_t c = 0; c < cols; ++c) headerIds.push_back(sst(t.header[c]));
    std::vector<std::uint32_t> cellIds;   // per text cell in row order
    for (std::size_t i = 0; i < n; ++i) {
        if (progress && i % 8192 == 0 && !progress(i / 2, n)) throw ExportCancelled();
        const ExportRow& r = read(i);
        const std::size_t k = r.group ? std::min<std::size_t>(1, r.cells.size()) : std::min(cols, r.cells.size());
        for (std::size_t c = 0; c < k; ++c)
            if (r.cells[c].kind == ExportCell::Kind::Text && !r.cells[c].text.empty())
                cellIds.push_back(sst(r.cells[c].text));
    }

    std::string o;
    o.reserve(64 + n * (cols * 12 + 8));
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
    for (std::size_t s = 0; s < sheets; ++s) {
        std::string b;
        Put32(b, 0);
        Put16(b, 0);
        b += SheetName(s);
        sheetOffsetAt.push_back(o.size() + 4);
        Record(o, 0x0085, b);
    }
    // Every sheet repeats the header's cells.
    AppendSst(o, strings, static_cast<std::uint32_t>(headerIds.size() * sheets + cellIds.size()));
    Record(o, 0x000A, std::string());

    std::size_t textCell = 0;
    for (std::size_t s = 0; s < sheets; ++s) {
        Set32(o, sheetOffsetAt[s], static_cast<std::uint32_t>(o.size()));
        const std::size_t begin = s * dataPerSheet;
        const std::size_t end = std::min(n, begin + dataPerSheet);
        Record(o, 0x0809, Bof(0x0010));
        {
            std::string b;   // DIMENSIONS
            Put32(b, 0);
            Put32(b, static_cast<std::uint32_t>(end - begin + 1));
            Put16(b, 0);
            Put16(b, static_cast<unsigned>(cols));
            Put16(b, 0);
            Record(o, 0x0200, b);
        }
        {
            std::string b;   // WINDOW2
            Put16(b, s == 0 ? 0x06B6 : 0x04B6);
            Put16(b, 0);
            Put16(b, 0);
            Put16(b, 64);
            Put16(b, 0);
            Put16(b, 0);
            Put32(b, 0);
            Record(o, 0x023E, b);
        }
        auto labelSst = [&](unsigned row, unsigned col, unsigned xf, std::uint32_t id) {
            Put16(o, 0x00FD);
            Put16(o, 10);
            Put16(o, row);
            Put16(o, col);
            Put16(o, xf);
            Put32(o, id);
        };
        for (std::size_t c = 0; c < cols; ++c) labelSst(0, static_cast<unsigned>(c), kXfBold, headerIds[c]);
        for (std::size_t i = begin; i < end; ++i) {
            if (progress && i % 8192 == 0 && !progress(n / 2 + i / 2, n)) throw ExportCancelled();
            const ExportRow& r = read(i);
            const unsigned row = static_cast<unsigned>(i - begin + 1);
            const std::size_t k = r.group ? std::min<std::size_t>(1, r.cells.size()) : std::min(cols, r.cells.size());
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
                    labelSst(row, static_cast<unsigned>(c), kXfCell, cellIds[textCell++]);
                }
            }
        }
        Record(o, 0x000A, std::string());
    }
    return o;
}

std::string WrapCompoundFile(std::string wb) {
    constexpr std::uint32_t kSector = 512;
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
    // Streams under 4,096 bytes would belong in the mini stream: the workbook is padded up to
    // that size instead (the padding follows the last EOF record and is never read).
    if (wb.size() < 4096) wb.resize(4096, '\0');
    const std::uint32_t wbSectors = static_cast<std::uint32_t>((wb.size() + kSector - 1) / kSector);
    const std::uint32_t dirSectors = 1;
    // FAT sectors hold 128 entries each and must cover themselves and the DIFAT sectors too.
    std::uint32_t fat = 1, difat = 0;
    for (;;) {
        difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
        const std::uint32_t total = wbSectors + dirSectors + fat + difat;
        const std::uint32_t need = (total + 127) / 128;
        if (need <= fat) break;
        fat = need;
    }
    const std::uint32_t dirStart = wbSectors;
    const std::uint32_t fatStart = dirStart + dirSectors;
    const std::uint32_t difStart = fatStart + fat;

    std::vector<std::uint32_t> table(static_cast<std::size_t>(fat) * 128, kFree);
    for (std::uint32_t i = 0; i < wbSectors; ++i) table[i] = i + 1 < wbSectors ? i + 1 : kEnd;
    table[dirStart] = kEnd;
    for (std::uint32_t i = 0; i < fat; ++i) table[fatStart + i] = kFatSect;
    for (std::uint32_t i = 0; i < difat; ++i) table[difStart + i] = kDifSect;

    std::string o;
    o.reserve(kSector * (1 + static_cast<std::size_t>(wbSectors + dirSectors + fat + difat)));
    // Header.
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

    // The workbook stream.
    o += wb;
    o.append(static_cast<std::size_t>(wbSectors) * kSector - wb.size(), '\0');
    const std::uint32_t wbSize = static_cast<std::uint32_t>(wb.size());
    std::string().swap(wb);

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
    entry("Workbook", 2, kFree, 0, wbSize);
    entry("", 0, kFree, 0, 0);
    entry("", 0, kFree, 0, 0);

    for (std::uint32_t v : table) Put32(o, v);
    // DIFAT sectors: the FAT sectors after the first 109, 127 to a sector, then the next one.
    for (std::uint32_t d = 0; d < difat; ++d) {
        for (std::uint32_t k = 0; k < 127; ++k) {
            const std::uint32_t idx = 109 + d * 127 + k;
            Put32(o, idx < fat ? fatStart + idx : kFree);
        }
        Put32(o, d + 1 < difat ? difStart + d + 1 : kEnd);
    }
    return o;
}

void WriteXls(const ExportTable& t, std::string& out, const Progress& progress) {
    if (out.empty())
        out = WrapCompoundFile(BuildWorkbookStream(t, progress));
    else
        out += WrapCompoundFile(BuildWorkbookStream(t, progress));
}

}   // namespace nb::xport
