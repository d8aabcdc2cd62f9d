#include "data/table/Codec.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

namespace nb {

namespace {

// ---- Windows-1251 tables ----------------------------------------------------

// Code points of bytes 0x80..0xFF; 0 marks the unassigned byte 0x98.
constexpr std::array<char16_t, 128> kUpper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,   // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,   // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,   // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,   // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,   // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,   // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,   // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,   // C0 А..
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,   // ..Я
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,                                   // E0 а..
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,   // ..я
};

constexpr char32_t CodePointOf(unsigned char b) { return b < 0x80 ? b : kUpper[b - 0x80]; }

struct Reverse {
    char16_t cp;
    unsigned char byte;
};

// Bytes 0x80..0xBF sorted by code point, for a binary search; А..я are found arithmetically.
constexpr auto kReverse = [] {
    std::array<Reverse, 63> r{};
    std::size_t n = 0;
    for (int b = 0x80; b < 0xC0; ++b)
        if (kUpper[b - 0x80] != 0) r[n++] = {kUpper[b - 0x80], static_cast<unsigned char>(b)};
    for (std::size_t i = 1; i < r.size(); ++i)   // insertion sort: constexpr and tiny
        for (std::size_t j = i; j > 0 && r[j - 1].cp > r[j].cp; --j) std::swap(r[j - 1], r[j]);
    return r;
}();

// Byte of a code point, or -1 when Windows-1251 has none.
int ByteOf(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
    std::size_t lo = 0, hi = kReverse.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (kReverse[mid].cp < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < kReverse.size() && kReverse[lo].cp == cp) ? kReverse[lo].byte : -1;
}

constexpr char32_t kBadByte = 0xFFFFFFFF;

// Decodes one strictly valid UTF-8 sequence at s[i] and advances i past it; on an invalid
// sequence (overlong, surrogate, beyond U+10FFFF, truncated, stray byte) advances by one
// byte and returns kBadByte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;   // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;   // overlong
        else if (c == 0xED)
            hi = 0x9F;   // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;   // overlong
        else if (c == 0xF4)
            hi = 0x8F;   // beyond U+10FFFF
    } else {
        ++i;
        return kBadByte;
    }
    if (i + len > s.size()) {
        ++i;
        return kBadByte;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char t = at(i + k);
        if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) {
            ++i;
            return kBadByte;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    i += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Next Windows-1251 byte of a UTF-8 text, or -1 when the character has none.
int NextCp1251Byte(std::string_view s, std::size_t& i) {
    char32_t cp = NextCodePoint(s, i);
    return cp == kBadByte ? -1 : ByteOf(cp);
}

bool ConvertibleToCp1251(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (NextCp1251Byte(s, i) < 0) return false;
    return true;
}

// ---- Collation weights ------------------------------------------------------

// Lower case of the Cyrillic letters of the code page, Ё/ё folded to е.
constexpr char32_t FoldCodePoint(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    if (cp >= 0x0400 && cp <= 0x040F)
        cp += 0x50;
    else if (cp >= 0x0410 && cp <= 0x042F)
        cp += 0x20;
    else if (cp == 0x0490)
        cp = 0x0491;
    return cp == 0x0451 ? 0x0435 : cp;
}

// Cyrillic letters in the order a Russian reader expects. The letters of other Cyrillic
// alphabets follow the Russian letter they are written from (ґ ѓ after г, ќ after к, ў after у,
// і ї after и, є after е), as Ukrainian and Belarusian alphabets place them; the Serbian letters
// follow their Latin-alphabet neighbours (ђ after д, ј after й, љ after л, њ after н, ћ after т,
// џ after ч), and ѕ follows з.
constexpr char16_t kCyrillicOrder[] = {
    u'а', u'б', u'в', u'г', u'ґ', u'ѓ', u'д', u'ђ', u'е', u'є', u'ж', u'з', u'ѕ', u'и', u'і', u'ї',
    u'й', u'ј', u'к', u'ќ', u'л', u'љ', u'м', u'н', u'њ', u'о', u'п', u'р', u'с', u'т', u'ћ', u'у',
    u'ў', u'ф', u'х', u'ц', u'ч', u'џ', u'ш', u'щ', u'ъ', u'ы', u'ь', u'э', u'ю', u'я',
};

// Primary weight of every byte: symbols by byte value, then digits, Latin, Cyrillic.
constexpr auto kWeight = [] {
    std::array<std::uint16_t, 256> w{};
    for (int b = 0; b < 256; ++b) {
        w[b] = static_cast<std::uint16_t>(b);
        if (b >= '0' && b <= '9') w[b] = static_cast<std::uint16_t>(256 + (b - '0'));
        char32_t f = FoldCodePoint(CodePointOf(static_cast<unsigned char>(b)));
        if (f >= 'a' && f <= 'z') w[b] = static_cast<std::uint16_t>(266 + (f - 'a'));
        for (std::size_t k = 0; k < std::size(kCyrillicOrder); ++k)
            if (f == kCyrillicOrder[k]) w[b] = static_cast<std::uint16_t>(300 + k);
    }
    return w;
}();

// ---- Decimal helpers --------------------------------------------------------

using u128 = unsigned __int128;
constexpr std::uint64_t kMaxMagnitudeNeg = std::uint64_t{1} << 63;   // |INT64_MIN|
constexpr std::uint64_t kMaxMagnitudePos = kMaxMagnitudeNeg - 1;

std::uint64_t Magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::optional<std::int64_t> Signed(bool neg, u128 mag) {
    if (mag > (neg ? kMaxMagnitudeNeg : kMaxMagnitudePos)) return std::nullopt;
    auto m = static_cast<std::uint64_t>(mag);
    return neg ? static_cast<std::int64_t>(std::uint64_t{0} - m) : static_cast<std::int64_t>(m);
}

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000};

