/*
 * Turns JSON text into a tree of Value nodes in one pass from left to right. The free function
 * Parse makes a Parser, whose ParseValue calls itself for nested arrays and objects while the
 * helpers move the shared position p_ forward. The parser only views the text, which must stay
 * alive until parsing ends, but the finished tree owns its strings. Errors in the text leave
 * through Fail as a runtime_error with the byte offset. Numbers are narrower than in JSON:
 * fractions and exponents are refused.
 */
#pragma once
// A strict little JSON reader for checking the dump: any deviation from the grammar throws.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace minijson {

// One node of the tree. kind tells which of the other fields is meaningful, and a fresh node is a
// JSON null.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    std::string text;                                     // number text or decoded string
    std::vector<Value> items;                             // array
    std::vector<std::pair<std::string, Value>> members;   // object, in order

    bool IsNull() const { return kind == Null; }
    const Value& operator[](const std::string& key) const;
    const Value& operator[](size_t i) const { return items.at(i); }
    // Whatever is not an array answers with its member count, so a null, a number or a string has
    // size 0.
    size_t size() const { return kind == Array ? items.size() : members.size(); }

    // Declared here and defaulted below, where the member pairs' Value is complete (clang
    // with libstdc++ insists).
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

inline const Value& Value::operator[](const std::string& key) const {
    // Members are searched in text order, so the first of two equal keys wins: {"a":1,"a":2} gives
    // 1 for "a", while size() still counts both. A node that is no object has no members and ends
    // in the throw.
    for (const auto& [k, v] : members)
        if (k == key) return v;
    throw std::out_of_range("no member " + key);
}

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}
    Value Parse() {
        Value v = ParseValue();
        Ws();
        // Only whitespace may follow the top value: "1 2" fails at offset 2.
        if (p_ != s_.size()) Fail("trailing characters");
        return v;
    }

private:
    std::string_view s_;
    size_t p_ = 0;

    [[noreturn]] void Fail(const std::string& why) const {
        throw std::runtime_error("JSON: " + why + " at " + std::to_string(p_));
    }
    void Ws() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    char Peek() {
        if (p_ >= s_.size()) Fail("unexpected end");
        return s_[p_];
    }
    void Expect(std::string_view word) {
        // Near the end of the text substr returns fewer characters, so a cut word such as "tru"
        // compares unequal and fails instead of reading past the end.
        if (s_.substr(p_, word.size()) != word) Fail("expected " + std::string(word));
        p_ += word.size();
    }
    Value ParseValue() {
        Ws();
        Value v;
        char c = Peek();
        if (c == 'n') {
            Expect("null");
            return v;
        }
        if (c == 't') {
            Expect("true");
            v.kind = Value::Bool;
            v.b = true;
            return v;
        }
        if (c == 'f') {
            Expect("false");
            v.kind = Value::Bool;
            return v;
        }
        if (c == '"') {
            v.kind = Value::String;
            v.text = ParseString();
            return v;
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++p_;
            Ws();
            // The empty array is settled before the loop, so the loop always needs a value after a
            // comma and "[1,]" is refused.
            if (Peek() == ']') {
                ++p_;
                return v;
            }
            for (;;) {
                v.items.push_back(ParseValue());
                Ws();
                char d = Peek();
                ++p_;
                if (d == ']') return v;
                if (d != ',') Fail("expected , or ]");
            }
        }
        if (c == '{') {
            v.kind = Value::Object;
            ++p_;
            Ws();
            if (Peek() == '}') {
                ++p_;
                return v;
            }
            for (;;) {
                Ws();
                // ParseString skips its first character unchecked, so the quote has to be
                // confirmed here. This also refuses a comma before the closing brace.
                if (Peek() != '"') Fail("expected a key");
                std::string k = ParseString();
                Ws();
                if (Peek() != ':') Fail("expected :");
                ++p_;
                v.members.emplace_back(std::move(k), ParseValue());
                Ws();
                char d = Peek();
                ++p_;
                if (d == '}') return v;
                if (d != ',') Fail("expected , or }");
            }
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = p_;
            if (c == '-') ++p_;
            // A leading zero stands alone: of "012" only "0" is taken, and the caller then fails
            // on the "1".
            if (Peek() == '0')
                ++p_;
            else if (Peek() >= '1' && Peek() <= '9')
                while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
            else
                Fail("bad number");
            if (p_ < s_.size() && (s_[p_] == '.' || s_[p_] == 'e' || s_[p_] == 'E')) Fail("only integers are expected");
            v.kind = Value::Number;
            // The digits are kept as text, so large integers can be compared without loss of
            // precision.
            v.text = std::string(s_.substr(start, p_ - start));
            return v;
        }
        Fail("unexpected character");
    }
    // Writes a code point as one to four UTF-8 bytes, six bits in each following byte. U+0426
    // takes the two-byte branch: 0xC0 | 0x10 gives D0 and 0x80 | 0x26 gives A6.
    static void PutUtf8(std::string& o, std::uint32_t cp) {
        if (cp < 0x80)
            o.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            o.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            o.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            o.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            o.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            o.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            o.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            o.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            o.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            o.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    std::uint32_t Hex4() {
        // p_ never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (s_.size() - p_ < 4) Fail("short \\u escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char h = s_[p_++];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else
                Fail("bad hex digit");
        }
        return v;
    }
    std::string ParseString() {
        ++p_;   // opening quote
        std::string o;
        for (;;) {
            char c = Peek();
            ++p_;
            if (c == '"') return o;
            // Without the cast, the bytes of non-ASCII UTF-8 letters would be negative where char
            // is signed and would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character in a string");
            if (c != '\\') {
                o.push_back(c);
                continue;
            }
            char e = Peek();
            ++p_;
            switch (e) {
            case '"': o.push_back('"'); break;
            case '\\': o.push_back('\\'); break;
            case '/': o.push_back('/'); break;
            case 'b': o.push_back('\b'); break;
            case 'f': o.push_back('\f'); break;
            case 'n': o.push_back('\n'); break;
            case 'r': o.push_back('\r'); break;
            case 't': o.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00) {
                    Expect("\\u");
                    std::uint32_t lo = Hex4();
                    if (lo < 0xDC00 || lo >= 0xE000) Fail("bad surrogate pair");
                    // Each half of the pair carries ten bits. For D83D DE00 this is 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    Fail("lone low surrogate");
                }
                PutUtf8(o, cp);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }
};

inline Value Parse(std::string_view s) { return Parser(s).Parse(); }

}   // namespace minijson
