/*
 * Checks the conversions of the table codec at their edges: Windows-1251 against UTF-8, the
 * collation of both encodings, decimals held as 64-bit counts of ten-thousandths, and dates held
 * as doubles counting days from 30.12.1899. Fixed tables of inputs and expected results carry the
 * special cases, and random runs with constant seeds cover the space between them, so a failure
 * repeats. Texts are written in UTF-8 and turned into code page bytes by a helper, which lets the
 * same words drive both comparison functions. A conversion that cannot succeed is expected to
 * return an empty optional, not to throw.
 */
#include "data/table/Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace nb;

namespace {

// Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. After a
// failed conversion the test therefore goes on with an empty string, and later mismatches may just
// follow from that one.
std::string Cp(std::string_view utf8) {
    auto r = Utf8ToCp1251(utf8);
    EXPECT_TRUE(r) << utf8;
    return r.value_or("");
}

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size.
int Sign(int v) { return (v > 0) - (v < 0); }

}   // namespace

// ---- Windows-1251 -----------------------------------------------------------

TEST(CodecCp1251, EveryAssignedByteRoundTrips) {
    std::set<std::string> seen;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        // 0x98 is the one byte to which Windows-1251 assigns no character. Skipping it leaves the
        // 255 characters counted after the loop.
        if (b == 0x98) continue;
        const std::string byte(1, static_cast<char>(b));
        auto utf8 = Cp1251ToUtf8(byte);
        ASSERT_TRUE(utf8) << b;
        EXPECT_EQ(Utf8Length(*utf8), 1u) << b;
        EXPECT_TRUE(seen.insert(*utf8).second) << "two bytes map to one character: " << b;
        EXPECT_EQ(Utf8ToCp1251(*utf8), byte) << b;
        EXPECT_EQ(Cp1251ToUtf8Lossy(byte), *utf8);
        // The lower half of the code page is ASCII, whose UTF-8 form is the same single byte.
        if (b < 0x80) { EXPECT_EQ(*utf8, byte); }
        all += byte;
    }
    EXPECT_EQ(seen.size(), 255u);
    // The joined string converts characters of different UTF-8 lengths next to each other, which
    // the single bytes above cannot show. It begins with a NUL byte, so a conversion that stopped
    // at NUL would fail here.
    auto utf8 = Cp1251ToUtf8(all);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(Utf8ToCp1251(*utf8), all);
}

