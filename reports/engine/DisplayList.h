#pragma once
// Laid-out pages of a report: per page the bands placed on it and their elements, in
// millimetres. The painter draws these; tests read them. Standard library only.
//
// Items are kept small (a page's texts sit one after another in one buffer of the page), so
// that a preview of a thousand pages holds tens of bytes per element rather than a picture per page.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nb::report {

// A4 landscape with the margins every report uses.
struct PageSetup {
    double width = 297, height = 210;
    double left = 20, right = 10, top = 10, bottom = 10;
    double bandWidth = 267.2;   // the bands' width (a little over the printable width)
    double PrintableWidth() const { return width - left - right; }
    double PrintableHeight() const { return height - top - bottom; }
};

enum class ItemKind : std::uint8_t { Text, Rotated, Line };

// Flags of a text item.
enum : std::uint8_t {
    kBold = 1,
    kCentre = 2,
    kWordWrap = 4,
    kWhite = 8,     // white background (else transparent)
    kMemo = 16,     // lines of text (a memo), no wrapping
    kFigure = 32,   // a figure: one line, already sized (or filled with '#') to fit its box
};

// Frame sides of a band.
enum : std::uint8_t { kFrameTop = 1, kFrameBottom = 2, kFrameLeft = 4, kFrameRight = 8 };

// One element of a placed band. Coordinates are millimetres from the band's left and top edges;
// a text's box is (x1, y1)-(x2, y2); a line runs from (x1, y1) to (x2, y2).
struct Item {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::uint32_t text = 0;         // the text in the page's buffer: offset and length in bytes;
    std::uint32_t textLength = 0;   // several lines are joined by '\n'
    std::uint16_t name = 0;         // element name
    std::uint16_t size10 = 0;       // font size in tenths of a point
    ItemKind kind = ItemKind::Text;
    std::uint8_t flags = 0;
    std::uint8_t pen = 1;   // line width in pen units (1 thin)
    double Size() const { return size10 / 10.0; }
};

struct PlacedBand {
    float left = 0, top = 0;   // page position of the band's top-left corner, mm
    float width = 0, height = 0;
    std::uint16_t name = 0;
    std::uint8_t frame = 0;
    std::uint32_t first = 0, count = 0;   // its items in the page's item list
};

struct Page {
    std::vector<PlacedBand> bands;
    std::vector<Item> items;
    std::string texts;   // the items' texts

    std::string_view Text(const Item& it) const { return std::string_view(texts).substr(it.text, it.textLength); }
    void SetText(Item& it, std::string_view text) {
        it.text = static_cast<std::uint32_t>(texts.size());
        it.textLength = static_cast<std::uint32_t>(text.size());
        texts.append(text);
    }
};

// Pen width in millimetres of one pen unit.
constexpr double kPenUnitMm = 0.2;

class Document {
public:
    PageSetup setup;
    std::vector<Page> pages;

    std::uint16_t InternName(std::string_view name);
    const std::string& Name(std::uint16_t id) const { return names_[id]; }
    // Changes whenever the names are dropped (a new document or Clear), so that element names
    // worked out for one document are not taken for another.
    std::uint64_t Serial() const { return serial_; }
    std::size_t PageCount() const { return pages.size(); }
    void Clear();
    // Bytes held by the pages (capacities included).
    std::size_t MemoryBytes() const;

    Document();

private:
    std::uint64_t serial_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint16_t> nameIds_;
};

// A readable listing of the pages: one line per band and per element, coordinates in mm with
// two decimals. Golden files of the tests are such listings, so a change of layout shows as a diff.
std::string DumpDocument(const Document& doc);
std::string DumpPage(const Document& doc, int page);

}   // namespace nb::report
