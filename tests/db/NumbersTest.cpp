// The import reads each number once, without a stream, and must give exactly what the
// classic-locale stream extraction gives, with the "not a plain number" warning
// exactly where the stream's reading leaves something of the text or fails. Held here
// against the stream itself: a table of the forms files hold, and generated texts.
#include "db/import/Numbers.hpp"

#include "ostrel/Text.hpp"
#include "ostrel/importers/XmlImport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace imp = ostrel::importers;

template <typename T>
struct Reading {
    T value{};
    bool plain = true;
};

// The reference: the value as a classic-locale stream extracts it, and the plain rule
// checked on a stream as the import checked it before it read numbers once: after the
// white space, the extraction must take everything but trailing white space and must
// not fail; an unsigned value must not come from a negative number other than zero.
template <typename T>
Reading<T> StreamReading(const std::string& text)
{
    Reading<T> reading;
    std::istringstream whole(text);
    whole.imbue(std::locale::classic());
    whole >> reading.value;

    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at == text.size())
        return reading;
    std::istringstream stream(text.substr(at));
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    if (stream.fail()) {
        reading.plain = false;
        return reading;
    }
    if constexpr (std::is_unsigned_v<T>) {
        if (text[at] == '-' && value != 0) {
            reading.plain = false;
            return reading;
        }
    }
    for (char c; stream.get(c);)
        if (!isSpace(c))
            reading.plain = false;
    return reading;
}

// Equal to the bit: -0 is not 0.
template <typename T>
bool Same(T a, T b)
{
    if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    else
        return a == b;
}

template <typename T>
std::string Shown(T value)
{
    if constexpr (std::is_same_v<T, double>) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    } else {
        return std::to_string(value);
    }
}

std::vector<std::string>* said = nullptr;
void RecordEmpty(const char* node, const char* query) { said->push_back(std::string("empty ") + query + ", node=" + node); }
void RecordNotPlain(const char* node, const char* query)
{
    said->push_back(std::string("not a plain number in ") + query + ", node=" + node);
}

class NumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        said = &lines_;
        ASSERT_TRUE(document_.load_string("<point3D x=\"\"/>"));
        element_ = document_.document_element();
    }
    void TearDown() override { said = nullptr; }

    // Every reading of the text against the stream's: the framework's FromString and
    // ReadNumber, and the import's, with its quick readings and its warning. Gives
    // what differs, or "".
    template <typename T>
    std::string Differences(const std::string& text)
    {
        const Reading<T> expected = StreamReading<T>(text);
        std::string wrong;
        const auto check = [&](const char* reader, T value, bool plain) {
            if (!Same(value, expected.value) || plain != expected.plain)
                wrong += std::string(" ") + reader + " " + Shown(value) + (plain ? " plain" : " not plain") + ";";
        };
        check("FromString", ostrel::FromString<T>(text.c_str(), std::locale::classic()), expected.plain);
        bool plain = false;
        const T read = imp::ReadNumber<T>(text.c_str(), plain);
        check("ReadNumber", read, plain);
        lines_.clear();
        const T imported = tarvel::import::NumberOfText<T>(text.c_str(), element_, "@x");
        const std::vector<std::string> warning = {"not a plain number in @x, node=point3D"};
        check("the import", imported, lines_.empty());
        if (!lines_.empty() && lines_ != warning)
            wrong += " the import said " + lines_.front() + ";";
        if (wrong.empty())
            return "";
        return "\"" + text + "\" as " + TypeName<T>() + ": the stream " + Shown(expected.value) +
               (expected.plain ? " plain" : " not plain") + ";" + wrong;
    }

    template <typename T>
    static const char* TypeName()
    {
        return std::is_same_v<T, double> ? "double" : std::is_same_v<T, int> ? "int" : "unsigned short";
    }

    // Every type's readings of each text; the first differences are named.
    void ExpectAsTheStream(const std::vector<std::string>& texts)
    {
        std::vector<std::string> differences;
        for (const auto& text : texts)
            for (const std::string& d : {Differences<double>(text), Differences<int>(text),
                                         Differences<unsigned short>(text)})
                if (!d.empty())
                    differences.push_back(d);
        EXPECT_TRUE(differences.empty()) << differences.size() << " of " << texts.size() * 3
                                         << " readings differ, among them:\n"
                                         << Join(differences, 20);
    }

    static std::string Join(const std::vector<std::string>& lines, std::size_t most)
    {
        std::string out;
        for (std::size_t i = 0; i < lines.size() && i < most; ++i)
            out += lines[i] + "\n";
        return out;
    }

    std::vector<std::string> lines_;
    imp::ScopedEmptyValueReport report_{&RecordEmpty, &RecordNotPlain};
    pugi::xml_document document_;
    pugi::xml_node element_;
};

