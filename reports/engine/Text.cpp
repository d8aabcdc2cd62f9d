/*
 * Cuts UTF-8 text by characters and turns scaled decimals into strings that fit their boxes.
 * FormatFixed picks fixed or scientific notation by the number of digits before the point, while
 * FitFigure measures finished text with FigureWidth and then keeps it, shrinks it or fills the box
 * with '#'. The character functions and the width count rest on one test for the first byte of a
 * UTF-8 character. Nothing is kept between calls, but the decimal separator is a program-wide
 * setting that FormatFixed reads on each call.
 */
#include "reports/engine/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/table/Codec.h"
#include "data/table/Table.h"

namespace nb::report {

namespace {
// Continuation bytes have the form 10xxxxxx, so a byte whose top two bits differ from 10 begins a
// character.
bool IsLead(unsigned char c) { return (c & 0xC0) != 0x80; }
}   // namespace

std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if (IsLead(c)) ++n;
    return n;
}

std::string Utf8Slice(std::string_view text, std::size_t start, std::size_t count) {
    std::size_t i = 0, ch = 0;
    // Each pass takes one byte and then its continuation bytes, so the index stops only between
    // characters. When the text ends before `start`, the index equals the size and the slice is
    // empty.
    while (i < text.size() && ch < start) {
        ++i;
        while (i < text.size() && !IsLead(static_cast<unsigned char>(text[i]))) ++i;
        ++ch;
    }
    const std::size_t from = i;
    std::size_t taken = 0;
    while (i < text.size() && taken < count) {
        ++i;
        while (i < text.size() && !IsLead(static_cast<unsigned char>(text[i]))) ++i;
        ++taken;
    }
    return std::string(text.substr(from, i - from));
}

std::string FormatFixed(std::int64_t scaled, int precision, int decimals) {
    const char sep = DecimalSeparator();
    std::string fixed = FormatDecimalPlaces(scaled, decimals, sep);
    const std::size_t sign = fixed[0] == '-' ? 1 : 0;
    // With no separator in the text find returns npos, which min turns into the text's length:
    // "1234" gives 4 and "-12,50" gives 3, the sign still counted.
    const std::size_t point = std::min(fixed.find(sep), fixed.size());
    if (static_cast<int>(point - sign) <= precision) return fixed;

    // Scientific: the first `precision` digits of the exact value, the rest rounded half away
    // from zero as the fixed text is.
    const std::string exact = FormatDecimalPlain(scaled, '.');
    std::string digits;
    for (char c : exact)
        if (c >= '0' && c <= '9') digits += c;
    int exponent = static_cast<int>(point - sign) - 1;
    std::string mantissa = digits.substr(0, static_cast<std::size_t>(precision));
    // The first dropped digit decides the rounding, and nines pass the carry to the left: "129"
    // followed by 7 becomes "130".
    if (digits.size() > mantissa.size() && digits[mantissa.size()] >= '5') {
        int i = precision - 1;
        for (; i >= 0 && mantissa[static_cast<std::size_t>(i)] == '9'; --i) mantissa[static_cast<std::size_t>(i)] = '0';
        if (i >= 0) {
            ++mantissa[static_cast<std::size_t>(i)];
        } else {
            mantissa.insert(mantissa.begin(), '1');
            mantissa.pop_back();
            ++exponent;
        }
    }
    std::string out = sign ? "-" : "";
    out += mantissa[0];
    if (mantissa.size() > 1) {
        out += sep;
        out.append(mantissa, 1);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "E+%02d", exponent);
    return out + exp;
}

double FigureWidth(std::string_view text, double points) {
    // Advance widths of the report face (Liberation Sans, metric-compatible with Arial) in
    // units of 1/2048 em.
    double units = 0;
    for (unsigned char c : text) {
        // A character of several bytes is counted once, at its first byte.
        if (!IsLead(c)) continue;
        if ((c >= '0' && c <= '9') || c == '#')
            units += 1139;
        else if (c == ',' || c == '.' || c == ' ')
            units += 569;
        else if (c == '-')
            units += 682;
        else if (c == '+')
            units += 1196;
        else if (c == 'E')
            units += 1366;
        else
            units += 2048;
    }
    // Units become ems, then points, then mm: one digit at 10 points is 1139 / 2048 * 10 * 25.4 /
    // 72, about 1.96 mm.
    return units / 2048 * points * 25.4 / 72;
}

FittedFigure FitFigure(std::string_view text, std::uint16_t size10, double width) {
    FittedFigure f{std::string(text), size10};
    const double natural = FigureWidth(text, size10 / 10.0);
    if (text.empty() || natural <= width) return f;
    // Widths grow in proportion to the size: the largest tenth of a point that fits.
    const auto fits = static_cast<std::uint16_t>(std::floor(size10 * width / natural));
    // A 10-point figure (size10 100) that is 30 mm wide in a 20 mm box gives floor(66.7) = 66,
    // that is 6.6 points. Rounding down keeps the result within the box.
    if (fits >= std::min(kMinFigureSize10, size10) && fits > 0) {
        f.size10 = fits;
        return f;
    }
    const double hash = FigureWidth("#", size10 / 10.0);
    // A box narrower than one '#' still gets one, so the text is not empty. At 10 points a 7 mm
    // box holds floor(7 / 1.96) = 3 of them.
    const auto n = static_cast<std::size_t>(std::max(1.0, std::floor(width / hash)));
    f.text.assign(n, '#');
    return f;
}

}   // namespace nb::report

namespace nb::report {
// Positions are rounded to a tenth of a mm, so two rules closer than that can get the same name.
std::string RuleName(const char* prefix, double mm) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", mm);
    return std::string(prefix) + buf;
}
}   // namespace nb::report
