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

// ---- figures in their boxes ----------------------------------------------------------------

// Width in mm of a figure's text (digits, separators, sign, exponent, '#') in the report face
// at `points`. The face's figures are as wide in bold as in regular; any other character is
// counted a full em, so that it is never taken for narrower than it prints.
double FigureWidth(std::string_view text, double points);

// The smallest size a figure is drawn at to fit its box, in tenths of a point.
constexpr std::uint16_t kMinFigureSize10 = 40;

struct FittedFigure {
    std::string text;
    std::uint16_t size10 = 0;
};

// A figure as it is drawn in a box `width` mm wide: as it is when it fits; else at the largest
// size down to kMinFigureSize10 at which it fits; else the box filled with '#' at its own size,
// so that a figure is never shown cut, as another number.
FittedFigure FitFigure(std::string_view text, std::uint16_t size10, double width);

}   // namespace nb::report

namespace nb::report {
// An element name made of a prefix and a position in mm ("QRShapeRule25.3").
std::string RuleName(const char* prefix, double mm);
}   // namespace nb::report
