/*
 * Keeps the element names of a document and writes its pages out as text. Items and bands carry
 * 16-bit ids instead of strings; InternName hands these out and the listing turns them back into
 * names. DumpDocument joins the page listings, each of which walks the bands and, through their
 * first and count, the items belonging to them.
 */
#include "reports/engine/DisplayList.h"

#include <cstdio>
#include <stdexcept>

namespace nb::report {

Document::Document() { Clear(); }

void Document::Clear() {
    static std::uint64_t serials = 0;
    // The counter is shared by all documents and the first serial is 1, so the 0 that bands and
    // elements start with matches no document and forces a first lookup.
    serial_ = ++serials;
    pages.clear();
    // Id 0 is kept for the empty name, which is what a default Item or PlacedBand refers to.
    names_.assign(1, std::string());
    nameIds_.clear();
    nameIds_.emplace(std::string(), 0);
}

std::uint16_t Document::InternName(std::string_view name) {
    auto it = nameIds_.find(std::string(name));
    if (it != nameIds_.end()) return it->second;
    // Ids have 16 bits: the highest one given out is 65534, and the empty name counts towards the
    // limit.
    if (names_.size() >= 0xFFFF) throw std::length_error("too many element names in one report");
    const auto id = static_cast<std::uint16_t>(names_.size());
    names_.emplace_back(name);
    nameIds_.emplace(names_.back(), id);
    return id;
}

std::size_t Document::MemoryBytes() const {
    std::size_t n = pages.capacity() * sizeof(Page);
    for (const Page& p : pages)
        n += p.bands.capacity() * sizeof(PlacedBand) + p.items.capacity() * sizeof(Item) + p.texts.capacity();
    return n;
}

namespace {

std::string Mm(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Line breaks are escaped so that a memo of several lines stays on one line of the listing;
// backslashes are escaped too, so that a literal \n in a text remains distinguishable.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + "\"";
}

// Whole sizes lose the decimal: 180 gives "18pt", 85 gives "8.5pt".
std::string Points(const Item& it) {
    char buf[16];
    if (it.size10 % 10 == 0)
        std::snprintf(buf, sizeof buf, "%dpt", it.size10 / 10);
    else
        std::snprintf(buf, sizeof buf, "%.1fpt", it.size10 / 10.0);
    return buf;
}

// Sides come out in a fixed order, so 13 (1 + 4 + 8) gives "top,left,right".
std::string FrameText(std::uint8_t f) {
    if (f == 0) return "none";
    std::string s;
    auto add = [&](std::uint8_t bit, const char* n) {
        if (!(f & bit)) return;
        if (!s.empty()) s += ",";
        s += n;
    };
    add(kFrameTop, "top");
    add(kFrameBottom, "bottom");
    add(kFrameLeft, "left");
    add(kFrameRight, "right");
    return s;
}

}   // namespace

std::string DumpPage(const Document& doc, int index) {
    // The index counts from 0 while the heading counts from 1. An index out of range throws
    // std::out_of_range, a negative one too, since the cast makes it huge.
    const Page& page = doc.pages.at(static_cast<size_t>(index));
    std::string out = "page ";
    out += std::to_string(index + 1);
    out += " of ";
    out += std::to_string(doc.pages.size());
    out += '\n';
    for (const PlacedBand& b : page.bands) {
        out += "band " + doc.Name(b.name) + " at " + Mm(b.left) + "," + Mm(b.top) + " size " + Mm(b.width) + "x" +
               Mm(b.height) + " frame " + FrameText(b.frame) + "\n";
        for (std::uint32_t i = b.first; i < b.first + b.count; ++i) {
            const Item& it = page.items[i];
            out += "  ";
            if (it.kind == ItemKind::Line) {
                out += "line " + doc.Name(it.name) + " " + Mm(it.x1) + "," + Mm(it.y1) + " - " + Mm(it.x2) + "," +
                       Mm(it.y2) + " pen " + std::to_string(it.pen) + "\n";
                continue;
            }
            out += it.kind == ItemKind::Rotated ? "rotated " : (it.flags & kMemo) ? "memo " : "text ";
            out += doc.Name(it.name) + " [" + Mm(it.x1) + "," + Mm(it.y1) + " - " + Mm(it.x2) + "," + Mm(it.y2) + "] " +
                   Points(it);
            if (it.flags & kBold) out += " bold";
            out += (it.flags & kCentre) ? " centre" : " left";
            if (it.flags & kWordWrap) out += " wrap";
            out += (it.flags & kWhite) ? " white" : " transparent";
            out += ' ';
            out += Quoted(page.Text(it));
            out += '\n';
        }
    }
    return out;
}

std::string DumpDocument(const Document& doc) {
    std::string out;
    for (int i = 0; i < static_cast<int>(doc.pages.size()); ++i) out += DumpPage(doc, i);
    return out;
}

}   // namespace nb::report