// Magnitude rounded to a multiple of `unit`, expressed in units (may exceed 64 bits by one).
u128 RoundToUnit(std::uint64_t mag, std::uint64_t unit, bool halfEven) {
    u128 q = mag / unit, r = mag % unit;
    if (2 * r > unit || (2 * r == unit && (!halfEven || (q & 1)))) ++q;
    return q;
}

// Writes "<sign><int>[sep<frac>]" for a magnitude given in units of 10^-places.
std::string Compose(bool neg, u128 units, int places, char sep, bool trimZeros) {
    u128 div = kPow10[places];
    u128 ip = units / div, fp = units % div;
    char digits[48];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(ip % 10));
        ip /= 10;
    } while (ip);
    std::string out;
    if (neg && units != 0) out += '-';
    while (n) out += digits[--n];
    char frac[4];
    int fn = places;
    for (int k = places - 1; k >= 0; --k) {
        frac[k] = static_cast<char>('0' + static_cast<int>(fp % 10));
        fp /= 10;
    }
    if (trimZeros)
        while (fn > 0 && frac[fn - 1] == '0') --fn;
    if (fn > 0) {
        out += sep;
        out.append(frac, fn);
    }
    return out;
}

int ClampPlaces(int places) { return places < 0 ? 0 : (places > 4 ? 4 : places); }

// ---- Date helpers -----------------------------------------------------------

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochShift = -25569;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, LocalDateTime& t) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
}

}   // namespace

// ---- Windows-1251 -----------------------------------------------------------

std::optional<std::string> Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        int b = NextCp1251Byte(utf8, i);
        if (b < 0) return std::nullopt;
        out += static_cast<char>(b);
    }
    return out;
}

std::optional<std::string> Cp1251ToUtf8(std::string_view cp) {
    if (cp.find('\x98') != std::string_view::npos) return std::nullopt;
    return Cp1251ToUtf8Lossy(cp);
}

std::string Cp1251ToUtf8Lossy(std::string_view cp) {
    std::string out;
    out.reserve(cp.size() * 2);
    for (char c : cp) {
        char32_t u = CodePointOf(static_cast<unsigned char>(c));
        AppendUtf8(out, u == 0 && c != '\0' ? char32_t{0xFFFD} : u);
    }
    return out;
}

std::size_t Utf8Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n) NextCodePoint(utf8, i);
    return n;
}

// ---- Collation --------------------------------------------------------------

int CollateCp1251(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    int tie = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned ca = pa[i], cb = pb[i];
        if (ca == cb) continue;
        const int d = int{kWeight[ca]} - int{kWeight[cb]};
        if (d != 0) return d;
        if (tie == 0) tie = ca < cb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return tie;
}