// What the stream gives, pinned: the reference itself must not drift.
TEST_F(NumbersTest, TheFormsFilesHoldReadAsTheStreamReadsThem)
{
    const double max = std::numeric_limits<double>::max();
    const double denormal = std::numeric_limits<double>::denorm_min();
    const struct {
        const char* text;
        double value;
        bool plain;
    } doubles[] = {
        {"12", 12, true},
        {"-3.5", -3.5, true},
        {" 3 ", 3, true},
        {"\t0.25\n", 0.25, true},
        {"+2.5e1", 25, true},
        {"-0", -0.0, true},
        {".5", 0.5, true},
        {"5.", 5, true},
        {"1.e2", 100, true},
        {"0.10000000000000001", 0.1, true},
        {"-412.30000000000001", -412.3, true},
        {"6.123233995736766e-17", 6.123233995736766e-17, true},
        {"6.12323e-17", 6.12323e-17, true},
        {"1E3", 1000, true},
        {"4.9406564584124654e-324", denormal, true},
        {"2.2250738585072011e-308", 2.2250738585072011e-308, true},
        {"1e-400", 0, true},
        {"-1e-400", -0.0, true},
        {"2e-324", 0, true},
        {"1.7976931348623157e308", max, true},
        {"1e309", max, false},
        {"-1e309", -max, false},
        {"12,5", 12, false},
        {"12.5mm", 12.5, false},
        {"NaN", 0, false},
        {"inf", 0, false},
        {"-inf", 0, false},
        {"0x10", 0, false},
        {"1e", 0, false},
        {"1e+", 0, false},
        {"1ex", 0, false},
        {"1.2.3", 1.2, false},
        {".", 0, false},
        {"-", 0, false},
        {"+-1", 0, false},
        {"- 1", 0, false},
        {"1 2", 1, false},
        {"", 0, true},
        {"   ", 0, true},
    };
    for (const auto& c : doubles) {
        const Reading<double> stream = StreamReading<double>(c.text);
        EXPECT_TRUE(Same(stream.value, c.value) && stream.plain == c.plain) << '"' << c.text << '"';
        EXPECT_EQ(Differences<double>(c.text), "");
    }

    const struct {
        const char* text;
        int value;
        bool plain;
    } ints[] = {
        {"-1", -1, true},          {"+7", 7, true},           {" 42 ", 42, true},
        {"-0", 0, true},           {"007", 7, true},          {"-2147483648", std::numeric_limits<int>::min(), true},
        {"2147483647", std::numeric_limits<int>::max(), true},
        {"2147483648", std::numeric_limits<int>::max(), false},
        {"-99999999999999999999999", std::numeric_limits<int>::min(), false},
        {"1.5", 1, false},         {"1e3", 1, false},         {"0x10", 0, false},
        {"yes", 0, false},         {"-", 0, false},           {"", 0, true},
    };
    for (const auto& c : ints) {
        const Reading<int> stream = StreamReading<int>(c.text);
        EXPECT_TRUE(stream.value == c.value && stream.plain == c.plain) << '"' << c.text << '"';
        EXPECT_EQ(Differences<int>(c.text), "");
    }

    // A negative number read into an unsigned field wraps: not plain, but for -0.
    const struct {
        const char* text;
        unsigned short value;
        bool plain;
    } colours[] = {
        {"255", 255, true},     {" 7", 7, true},        {"65535", 65535, true}, {"-0", 0, true},
        {"-1", 65535, false},   {"-255", 65281, false}, {"-65535", 1, false},   {"-65536", 65535, false},
        {"65536", 65535, false}, {"70000", 65535, false}, {"1.5", 1, false},     {"+3", 3, true},
    };
    for (const auto& c : colours) {
        const Reading<unsigned short> stream = StreamReading<unsigned short>(c.text);
        EXPECT_TRUE(stream.value == c.value && stream.plain == c.plain) << '"' << c.text << '"';
        EXPECT_EQ(Differences<unsigned short>(c.text), "");
    }
}