TEST(CodecCp1251, KnownCharacters) {
    const struct {
        const char* utf8;
        unsigned char byte;
    } cases[] = {
        {"Ё", 0xA8}, {"ё", 0xB8}, {"№", 0xB9}, {"€", 0x88}, {"‚", 0x82},      {"„", 0x84}, {"…", 0x85}, {"†", 0x86},
        {"‡", 0x87}, {"‰", 0x89}, {"‹", 0x8B}, {"›", 0x9B}, {"‘", 0x91},      {"’", 0x92}, {"“", 0x93}, {"”", 0x94},
        {"•", 0x95}, {"–", 0x96}, {"—", 0x97}, {"™", 0x99}, {"\u00A0", 0xA0}, {"«", 0xAB}, {"»", 0xBB}, {"Ђ", 0x80},
        {"ђ", 0x90}, {"Ѓ", 0x81}, {"ѓ", 0x83}, {"Љ", 0x8A}, {"љ", 0x9A},      {"Ћ", 0x8E}, {"џ", 0x9F}, {"Ў", 0xA1},
        {"ў", 0xA2}, {"Ј", 0xA3}, {"ј", 0xBC}, {"Ґ", 0xA5}, {"ґ", 0xB4},      {"Є", 0xAA}, {"є", 0xBA}, {"І", 0xB2},
        {"і", 0xB3}, {"Ї", 0xAF}, {"ї", 0xBF}, {"Ѕ", 0xBD}, {"ѕ", 0xBE},      {"°", 0xB0}, {"±", 0xB1}, {"§", 0xA7},
        {"А", 0xC0}, {"Я", 0xDF}, {"а", 0xE0}, {"я", 0xFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
        EXPECT_EQ(Cp1251ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << c.utf8;
    }
    // The expected literal is cut after \xB9 because a hex escape takes every hex digit that
    // follows, so "\xB95" would be read as one character.
    EXPECT_EQ(Utf8ToCp1251("Цех №5 «Север»"),
              "\xD6\xE5\xF5 \xB9"
              "5 \xAB\xD1\xE5\xE2\xE5\xF0\xBB");
}

TEST(CodecCp1251, RefusesWhatItCannotHold) {
    // The first six are well-formed UTF-8 whose characters have no place in the code page; the
    // rest are malformed. The replacement character is among the refused ones, so text from the
    // lossy decoder that contains it cannot be converted back.
    const char* cases[] = {
        "\xF0\x9F\x98\x80",       // emoji
        "\xE4\xB8\xAD",           // CJK
        "\xC3\x9F",               // ß
        "\xC3\xA9",               // é
        "\xD0\x80",               // Ѐ (not in the code page)
        "\xEF\xBF\xBD",           // replacement character
        "\xC0\x80",               // overlong NUL
        "\xC1\xBF",               // overlong
        "\xE0\x80\xAF",           // overlong
        "\xF0\x80\x80\xAF",       // overlong
        "\xED\xA0\x80",           // surrogate
        "\xED\xBF\xBF",           // surrogate
        "\xF4\x90\x80\x80",       // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",   // five-byte form
        "\xE2\x82",               // truncated €
        "ab\xD0",                 // truncated at the end
        "\x80",                   // stray continuation byte
        "\xD0\x41",               // lead byte followed by ASCII
        "\xFF",
    };
    // The valid "ok" in front shows that one bad character refuses the whole text and that no
    // converted beginning is returned.
    for (const char* c : cases) EXPECT_FALSE(Utf8ToCp1251(std::string("ok") + c)) << c;
    EXPECT_EQ(Utf8ToCp1251(""), "");
    // The length of 3 is given explicitly because a plain literal would end at the NUL. An
    // embedded NUL is an ordinary character here.
    EXPECT_EQ(Utf8ToCp1251(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodecCp1251, UnassignedByte) {
    // The strict decoder refuses the text, while the lossy one puts U+FFFD, the bytes EF BF BD, in
    // place of the bad byte and keeps its neighbours. The literals are split since "b" is itself a
    // hex digit.
    EXPECT_FALSE(
        Cp1251ToUtf8("a\x98"
                     "b"));
    EXPECT_EQ(Cp1251ToUtf8Lossy("a\x98"
                                "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(CodecCp1251, Utf8Length) {
    // A well-formed sequence counts as one character, and each byte that is not part of one counts
    // by itself: the four bytes of the emoji give 1, but the truncated "\xE2\x82" gives 2 and the
    // surrogate "\xED\xA0\x80" gives 3.
    const struct {
        std::string_view text;
        std::size_t n;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ёжик", 4},
        {"€5", 2},
        {"\xF0\x9F\x98\x80", 1},
        {"\x80"
         "abc",
         4},
        {"\xE2\x82", 2},
        {"\xC0\x80", 2},
        {"\xED\xA0\x80", 3},
        {std::string_view("\0\0", 2), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8Length(c.text), c.n) << c.text;
}

// ---- Collation --------------------------------------------------------------

TEST(CodecCollation, MixedListOrder) {
    std::vector<std::string> words = {"яблоко", "Ёлка", "елка", "Абрикос", "абрикос", "Zebra", "apple", "10",   "2",
                                      "",       " x",   "ежик", "ёлка",    "Елка",    "«Б»",   "№1",    "ящик", "ель"};
    // Symbols come first, then digits, Latin and Cyrillic. Digits compare as characters, so "10"
    // precedes "2". Case and ё against е are ignored at first and only separate words that are
    // otherwise equal, in the order Ё, ё, Е, е, which is also the order of their bytes A8, B8, C5,
    // E5. That is why "ежик" stands before "Ёлка": ж against л decides.
    const std::vector<std::string> expected = {"",      " x",    "«Б»",     "№1",      "10",     "2",
                                               "apple", "Zebra", "Абрикос", "абрикос", "ежик",   "Ёлка",
                                               "ёлка",  "Елка",  "елка",    "ель",     "яблоко", "ящик"};
    auto sorted = words;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return CollateUtf8(a, b) < 0; });
    EXPECT_EQ(sorted, expected);
    // The same words sorted as code page bytes must come out in the same order, so both comparison
    // functions share one expected list.
    std::vector<std::string> cp;
    for (const auto& w : words) cp.push_back(Cp(w));
    std::sort(cp.begin(), cp.end(), [](const std::string& a, const std::string& b) { return CollateCp1251(a, b) < 0; });
    for (std::size_t i = 0; i < cp.size(); ++i) EXPECT_EQ(Cp1251ToUtf8(cp[i]), expected[i]) << i;
}

TEST(CodecCollation, PairsInOrder) {
    // Each pair: first < second.
    const std::pair<const char*, const char*> cases[] = {
        {"", "\x01"},    {"!", "0"},     {"~", "0"}, {"\u00A0", "0"},  {"9", "a"},       {"a", "B"},
        {"B", "c"},      {"z", "а"},     {"Z", "Ђ"}, {"а", "Б"},       {"е", "ж"},       {"ё", "ж"},
        {"Ё", "ж"},      {"е", "є"},     {"г", "ґ"}, {"ґ", "д"},       {"и", "і"},       {"і", "й"},
        {"у", "ў"},      {"ў", "ф"},     {"ч", "џ"}, {"џ", "ш"},       {"ь", "э"},       {"ю", "я"},
        {"Я", "яя"},     {"ёж", "еж"},   {"А", "а"}, {"ёлка", "елка"}, {"ежик", "ёлка"}, {"Ель", "ёмкость"},
        {"abc", "abcd"}, {"ABC", "abc"},
    };
    // A difference between letters anywhere in the text outweighs case and ё against е: "Ель"
    // precedes "ёмкость" because л comes before м, although "ёж" precedes "еж". Swapping the
    // arguments must reverse the sign.
    for (const auto& [a, b] : cases) {
        EXPECT_LT(CollateUtf8(a, b), 0) << a << " < " << b;
        EXPECT_GT(CollateUtf8(b, a), 0) << b << " > " << a;
        EXPECT_LT(CollateCp1251(Cp(a), Cp(b)), 0) << a << " < " << b;
    }
    EXPECT_EQ(CollateUtf8("ёлка", "ёлка"), 0);
    EXPECT_EQ(CollateCp1251("", ""), 0);
}

TEST(CodecCollation, TotalOrderOnRandomTexts) {
    // Bytes that fold together, symbols, digits and the unassigned byte.
    const std::string alphabet = Cp("аАбеЕёЁжяЯaAzZ09 ,№«ђЂіІ") + "\x98";
    std::mt19937 rng(12345);
    std::vector<std::string> texts;
    for (int n = 0; n < 400; ++n) {
        std::string s;
        // Lengths of 0 to 4 from a small alphabet make duplicates and texts differing only in case
        // likely, and these are the cases in which an inconsistent order shows up.
        const int len = static_cast<int>(rng() % 5);
        for (int k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
        texts.push_back(s);
    }
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return CollateCp1251(a, b) < 0; });
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
            const int c = CollateCp1251(texts[i], texts[j]);
            ASSERT_EQ(Sign(c), -Sign(CollateCp1251(texts[j], texts[i])));
            // Only identical texts may compare as zero, so texts that fold together still have a
            // fixed order. Duplicates are left out of the position check below, since their order
            // among themselves says nothing.
            ASSERT_EQ(c == 0, texts[i] == texts[j]);
            // Sorted order must agree with every pair, which fails for a non-transitive order.
            if (texts[i] != texts[j]) { ASSERT_EQ(c < 0, i < j) << i << " " << j; }
            // A text holding the unassigned byte has no UTF-8 form and is checked as bytes only.
            // For the others both functions must agree in sign.
            auto ua = Cp1251ToUtf8(texts[i]), ub = Cp1251ToUtf8(texts[j]);
            if (ua && ub) { ASSERT_EQ(Sign(CollateUtf8(*ua, *ub)), Sign(c)); }
        }
    }
}

TEST(CodecCollation, UnconvertibleTextsFollowTheOthers) {
    // Listed in ascending order, so the expected sign for a pair follows from its indexes alone.
    // "яяя" is made of the last letter of the alphabet and still precedes every text that the code
    // page cannot hold.
    const std::vector<std::string> expected = {"", "я", "яяя", "\xE2\x82", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t j = 0; j < expected.size(); ++j)
            EXPECT_EQ(Sign(CollateUtf8(expected[i], expected[j])), (i > j) - (i < j)) << i << " " << j;
}

TEST(CodecCollation, StartsWithFolded) {
    // Case and ё against е are folded in both the text and the prefix, and an empty prefix matches
    // any text, even an empty one. Texts that cannot be converted are still compared, so
    // "\xE2\x82x" starts with "\xE2\x82". Folding does not expand letters: ß does not match "ss".
    const struct {
        const char* text;
        const char* prefix;
        bool yes;
    } cases[] = {
        {"Ёлка", "ел", true},
        {"елка", "ЁЛ", true},
        {"Абрикос", "аБР", true},
        {"Zebra", "zE", true},
        {"abc", "", true},
        {"", "", true},
        {"", "a", false},
        {"ab", "abc", false},
        {"Ёлка", "ж", false},
        {"Ґанок", "ґа", true},
        {"Ўсход", "ў", true},
        {"Ђак", "ђ", true},
        {"ёж", "ё", true},
        {"еж", "ё", true},
        {"а", "б", false},
        {"10 шт", "10 Ш", true},
        {"\xE2\x82x", "\xE2\x82", true},
        {"\xE2x", "\xE3", false},
        {"ß", "ss", false},
    };
    for (const auto& c : cases) EXPECT_EQ(StartsWithFolded(c.text, c.prefix), c.yes) << c.text << " / " << c.prefix;
}

// ---- Decimals ---------------------------------------------------------------

TEST(CodecDecimal, FromDoubleRoundsTheExactValue) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The result is the value times 10000, with true halves going to the even neighbour: 0.03125
    // gives 312.5 and so 312, 0.09375 gives 937.5 and so 938. The double nearest to 0.00155 lies
    // below the half, so it gives 15 and not 16. NaN, infinities and values outside the 64-bit
    // range give no result.
    const struct {
        double v;
        std::optional<std::int64_t> r;
    } cases[] = {
        {1.23456, 12346},
        {0.03125, 312},
        {0.09375, 938},
        {-0.03125, -312},
        {-0.09375, -938},
        {9.44666666, 94467},
        {100.0 / 3, 333333},
        {1e-9, 0},
        {-1e-9, 0},
        {0.0, 0},
        {-0.0, 0},
        {5e-324, 0},
        // The exact binary values lie just above or below the half, where v * 10000 is a half.
        {0.00025, 3},
        {0.00035, 3},
        {0.00125, 13},
        {0.00155, 15},
        {0.125, 1250},
        {1.0, 10000},
        {-2.5, -25000},
        {0.00005, 1},
        {922337203685477.5, 9223372036854775000},
        {-922337203685477.5, -9223372036854775000},
        {922337203685477.625, std::nullopt},
        {-922337203685477.625, std::nullopt},
        {1e300, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DecimalFromDouble(c.v), c.r) << c.v;

    std::mt19937_64 rng(7);
    for (int n = 0; n < 20000; ++n) {
        // k runs from -2^49 to 2^49 - 1. Dividing by 10000.0 is off by at most one part in 2^53, a
        // sixteenth of a unit at the largest k, so rounding must give back exactly k.
        const auto k = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 50)) - (std::int64_t{1} << 49);
        ASSERT_EQ(DecimalFromDouble(static_cast<double>(k) / 10000.0), k) << k;
    }
}

