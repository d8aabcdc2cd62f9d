#pragma once
// Text helpers of the report layouts.

#include <cstdint>
#include <string>
#include <string_view>

namespace nb::report {

// At most `count` characters of a UTF-8 text from character `start` (0-based); empty when
// `start` is past the end.
std::string Utf8Slice(std::string_view text, std::size_t start, std::size_t count);
std::size_t Utf8Length(std::string_view text);

// A decimal (scaled by 10^4) in fixed-point notation with exactly `decimals` places, rounded as
// the table's display format rounds, with the program's decimal separator; a figure needing
// more than `precision` digits before the point is written in scientific notation with
// `precision` significant digits instead.
std::string FormatFixed(std::int64_t scaled, int precision, int decimals);

}   // namespace nb::report

namespace nb::report {
// An element name made of a prefix and a position in mm ("QRShapeRule25.3").
std::string RuleName(const char* prefix, double mm);
}   // namespace nb::report