// Every text of up to four characters from the characters that make and break numbers.
TEST_F(NumbersTest, EveryShortTextReadsAsTheStreamReadsIt)
{
    const std::string alphabet = " \t+-.eE019x,";
    std::vector<std::string> texts = {""};
    for (std::size_t from = 0, length = 1; length <= 4; ++length) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        from = to;
    }
    ExpectAsTheStream(texts);
}

// Numbers as programs write them, over the whole range of the doubles and the integer
// types, with their bounds, signs and blanks, and random runs of number characters.
TEST_F(NumbersTest, GeneratedNumbersReadAsTheStreamReadsThem)
{
    std::mt19937_64 random(20240611);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto print = [](const char* format, auto value) {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, format, value);
        return std::string(buffer);
    };
    static const char* const blanks[] = {"", "", "", " ", "\t", "  ", "\n"};
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        // A finite double from any bit pattern: large, tiny, denormal, either sign.
        double value = 0;
        do
            value = std::bit_cast<double>(random());
        while (!std::isfinite(value));
        if (pick(4) == 0)
            value = std::ldexp(static_cast<double>(random() % 100000) / 100.0, static_cast<int>(pick(40)) - 20);
        static const char* const formats[] = {"%.17g", "%g", "%.25e", "%.3f", "%.0f", "%.15g", "%a"};
        std::string text = print(formats[pick(7)], value);
        if (pick(3) == 0)
            text = std::string(blanks[pick(7)]) + text + blanks[pick(7)];
        if (pick(8) == 0)
            text.insert(0, "+");
        texts.push_back(text);
    }
    for (int i = 0; i < 20000; ++i) {
        // Integers near and past the bounds of int, unsigned short and long.
        static const unsigned long long bounds[] = {2, 9999, 10000, 65535, 65536, 2147483647, 2147483648,
                                                    9223372036854775807, 18446744073709551613u};
        const unsigned long long near = bounds[pick(9)] + pick(5) - 2;
        std::string text = std::to_string(pick(2) == 0 ? near : random() >> pick(64));
        if (pick(2) == 0 && text[0] != '-')
            text.insert(0, pick(2) == 0 ? "-" : "+");
        if (pick(4) == 0)
            text += std::string(pick(30), '9');
        if (pick(4) == 0)
            text = std::string(blanks[pick(7)]) + text + blanks[pick(7)];
        texts.push_back(text);
    }
    for (int i = 0; i < 20000; ++i) {
        // Runs of number characters: long mantissas, huge exponents, leading zeros.
        static const char* const pieces[] = {"0", "1", "5", "9", "000", "123456789", "99999999999999999999", ".", "e",
                                             "E", "-", "+", " ", "e-", "e+3", "e400", "e-330", "e99999999999999999999"};
        std::string text;
        for (std::size_t n = 1 + pick(8); n > 0; --n)
            text += pieces[pick(18)];
        texts.push_back(text);
    }
    ExpectAsTheStream(texts);
}

}  // namespace