int CollateUtf8(std::string_view a, std::string_view b) {
    const bool okA = ConvertibleToCp1251(a), okB = ConvertibleToCp1251(b);
    if (!okA || !okB) {
        // Texts the code page cannot hold follow all others, among themselves by bytes.
        if (okA != okB) return okA ? -1 : 1;
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    std::size_t i = 0, j = 0;
    int tie = 0;
    while (i < a.size() && j < b.size()) {
        const int ca = NextCp1251Byte(a, i), cb = NextCp1251Byte(b, j);
        if (ca == cb) continue;
        const int d = int{kWeight[ca]} - int{kWeight[cb]};
        if (d != 0) return d;
        if (tie == 0) tie = ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return tie;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    std::size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= text.size()) return false;
        const std::size_t i0 = i, j0 = j;
        char32_t ct = NextCodePoint(text, i), cp = NextCodePoint(prefix, j);
        // Invalid bytes match only the same invalid byte.
        if (ct == kBadByte || cp == kBadByte) {
            if (ct != cp || text[i0] != prefix[j0]) return false;
            continue;
        }
        if (FoldCodePoint(ct) != FoldCodePoint(cp)) return false;
    }
    return true;
}

// ---- Decimals ---------------------------------------------------------------

std::optional<std::int64_t> DecimalFromDouble(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const bool neg = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
    int exp;   // v = ±mant * 2^exp exactly
    if (biased == 0)
        exp = -1074;
    else {
        mant |= std::uint64_t{1} << 52;
        exp = biased - 1075;
    }
    if (mant == 0) return 0;

    const u128 n = u128{mant} * kDecScale;   // below 2^67
    if (exp >= 0) {
        const u128 limit = neg ? kMaxMagnitudeNeg : kMaxMagnitudePos;
        if (exp > 63 || n > (limit >> exp)) return std::nullopt;
        return Signed(neg, n << exp);
    }
    const int sh = -exp;
    if (sh > 68) return 0;   // n < 2^67 < half of 2^sh: rounds to zero
    u128 q = n >> sh;
    const u128 r = n & ((u128{1} << sh) - 1), half = u128{1} << (sh - 1);
    if (r > half || (r == half && (q & 1))) ++q;
    return Signed(neg, q);
}

namespace {
// A scaled value in whole `unit`s, halves to even (the same rounding as the texts' places).
std::int64_t RoundScaledTo(std::int64_t scaled, std::uint64_t unit) {
    // |INT64_MIN| / unit + 1 fits in 63 bits for every unit from 2 on.
    const auto q = static_cast<std::int64_t>(RoundToUnit(Magnitude(scaled), unit, true));
    return scaled < 0 ? -q : q;
}

// A typed figure without the blanks around it and without its sign; true when the sign was a minus.
bool TrimAndTakeSign(std::string_view& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.empty() || (text.front() != '-' && text.front() != '+')) return false;
    const bool neg = text.front() == '-';
    text.remove_prefix(1);
    return neg;
}

}   // namespace

std::int64_t RoundScaledToCents(std::int64_t scaled) {
    return RoundScaledTo(scaled, 100) * 100;   // |q| <= |INT64_MIN| / 100, so this cannot overflow
}

std::int64_t RoundScaledToWhole(std::int64_t scaled) { return RoundScaledTo(scaled, kDecScale); }

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    const bool neg = TrimAndTakeSign(text);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t p = 0;
    u128 mag = 0;
    int digits = 0;
    for (; p < text.size() && isDigit(text[p]); ++p, ++digits) {
        mag = mag * 10 + static_cast<unsigned>(text[p] - '0');
        if (mag > kMaxMagnitudeNeg) return std::nullopt;
    }
    int places = 0;
    bool roundUp = false;
    if (p < text.size() && (text[p] == ',' || text[p] == '.')) {
        ++p;
        const std::size_t fracStart = p;
        while (p < text.size() && isDigit(text[p])) ++p;
        const std::string_view frac = text.substr(fracStart, p - fracStart);
        digits += static_cast<int>(frac.size());
        for (; places < 4 && places < static_cast<int>(frac.size()); ++places)
            mag = mag * 10 + static_cast<unsigned>(frac[places] - '0');
        if (frac.size() > 4) {
            const char first = frac[4];
            const bool restNonZero = frac.find_first_not_of('0', 5) != std::string_view::npos;
            roundUp = first > '5' || (first == '5' && (restNonZero || (mag & 1)));
        }
    }
    if (digits == 0 || p != text.size()) return std::nullopt;
    mag *= kPow10[4 - places];
    if (roundUp) ++mag;
    return Signed(neg, mag);
}