TEST(CodecDecimal, RoundScaledToCents) {
    // The result stays in ten-thousandths and is a multiple of 100. Halves go to the even cent, so
    // 1250 becomes 1200 and 1350 becomes 1400, while 12351 is past the half and becomes 12400.
    // Both ends of the range round towards zero and so do not overflow.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1250, 1200},
        {1350, 1400},
        {-1250, -1200},
        {-1350, -1400},
        {12345, 12300},
        {12351, 12400},
        {12349, 12300},
        {-12351, -12400},
        {50, 0},
        {150, 200},
        {-50, 0},
        {0, 0},
        {1200, 1200},
        {std::numeric_limits<std::int64_t>::max(), 9223372036854775800},
        {std::numeric_limits<std::int64_t>::min(), -9223372036854775800},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RoundScaledToCents(in), out) << in;
}

TEST(CodecDecimal, Parse) {
    // Comma and point both separate, blanks around the number are skipped, and digits may be
    // missing on one side of the separator but not on both. All digits count in rounding half to
    // even: "0,00025" is exactly 2.5 units and gives 2, "0,000250001" gives 3.
    // "922337203685477,58075" is half a unit above the maximum, rounds up and is refused.
    const struct {
        const char* text;
        std::optional<std::int64_t> r;
    } cases[] = {
        {"12,5", 125000},
        {"-3.25", -32500},
        {"  7  ", 70000},
        {"+4", 40000},
        {"\t0,5", 5000},
        {".5", 5000},
        {"5,", 50000},
        {"-0", 0},
        {"007,0100", 70100},
        {"1,23456", 12346},
        {"0,00015", 2},
        {"0,00025", 2},
        {"0,000250001", 3},
        {"-0,00005", 0},
        {"-0,00015", -2},
        {"0,99995", 10000},
        {"1,2345499999", 12345},
        {"922337203685477,5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477,5808", std::numeric_limits<std::int64_t>::min()},
        {"922337203685477,5808", std::nullopt},
        {"922337203685477,58075", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"1 000", std::nullopt},
        {"12,5a", std::nullopt},
        {"--1", std::nullopt},
        {"- 1", std::nullopt},
        {"0x10", std::nullopt},
        {"1,,5", std::nullopt},
        {"1'000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.r) << '"' << c.text << '"';
}

TEST(CodecDecimal, Formats) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Halves go to the even digit, so 1250 prints as "0.12" and 1350 as "0.14". A value that
    // rounds to zero loses its minus sign, as -1 does with two places. The smallest value needs
    // care because its magnitude has no positive 64-bit counterpart.
    const struct {
        std::int64_t v;
        int places;
        const char* text;
    } fixed[] = {
        {125000, 4, "12.5000"},
        {125000, 2, "12.50"},
        {-5000, 4, "-0.5000"},
        {0, 4, "0.0000"},
        {0, 2, "0.00"},
        {1250, 2, "0.12"},
        {1350, 2, "0.14"},
        {-1, 2, "0.00"},
        {-150, 2, "-0.02"},
        {1, 4, "0.0001"},
        {kMax, 4, "922337203685477.5807"},
        {kMin, 4, "-922337203685477.5808"},
        {kMax, 2, "922337203685477.58"},
    };
    for (const auto& c : fixed) EXPECT_EQ(FormatDecimalFixed(c.v, c.places), c.text) << c.v;

    // Up to four places are kept and trailing zeros dropped, along with the separator if nothing
    // is left behind it. Zeros after the separator stay: -312 is "-0,0312".
    const struct {
        std::int64_t v;
        char sep;
        const char* text;
    } plain[] = {
        {125000, ',', "12,5"},
        {30000, ',', "3"},
        {-312, ',', "-0,0312"},
        {0, ',', "0"},
        {1, '.', "0.0001"},
        {-10000, ',', "-1"},
        {kMin, ',', "-922337203685477,5808"},
    };
    for (const auto& c : plain) EXPECT_EQ(FormatDecimalPlain(c.v, c.sep), c.text) << c.v;

    // Halves go away from zero here, unlike the fixed format: 1250 gives "0,13" where that one
    // gives "0.12". Trailing zeros are dropped after rounding, so 99950, which is 9.995, carries
    // up to 10.00 and prints as "10".
    const struct {
        std::int64_t v;
        int places;
        const char* text;
    } hashes[] = {
        {94467, 2, "9,45"},
        {17800000, 2, "1780"},
        {1250, 2, "0,13"},
        {-1250, 2, "-0,13"},
        {40, 2, "0"},
        {-40, 2, "0"},
        {2225000, 2, "222,5"},
        {0, 2, "0"},
        {99950, 2, "10"},
        {-99950, 2, "-10"},
        {149, 2, "0,01"},
        {12345, 4, "1,2345"},
        {15000, 0, "2"},
        {kMax, 2, "922337203685477,58"},
        {kMax, 0, "922337203685478"},
        {kMin, 0, "-922337203685478"},
    };
    for (const auto& c : hashes) EXPECT_EQ(FormatDecimalHashes(c.v, c.places, ','), c.text) << c.v;

    // Counts the digits before the separator without the sign. A value below one has none, so
    // 9999, which is 0.9999, gives 0 and 10000 gives 1.
    const std::pair<std::int64_t, int> digits[] = {
        {0, 0}, {9999, 0}, {-9999, 0}, {10000, 1}, {99999, 1}, {100000, 2}, {-100000, 2}, {kMax, 15}, {kMin, 15},
    };
    for (const auto& [v, n] : digits) EXPECT_EQ(DecimalIntegerDigits(v), n) << v;
}

// ---- Dates ------------------------------------------------------------------

TEST(CodecDates, EncodeAndDecode) {
    // The whole part counts days and the fraction is the time of day, which runs forward from
    // midnight even before the epoch. So 06:00 on 29.12.1899 is -1.25, not -0.75, and within such
    // a day a later time is a smaller number. 1900 has no 29 February: 1 January is 2 and 1 March
    // is 2 + 31 + 28 = 61.
    const struct {
        LocalDateTime t;
        double days;
    } cases[] = {
        {{1899, 12, 30}, 0.0},
        {{1900, 1, 1}, 2.0},
        {{1900, 3, 1}, 61.0},
        {{2000, 3, 1}, 36586.0},
        {{2024, 12, 21, 3, 7, 5}, 45647 + (3 * 3600 + 7 * 60 + 5) / 86400.0},
        {{2024, 12, 21, 12}, 45647.5},
        {{1899, 12, 29, 6}, -1.25},
        {{1899, 12, 29}, -1.0},
        {{1600, 2, 29, 18}, -109512.75},
        {{1, 1, 1}, -693593.0},
        {{9999, 12, 31}, 2958465.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDateTime(c.t), c.days) << c.days;
        const LocalDateTime d = DecodeDateTime(c.days);
        EXPECT_EQ(std::make_tuple(d.year, d.month, d.day, d.hour, d.minute, d.second, d.msec),
                  std::make_tuple(c.t.year, c.t.month, c.t.day, c.t.hour, c.t.minute, c.t.second, c.t.msec))
            << c.days;
    }
}

TEST(CodecDates, RoundTripToTheMillisecond) {
    std::mt19937 rng(99);
    // February has 28 days here, so each drawn date exists in whichever year is drawn.
    const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int n = 0; n < 20000; ++n) {
        LocalDateTime t;
        t.year = 1 + static_cast<int>(rng() % 9999);
        t.month = 1 + static_cast<int>(rng() % 12);
        t.day = 1 + static_cast<int>(rng() % monthDays[t.month - 1]);
        t.hour = static_cast<int>(rng() % 24);
        t.minute = static_cast<int>(rng() % 60);
        t.second = static_cast<int>(rng() % 60);
        // Every third time ends in 999 milliseconds, where a slight error upwards would carry into
        // the next second, or even the next day.
        t.msec = n % 3 == 0 ? 999 : static_cast<int>(rng() % 1000);
        const LocalDateTime d = DecodeDateTime(EncodeDateTime(t));
        ASSERT_EQ(std::make_tuple(d.year, d.month, d.day, d.hour, d.minute, d.second, d.msec),
                  std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.msec))
            << t.year << "-" << t.month << "-" << t.day;
    }
    // Consecutive days stay consecutive across the epoch, leap days and the year 1900.
    double prev = EncodeDateTime({1899, 1, 1});
    for (int k = 1; k < 800; ++k) {
        const LocalDateTime d = DecodeDateTime(prev + 1);
        EXPECT_EQ(EncodeDateTime(d), prev + 1);
        prev += 1;
    }
    // 1 January 1899 is day -363, and 799 steps lead to day 436, which is 11.03.1901.
    EXPECT_EQ(FormatDateTimeRu(prev), "11.03.1901");
}

