#pragma once
// The value type of the table component's interface and the decimal separator of display texts.

#include <cstdint>
#include <string>
#include <utility>

namespace nb {

// ---- Values ------------------------------------------------------------------------

// A value passed to and from the component: null, integer, decimal (scaled by 10^4),
// date-time (days since 1899-12-30) or UTF-8 text.
class Variant {
public:
    enum class Kind : std::uint8_t { Null, Int, Dec, Date, Text };

    Variant() = default;
    Variant(int v) : kind_(Kind::Int), i_(v) {}
    Variant(std::int64_t v) : kind_(Kind::Int), i_(v) {}
    Variant(double v);   // a decimal, rounded to four places (null when not representable)
    Variant(const char* s) : kind_(Kind::Text), s_(s) {}
    Variant(std::string s) : kind_(Kind::Text), s_(std::move(s)) {}
    static Variant Decimal(std::int64_t scaled) {
        Variant v;
        v.kind_ = Kind::Dec;
        v.i_ = scaled;
        return v;
    }
    static Variant DateTime(double days) {
        Variant v;
        v.kind_ = Kind::Date;
        v.d_ = days;
        return v;
    }

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    std::int64_t AsInt64() const;   // decimals truncated toward zero; texts parsed or 0
    double AsDouble() const;
    std::int64_t AsScaled() const;   // value x 10^4
    std::string AsString() const;    // decimals with '.' and up to four places
    double AsDateTime() const { return kind_ == Kind::Date ? d_ : AsDouble(); }

    bool operator==(const Variant& o) const;

private:
    Kind kind_ = Kind::Null;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

// Decimal separator of display texts and of typed figures' output (the program sets ',').
void SetDecimalSeparator(char sep);
char DecimalSeparator();

}   // namespace nb
