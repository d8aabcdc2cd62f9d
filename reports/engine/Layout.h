#pragma once
// The banded report engine: a layout of bands holding elements at fixed places, and the run
// that prints it band by band into a Document of pages. Standard library and the table
// component only.
//
// Bands print in layout order. A title band prints once, at the top of page 1. A sub-detail
// bound to a table prints one band per row of the table's current range (moving the table's
// current row); with an empty range it prints one band with empty data texts. A sub-detail
// bound to no table prints once. A header band prints once, just before the first band of its
// sub-detail. A band that does not fit on the page moves whole to the next page. Handlers may
// change captions and memo lines, and skip an occurrence of a band by clearing its print flag.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/engine/DisplayList.h"

namespace nb {
class Table;
}

namespace nb::report {

enum class Align : std::uint8_t { Left, Centre };

enum class ElementKind : std::uint8_t {
    Label,     // static caption
    DBText,    // display text of a field of the band's table
    Memo,      // lines of text
    Rotated,   // lines of text reading from bottom to top
    Line,      // a rule
};

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Element {
public:
    ElementKind kind = ElementKind::Label;
    std::string name;
    Box box;            // mm from the band's left and top edges
    double size = 10;   // points
    bool bold = false;
    Align align = Align::Left;
    bool wordWrap = false;
    bool white = false;               // white background
    std::string caption;              // Label
    std::vector<std::string> lines;   // Memo, Rotated
    std::string field;                // DBText
    int pen = 1;                      // Line
    // A figure is drawn smaller to fit its box, or as '#', never cut (a data text of a
    // numeric field is one by itself).
    bool figure = false;

    // Text fluent setters, for building layouts.
    Element& Size(double pt) {
        size = pt;
        return *this;
    }
    Element& Bold() {
        bold = true;
        return *this;
    }
    Element& Centre() {
        align = Align::Centre;
        return *this;
    }
    Element& Wrap() {
        wordWrap = true;
        return *this;
    }
    Element& White() {
        white = true;
        return *this;
    }
    Element& Figure() {
        figure = true;
        return *this;
    }

private:
    friend class ReportRun;
    int fieldIndex_ = -2;         // worked out on first use
    std::uint64_t nameDoc_ = 0;   // the document nameId_ belongs to
    std::uint16_t nameId_ = 0;
};

enum class BandKind : std::uint8_t { Title, SubDetail, Header };

class Band {
public:
    Band(std::string name, BandKind kind, double height, std::uint8_t frame, Table* table = nullptr)
        : name(std::move(name)), kind(kind), height(height), frame(frame), table(table) {}

    std::string name;
    BandKind kind;
    double height;
    std::uint8_t frame;
    Table* table;             // SubDetail: the table it runs over (none: printed once)
    Band* header = nullptr;   // SubDetail: its header band
    std::vector<Element> elements;

    // Before each occurrence: may change captions and lines, and clear `print` to skip it.
    std::function<void(Band&, bool& print)> BeforePrint;
    // After each occurrence, whether it printed or not.
    std::function<void(Band&, bool printed)> AfterPrint;

    // Elements, added in drawing order.
    Element& Label(const std::string& name, Box box, const std::string& caption);
    Element& Text(const std::string& name, Box box, const std::string& field);
    Element& Memo(const std::string& name, Box box);
    Element& Rotated(const std::string& name, Box box, std::vector<std::string> lines);
    // A vertical rule at x from y1 to y2, a horizontal one at y from x1 to x2.
    Element& VLine(const std::string& name, double x, double y1, double y2, int pen = 1);
    Element& HLine(const std::string& name, double y, double x1, double x2, int pen = 1);

    // The element of that name; std::logic_error when there is none.
    Element& operator[](const std::string& elementName);

private:
    friend class ReportRun;
    std::uint64_t nameDoc_ = 0;
    std::uint16_t nameId_ = 0;
    Element& Add(ElementKind kind, const std::string& name, Box box);
};

class ReportLayout {
public:
    PageSetup page;
    std::function<void()> BeforePrint;   // once per run, before the first band

    Band& AddTitle(const std::string& name, double height, std::uint8_t frame);
    // A sub-detail over `table` (none: printed once at its place).
    Band& AddSubDetail(const std::string& name, double height, std::uint8_t frame, Table* table = nullptr);
    // The header of `detail`, printed once before its first band.
    Band& AddHeader(const std::string& name, Band& detail, double height, std::uint8_t frame);

    Band& operator[](const std::string& bandName);
    const std::vector<std::unique_ptr<Band>>& Bands() const { return bands_; }

private:
    std::vector<std::unique_ptr<Band>> bands_;
};

// One run of a layout into a document, in steps, so that a preview can show its first page
// while the rest is built. The run moves the current rows of the tables it prints.
class ReportRun {
public:
    ReportRun(ReportLayout& layout, Document& doc);

    // Prints the next band occurrence (or finishes the run); false once the run is over.
    bool Step();
    bool Done() const { return done_; }
    // Steps until the document has `pages` complete pages, or the run is over.
    void RunToPages(std::size_t pages);
    void RunAll();
    // Pages that will not change any more.
    std::size_t CompletePages() const;

private:
    void Occurrence(Band& b);
    void Place(Band& b);
    void NewPage();
    std::string TextOf(Element& e, Band& b);
    bool IsFigure(Element& e, Band& b);

    ReportLayout& layout_;
    Document& doc_;
    std::vector<Band*> order_;   // the bands that run in turn (headers print with their detail)
    std::size_t next_ = 0;       // index into order_
    bool started_ = false, done_ = false;
    bool inRows_ = false;   // iterating the rows of order_[next_]
    double y_ = 0;          // used height of the current page, mm
    std::uint16_t pageIndex_ = 0;
};

// Runs a whole layout into `doc` (appending pages).
void RunReport(ReportLayout& layout, Document& doc);

}   // namespace nb::report