std::optional<std::string> PlainFigureText(std::string_view text, char sep) {
    const bool neg = TrimAndTakeSign(text);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t p = 0;
    while (p < text.size() && isDigit(text[p])) ++p;
    std::string_view whole = text.substr(0, p), frac;
    if (p < text.size() && (text[p] == ',' || text[p] == '.')) {
        const std::size_t from = ++p;
        while (p < text.size() && isDigit(text[p])) ++p;
        frac = text.substr(from, p - from);
    }
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (p != text.size()) return std::nullopt;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    std::string out;
    if (neg && (!whole.empty() || !frac.empty())) out += '-';
    out += whole.empty() ? std::string_view("0") : whole;
    if (!frac.empty()) {
        out += sep;
        out += frac;
    }
    return out;
}

std::string FormatDecimalFixed(std::int64_t scaled, int places) {
    places = ClampPlaces(places);
    const u128 units = RoundToUnit(Magnitude(scaled), kPow10[4 - places], true);
    return Compose(scaled < 0, units, places, '.', false);
}

std::string FormatDecimalPlain(std::int64_t scaled, char sep) {
    return Compose(scaled < 0, Magnitude(scaled), 4, sep, true);
}

std::string FormatDecimalHashes(std::int64_t scaled, int maxPlaces, char sep) {
    maxPlaces = ClampPlaces(maxPlaces);
    const u128 units = RoundToUnit(Magnitude(scaled), kPow10[4 - maxPlaces], false);
    return Compose(scaled < 0, units, maxPlaces, sep, true);
}

std::string FormatDecimalPlaces(std::int64_t scaled, int places, char sep) {
    places = ClampPlaces(places);
    const u128 units = RoundToUnit(Magnitude(scaled), kPow10[4 - places], false);
    return Compose(scaled < 0, units, places, sep, false);
}

int DecimalIntegerDigits(std::int64_t scaled) {
    std::uint64_t ip = Magnitude(scaled) / kDecScale;
    int n = 0;
    for (; ip; ip /= 10) ++n;
    return n;
}

// ---- Dates ------------------------------------------------------------------

double EncodeDateTime(const LocalDateTime& t) {
    // Months outside 1..12 carry into the year; days and times outside their ranges add on.
    std::int64_t y = t.year, m = t.month - 1;
    y += (m >= 0 ? m : m - 11) / 12;
    m -= ((m >= 0 ? m : m - 11) / 12) * 12;
    const std::int64_t days = DaysFromCivil(y, static_cast<int>(m + 1), 1) + (t.day - 1) - kEpochShift;
    const std::int64_t ms = ((std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + t.msec;
    const std::int64_t d = days + (ms >= 0 ? ms / kMsPerDay : -((kMsPerDay - 1 - ms) / kMsPerDay));
    const std::int64_t rest = ms - (d - days) * kMsPerDay;
    const double frac = static_cast<double>(rest) / static_cast<double>(kMsPerDay);
    // Before the epoch the integer part counts back while the fraction still runs forward.
    return d >= 0 ? static_cast<double>(d) + frac : static_cast<double>(d) - frac;
}

LocalDateTime DecodeDateTime(double days) {
    LocalDateTime t;
    // Far beyond years 1..9999 (or not a number) there is no date to show; keep the epoch.
    if (!std::isfinite(days) || std::fabs(days) > 1e9) return t;
    const double whole = std::trunc(days);
    std::int64_t d = static_cast<std::int64_t>(whole);
    const double frac = std::fabs(days - whole);
    std::int64_t ms = std::llround(frac * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++d;
    }
    CivilFromDays(d + kEpochShift, t);
    t.msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.second = static_cast<int>(ms % 60);
    ms /= 60;
    t.minute = static_cast<int>(ms % 60);
    t.hour = static_cast<int>(ms / 60);
    return t;
}

std::string FormatDateTimeRu(double days) {
    const LocalDateTime t = DecodeDateTime(days);
    char buf[64];
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.msec == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
    return buf;
}

std::string FormatDateTimeIso(double days) {
    const LocalDateTime t = DecodeDateTime(days);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                          t.second);
    if (t.msec != 0) std::snprintf(buf + n, sizeof buf - n, ".%03d", t.msec);
    return buf;
}

}   // namespace nb
