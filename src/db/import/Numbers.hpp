// The numbers of the import: a value's text read as the framework's number reading
// reads it (ostrel::importers::NumberValue), with a quick reading of the usual texts
// ("0", "1", short whole numbers, plain decimals and exponents) that gives the same
// value and, like it, no warning for them; each text is read once either way.
#pragma once

#include "ostrel/importers/XmlImport.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <type_traits>

namespace tarvel::import {

// The rest of a plain number after its "[-]digits[.digits]" (ending at p) when that is
// longer than 15 digits, as a double is written to read back exactly, or when an
// exponent follows; NaN, which no number reads as, when the text is no such number.
[[gnu::noinline]] inline double LongDecimal(const char* text, const char* p)
{
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        while (static_cast<unsigned>(*p - '0') < 10)
            ++p;
    }
    if (*p != '\0')
        return kNone;
    // An exponent without digits is left to from_chars, which then stops before it.
    double value = 0;
    const auto result = std::from_chars(text, p, value);
    return result.ec == std::errc() && result.ptr == p ? value : kNone;
}

// A plain "[-]digits[.digits][e[sign]digits]" text, as a double. Up to 15 digits
// without an exponent are exact, and so is the power of ten, so one division rounds
// correctly; anything longer goes to from_chars, which rounds as the stream's
// extraction does. Both give the value from_chars gives. Anything else, and a value
// that rounds to zero or past the doubles, answers false.
inline bool PlainDecimal(const char* text, double& value)
{
    const char* p = text;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t digits = 0;
    const char* whole = p;
    while (static_cast<unsigned>(*p - '0') < 10)
        digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    const auto wholeCount = p - whole;
    if (wholeCount == 0)
        return false;
    long fraction = 0;
    if (*p == '.') {
        const char* first = ++p;
        while (static_cast<unsigned>(*p - '0') < 10)
            digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        fraction = p - first;
        if (fraction == 0)
            return false;
    }
    if (*p != '\0' || wholeCount + fraction > 15) [[unlikely]] {
        value = LongDecimal(text, p);
        return !std::isnan(value);
    }
    static constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double magnitude = static_cast<double>(digits) / kPowers[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

// "digits" of one to four digits, as a number.
[[gnu::always_inline]] inline bool ShortWhole(const char* text, unsigned& value)
{
    const char* p = text;
    value = 0;
    while (*p >= '0' && *p <= '9' && p - text < 5)
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
    return *p == '\0' && p != text && p - text <= 4;
}

// The reading of a number that is not plain at first sight, apart from the quick
// readings of the usual ones.
template <typename T>
[[gnu::noinline]] T NumberOfOtherText(const char* text, const pugi::xml_node& element, const char* query)
{
    return ostrel::importers::NumberValue<T>(text, element.name(), query);
}

// A number's text read as ReadValue reads an attribute's: the value of that query on
// that element, with its warning when the text is not plain.
template <typename T>
[[gnu::always_inline]] inline T NumberOfText(const char* text, const pugi::xml_node& element, const char* query)
{
    if constexpr (std::is_same_v<T, double>) {
        // "0" and "1" fill most of a placement matrix.
        if ((text[0] == '0' || text[0] == '1') && text[1] == '\0')
            return text[0] == '0' ? 0.0 : 1.0;
        double value = 0;
        if (PlainDecimal(text, value))
            return value;
    } else {
        // Up to four digits, unsigned, fit every integer type read here.
        unsigned value = 0;
        if (ShortWhole(text, value))
            return static_cast<T>(value);
        // A signed type takes a minus too: exporters write a layer or a flag of -1.
        if constexpr (std::is_signed_v<T>) {
            if (*text == '-' && ShortWhole(text + 1, value))
                return -static_cast<T>(value);
        }
    }
    return NumberOfOtherText<T>(text, element, query);
}

}  // namespace tarvel::import
