/*
 * Converts a kind-tagged value to integers, doubles, scaled decimals and text. Int and Dec share
 * i_, where Dec holds the value times kDecScale, and Date keeps its number in d_. Text is parsed
 * on each numeric read and gives 0 when it is no decimal, as Null does.
 */
#include "data/table/Variant.h"

#include "data/table/Codec.h"

namespace nb {

namespace {
char g_decimalSeparator = '.';
}   // namespace

void SetDecimalSeparator(char sep) { g_decimalSeparator = sep; }
char DecimalSeparator() { return g_decimalSeparator; }

// When the double has no decimal form, kind_ and i_ keep their initial values.
Variant::Variant(double v) {
    auto s = DecimalFromDouble(v);
    if (s) {
        kind_ = Kind::Dec;
        i_ = *s;
    }
}

std::int64_t Variant::AsInt64() const {
    switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Int: return i_;
    // Integer division drops the fraction towards zero: 2.75 gives 2 and -2.75 gives -2.
    case Kind::Dec: return i_ / kDecScale;
    case Kind::Date: return static_cast<std::int64_t>(d_);
    case Kind::Text: {
        auto p = ParseDecimal(s_);
        return p ? *p / kDecScale : 0;
    }
    }
    return 0;
}

double Variant::AsDouble() const {
    switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Int: return static_cast<double>(i_);
    case Kind::Dec: return static_cast<double>(i_) / kDecScale;
    case Kind::Date: return d_;
    case Kind::Text: {
        auto p = ParseDecimal(s_);
        return p ? static_cast<double>(*p) / kDecScale : 0;
    }
    }
    return 0;
}

std::int64_t Variant::AsScaled() const {
    switch (kind_) {
    case Kind::Int: return i_ * kDecScale;
    case Kind::Dec: return i_;
    case Kind::Date: return DecimalFromDouble(d_).value_or(0);
    case Kind::Text: return ParseDecimal(s_).value_or(0);
    case Kind::Null: return 0;
    }
    return 0;
}

std::string Variant::AsString() const {
    switch (kind_) {
    case Kind::Null: return {};
    case Kind::Int: return std::to_string(i_);
    // The point is fixed here, so this text does not change with SetDecimalSeparator.
    case Kind::Dec: return FormatDecimalPlain(i_, '.');
    case Kind::Date: return FormatDateTimeIso(d_);
    case Kind::Text: return s_;
    }
    return {};
}

bool Variant::operator==(const Variant& o) const {
    // Kinds are not converted: Int 1 and Dec 1 differ, since their i_ values are on different
    // scales.
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Null: return true;
    case Kind::Int:
    case Kind::Dec: return i_ == o.i_;
    case Kind::Date: return d_ == o.d_;
    case Kind::Text: return s_ == o.s_;
    }
    return false;
}

}   // namespace nb
