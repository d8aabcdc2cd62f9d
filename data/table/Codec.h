#pragma once
// Text, decimal and date helpers of the table component.
// Texts are UTF-8 at the component's interface and Windows-1251 inside rows and packets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nb {

// ---- Windows-1251 ---------------------------------------------------------

// Converts UTF-8 to Windows-1251. Returns nullopt when the text is not valid UTF-8
// or holds a character that Windows-1251 cannot represent.
std::optional<std::string> Utf8ToCp1251(std::string_view utf8);
// Converts Windows-1251 to UTF-8. Returns nullopt for the one unassigned byte (0x98).
std::optional<std::string> Cp1251ToUtf8(std::string_view cp);
// Converts Windows-1251 known to be valid (the unassigned byte becomes U+FFFD).
std::string Cp1251ToUtf8Lossy(std::string_view cp);
// Number of characters of a UTF-8 text (code points); counts invalid bytes one each.
std::size_t Utf8Length(std::string_view utf8);

// ---- Collation --------------------------------------------------------------

// Russian reader's order on Windows-1251 texts: punctuation, digits, Latin, Cyrillic
// letters alphabetically with ё as е, case-insensitive; ties broken by the exact bytes
// so that the order is total. Returns <0, 0 or >0.
int CollateCp1251(std::string_view a, std::string_view b);
// The same order on UTF-8 texts (converted through Windows-1251 where possible).
int CollateUtf8(std::string_view a, std::string_view b);
// Case-insensitive prefix test in the same folding (ё = е), on UTF-8 texts.
bool StartsWithFolded(std::string_view text, std::string_view prefix);

// ---- Decimals: 64-bit integers scaled by 10^4 -------------------------------

constexpr std::int64_t kDecScale = 10000;

// Rounds the exact value of a double to the nearest 0.0001, halves to even.
// Returns nullopt when the result does not fit in 64 bits or the double is not finite.
std::optional<std::int64_t> DecimalFromDouble(double v);
// Rounds a scaled value to the nearest 0.01 (halves to even); used by two-place fields.
std::int64_t RoundScaledToCents(std::int64_t scaled);
// A scaled value rounded to a whole number, halves to even.
std::int64_t RoundScaledToWhole(std::int64_t scaled);
// Parses a typed figure ("12,5", "-3.25", "1e3" is not accepted); comma or point.
// More than four places are rounded half to even on the exact decimal text.
std::optional<std::int64_t> ParseDecimal(std::string_view text);
// A typed figure of the form ParseDecimal reads, of any size, written plainly: minus sign if
// negative, no leading zeros, no trailing zeros after `sep`. Nullopt when the text is no figure.
// Tells a figure too large to be read from a text that is no number.
std::optional<std::string> PlainFigureText(std::string_view text, char sep);
// "12.5000" style: exactly `places` places (4 or 2), point as separator.
std::string FormatDecimalFixed(std::int64_t scaled, int places);
// Plain text: up to four places, trailing zeros dropped, given separator.
std::string FormatDecimalPlain(std::int64_t scaled, char sep);
// Display format of the kind "0.##": at most `maxPlaces` places (rounded half away from zero),
// no trailing zeros, given separator.
std::string FormatDecimalHashes(std::int64_t scaled, int maxPlaces, char sep);
// Exactly `places` places, rounded as the display format rounds (half away from zero), so that
// a figure shown with fixed places agrees with the same value shown through "0.##".
std::string FormatDecimalPlaces(std::int64_t scaled, int places, char sep);
// Number of digits before the point of a scaled value (0 for |v| < 1).
int DecimalIntegerDigits(std::int64_t scaled);

// ---- Value limits -----------------------------------------------------------

constexpr std::int64_t kSmallintMin = -32768;
constexpr std::int64_t kSmallintMax = 32767;
// Dates a field holds: 0001-01-01 00:00 to the end of 9999-12-31, in days since 1899-12-30.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958466.0;
// Largest figure a floating-point value sets into an integer field (whole numbers are exact
// below it).
constexpr double kMaxWholeFloat = 9.0e15;

// ---- Dates: days since 1899-12-30 00:00 local time, fraction = time of day --

struct LocalDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};
double EncodeDateTime(const LocalDateTime& t);
LocalDateTime DecodeDateTime(double days);
// "dd.mm.yyyy hh:nn:ss" (time left out when it is midnight).
std::string FormatDateTimeRu(double days);
// ISO 8601 "yyyy-mm-ddThh:nn:ss" (milliseconds added when not zero).
std::string FormatDateTimeIso(double days);

}   // namespace nb
