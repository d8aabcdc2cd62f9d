/*
 * Turns a layout of bands into items placed on pages. Band and ReportLayout only record geometry,
 * texts and field names; ReportRun then walks the non-header bands in order, moving the table row,
 * calling the handlers and letting Place copy the elements to the current page. Name ids and field
 * indexes are cached in the layout itself, so later runs reuse them. The table's current row is
 * shared with the handlers: one that moves it changes which row comes next.
 */
#include "reports/engine/Layout.h"

#include <cmath>
#include <stdexcept>

#include "data/table/Table.h"
#include "reports/engine/Text.h"

namespace nb::report {

// The returned reference points into a vector and lasts only until the next Add on this band, so
// finish one element before adding another.
Element& Band::Add(ElementKind kind, const std::string& n, Box box) {
    Element& e = elements.emplace_back();
    e.kind = kind;
    e.name = n;
    e.box = box;
    return e;
}

Element& Band::Label(const std::string& n, Box box, const std::string& caption) {
    Element& e = Add(ElementKind::Label, n, box);
    e.caption = caption;
    return e;
}

Element& Band::Text(const std::string& n, Box box, const std::string& field) {
    Element& e = Add(ElementKind::DBText, n, box);
    e.field = field;
    return e;
}

Element& Band::Memo(const std::string& n, Box box) { return Add(ElementKind::Memo, n, box); }

Element& Band::Rotated(const std::string& n, Box box, std::vector<std::string> lines) {
    Element& e = Add(ElementKind::Rotated, n, box);
    e.lines = std::move(lines);
    return e;
}

Element& Band::VLine(const std::string& n, double x, double y1, double y2, int pen) {
    Element& e = Add(ElementKind::Line, n, {x, y1, x, y2});
    e.pen = pen;
    return e;
}

Element& Band::HLine(const std::string& n, double y, double x1, double x2, int pen) {
    Element& e = Add(ElementKind::Line, n, {x1, y, x2, y});
    e.pen = pen;
    return e;
}

// Searches in drawing order, so of two elements with the same name the first is found.
Element& Band::operator[](const std::string& elementName) {
    for (Element& e : elements)
        if (e.name == elementName) return e;
    throw std::logic_error("band " + name + " has no element " + elementName);
}

// Bands are held by pointer, so the returned reference stays valid while more bands are added.
Band& ReportLayout::AddTitle(const std::string& name, double height, std::uint8_t frame) {
    return *bands_.emplace_back(std::make_unique<Band>(name, BandKind::Title, height, frame));
}

Band& ReportLayout::AddSubDetail(const std::string& name, double height, std::uint8_t frame, Table* table) {
    return *bands_.emplace_back(std::make_unique<Band>(name, BandKind::SubDetail, height, frame, table));
}

Band& ReportLayout::AddHeader(const std::string& name, Band& detail, double height, std::uint8_t frame) {
    Band& h = *bands_.emplace_back(std::make_unique<Band>(name, BandKind::Header, height, frame));
    // This link alone gets the header printed, as ReportRun leaves headers out of its order. A
    // second header for the same detail would replace the first.
    detail.header = &h;
    return h;
}

Band& ReportLayout::operator[](const std::string& bandName) {
    for (auto& b : bands_)
        if (b->name == bandName) return *b;
    throw std::logic_error("report has no band " + bandName);
}

// ---- the run -------------------------------------------------------------------------------

ReportRun::ReportRun(ReportLayout& layout, Document& doc) : layout_(layout), doc_(doc) {
    for (auto& b : layout_.Bands())
        if (b->kind != BandKind::Header) order_.push_back(b.get());
    // Replaces the setup of the whole document, so reports appended to one document need the same
    // page format.
    doc_.setup = layout_.page;
}

void ReportRun::NewPage() {
    // Pages of a report are much alike: the last one's sizes save the growing of the next.
    std::size_t bands = 0, items = 0, texts = 0;
    if (!doc_.pages.empty()) {
        // Sizes are copied out before emplace_back, which may move the pages and leave this
        // reference dangling.
        const Page& last = doc_.pages.back();
        bands = last.bands.size();
        items = last.items.size();
        texts = last.texts.size();
    }
    Page& page = doc_.pages.emplace_back();
    page.bands.reserve(bands);
    page.items.reserve(items);
    page.texts.reserve(texts);
    y_ = 0;
}

// Puts the band at y_, or on a new page if it would pass the printable height, 190 mm by default:
// at y_ = 180 a band of 18 would end at 198 and moves, one of 10 just fits. The 1e-9 absorbs
// rounding in the summed heights. A page without bands takes even an oversized band, as a further
// page would give it no more room.
void ReportRun::Place(Band& b) {
    const PageSetup& ps = layout_.page;
    // A band that does not fit moves whole to the next page; one taller than a page is
    // printed on a page of its own.
    if (doc_.pages.empty() || pageIndex_ == 0 ||
        (y_ + b.height > ps.PrintableHeight() + 1e-9 && !doc_.pages.back().bands.empty())) {
        NewPage();
        // Used as a mark rather than a page number: zero makes the first band of a run open a page
        // even if the document's last one has room.
        pageIndex_ = 1;
    }
    Page& page = doc_.pages.back();
    PlacedBand pb;
    pb.left = static_cast<float>(ps.left);
    pb.top = static_cast<float>(ps.top + y_);
    pb.width = static_cast<float>(ps.bandWidth);
    pb.height = static_cast<float>(b.height);
    // Ids belong to one document, so the name is interned again only when the serial differs.
    if (b.nameDoc_ != doc_.Serial()) {
        b.nameId_ = doc_.InternName(b.name);
        b.nameDoc_ = doc_.Serial();
    }
    pb.name = b.nameId_;
    pb.frame = b.frame;
    pb.first = static_cast<std::uint32_t>(page.items.size());
    for (Element& e : b.elements) {
        Item it;
        it.x1 = static_cast<float>(e.box.x1);
        it.y1 = static_cast<float>(e.box.y1);
        it.x2 = static_cast<float>(e.box.x2);
        it.y2 = static_cast<float>(e.box.y2);
        if (e.nameDoc_ != doc_.Serial()) {
            e.nameId_ = doc_.InternName(e.name);
            e.nameDoc_ = doc_.Serial();
        }
        it.name = e.nameId_;
        if (e.kind == ElementKind::Line) {
            it.kind = ItemKind::Line;
            it.pen = static_cast<std::uint8_t>(e.pen);
        } else {
            it.kind = e.kind == ElementKind::Rotated ? ItemKind::Rotated : ItemKind::Text;
            it.size10 = static_cast<std::uint16_t>(std::lround(e.size * 10));
            const bool figure = IsFigure(e, b);
            it.flags = static_cast<std::uint8_t>((e.bold ? kBold : 0) | (e.align == Align::Centre ? kCentre : 0) |
                                                 (e.wordWrap ? kWordWrap : 0) | (e.white ? kWhite : 0) |
                                                 (e.kind == ElementKind::Memo ? kMemo : 0) | (figure ? kFigure : 0));
            if (figure) {
                // The element's own size is the starting point; the fitted size and text replace
                // it in the item, while the element stays unchanged for the next row.
                const FittedFigure f = FitFigure(TextOf(e, b), it.size10, e.box.x2 - e.box.x1);
                it.size10 = f.size10;
                page.SetText(it, f.text);
            } else {
                page.SetText(it, TextOf(e, b));
            }
        }
        page.items.push_back(it);
    }
    pb.count = static_cast<std::uint32_t>(page.items.size()) - pb.first;
    page.bands.push_back(pb);
    y_ += b.height;
}

std::string ReportRun::TextOf(Element& e, Band& b) {
    switch (e.kind) {
    case ElementKind::Label: return e.caption;
    case ElementKind::DBText: {
        Table* t = b.table;
        if (!t || !t->Active() || t->IsEmpty()) return {};
        // -2 means not looked up yet; a negative result means no such field. The index stays with
        // the element, so a table whose fields change order needs a new layout.
        if (e.fieldIndex_ == -2) e.fieldIndex_ = t->FindField(e.field);
        if (e.fieldIndex_ < 0) throw std::logic_error("table " + t->Name() + " has no field " + e.field);
        return t->Fields(e.fieldIndex_).DisplayText();
    }
    case ElementKind::Memo:
    case ElementKind::Rotated: {
        std::string s;
        for (size_t i = 0; i < e.lines.size(); ++i) {
            if (i) s += '\n';
            s += e.lines[i];
        }
        return s;
    }
    case ElementKind::Line: break;
    }
    return {};
}

// Data texts of numeric fields count as figures without being marked. A missing field gives false
// here; TextOf throws for it when there is a row to show.
bool ReportRun::IsFigure(Element& e, Band& b) {
    if (e.figure) return true;
    if (e.kind != ElementKind::DBText || !b.table || !b.table->Active()) return false;
    if (e.fieldIndex_ == -2) e.fieldIndex_ = b.table->FindField(e.field);
    if (e.fieldIndex_ < 0) return false;
    const FieldType type = b.table->Def(e.fieldIndex_).type;
    return type == FieldType::Integer || type == FieldType::Smallint || type == FieldType::Decimal;
}

// BeforePrint comes ahead of Place, so its changes show in this very occurrence. A skipped one
// takes no space on the page.
void ReportRun::Occurrence(Band& b) {
    bool print = true;
    if (b.BeforePrint) b.BeforePrint(b, print);
    if (print) Place(b);
    if (b.AfterPrint) b.AfterPrint(b, print);
}

// A table of three rows with a header takes four calls: one for First and the header, then one per
// row, the last also passing on to the next band. Without a header the first call prints nothing,
// yet returns true.
bool ReportRun::Step() {
    if (done_) return false;
    if (!started_) {
        started_ = true;
        pageIndex_ = 0;   // the run starts a page of its own
        if (layout_.BeforePrint) layout_.BeforePrint();
    }
    if (next_ >= order_.size()) {
        done_ = true;
        return false;
    }
    Band& b = *order_[next_];
    if (b.kind != BandKind::SubDetail || !b.table) {
        Occurrence(b);
        ++next_;
        return true;
    }
    Table& t = *b.table;
    if (!inRows_) {
        inRows_ = true;
        // Done before the header prints, so the header's handlers already see the first row.
        if (t.Active()) t.First();
        if (b.header) Occurrence(*b.header);
        // An empty range still prints one band, with empty data texts.
        if (!t.Active() || t.IsEmpty()) {
            Occurrence(b);
            inRows_ = false;
            ++next_;
        }
        return true;
    }
    Occurrence(b);
    // Moves on only after both handlers have run, so AfterPrint still sees the row just printed.
    t.Next();
    if (t.Eof()) {
        inRows_ = false;
        ++next_;
    }
    return true;
}

// Counts every page of the document, including those there before this run.
void ReportRun::RunToPages(std::size_t pages) {
    while (!done_ && CompletePages() < pages) Step();
}

void ReportRun::RunAll() {
    while (Step()) {}
}

// Until the run is over the last page may still take bands: of three pages, two are complete.
std::size_t ReportRun::CompletePages() const {
    if (done_) return doc_.pages.size();
    return doc_.pages.empty() ? 0 : doc_.pages.size() - 1;
}

void RunReport(ReportLayout& layout, Document& doc) {
    ReportRun run(layout, doc);
    run.RunAll();
}

}   // namespace nb::report
