/*
 * Cuts UTF-8 text by whole characters and turns numbers into text for the report layouts. On
 * well-formed text length and slice count alike, by lead bytes, so a length can serve as a slice
 * offset.
 */
#include "reports/engine/Text.h"

#include <cmath>
#include <cstdio>

#include "data/table/Table.h"

namespace nb::report {

namespace {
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

std::string FormatFixed(double value, int precision, int decimals) {
    char buf[64];
    const double a = std::fabs(value);
    // Floor of log10 plus 1 is the number of digits before the point: 1234.5 gives 4, so precision
    // 4 prints it fixed, precision 3 scientific. Values below 1 skip the logarithm, which is not
    // finite at 0.
    if (std::isfinite(value) && (a < 1 || std::floor(std::log10(a)) + 1 <= precision))
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    else
        std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
    std::string s = buf;
    // A value rounded to zero loses its minus: "-0.00" becomes "0.00". The test looks for a point,
    // so it runs before the separator is replaced.
    if (s == "-0.00" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)) s.erase(0, 1);
    for (char& c : s)
        if (c == '.') c = DecimalSeparator();
    return s;
}

}   // namespace nb::report

namespace nb::report {
std::string RuleName(const char* prefix, double mm) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", mm);
    return std::string(prefix) + buf;
}
}   // namespace nb::report