TEST(CodecDates, Formats) {
    const double t = 45647 + (3 * 3600 + 7 * 60 + 5) / 86400.0;
    EXPECT_EQ(FormatDateTimeRu(t), "21.12.2024 03:07:05");
    EXPECT_EQ(FormatDateTimeRu(45647.0), "21.12.2024");
    EXPECT_EQ(FormatDateTimeRu(-1.25), "29.12.1899 06:00:00");
    // The time is left out only at midnight. Half a second later it is shown, with the part of a
    // second cut off and not rounded.
    EXPECT_EQ(FormatDateTimeRu(45647.0 + 0.5 / 86400.0), "21.12.2024 00:00:00");
    EXPECT_EQ(FormatDateTimeRu(45647.9999999999), "22.12.2024");   // rounds to the next midnight
    EXPECT_EQ(FormatDateTimeIso(t), "2024-12-21T03:07:05");
    // Milliseconds are written only when they are not zero. Unlike the Russian format, this one
    // keeps the time at midnight, and it pads the year to four digits.
    EXPECT_EQ(FormatDateTimeIso(EncodeDateTime({2024, 12, 21, 3, 7, 5, 123})), "2024-12-21T03:07:05.123");
    EXPECT_EQ(FormatDateTimeIso(EncodeDateTime({1, 1, 1})), "0001-01-01T00:00:00");
    // Values that are no date decode to the epoch instead of failing.
    EXPECT_EQ(FormatDateTimeIso(std::nan("")), "1899-12-30T00:00:00");
    EXPECT_EQ(FormatDateTimeIso(1e300), "1899-12-30T00:00:00");
}
