/*
 * Tests ostrel's text helpers: writing numbers under a locale and reading them back, converting
 * between UTF-8 and wide text, and the exceptions thrown for malformed input. It also covers the
 * one-line form used for outside text in report lines, the fixed texts of ostrel's exceptions,
 * turning text into paths, and opening streams and creating folders. Each test calls the helpers
 * directly and checks exact strings, so a change in rounding, sign, clamping or escaping shows up
 * as a failed case.
 */
#include "ostrel/Exceptions.hpp"
#include "ostrel/Text.hpp"

#include "TempDir.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <utf8.h>

#include <cmath>
#include <limits>

namespace {

using ostrel::FromString;
using ostrel::ToString;
using ostrel::Utf8ToWString;
using ostrel::WStringToUtf8;

// Narrow turns the wide result of ToString back into UTF-8 so it can be compared with narrow
// literals. Classic gives the locale with '.' as the decimal point and no grouping, which most
// cases assume.
std::string Narrow(const std::wstring& wide) { return WStringToUtf8(wide); }
const std::locale& Classic() { return std::locale::classic(); }

struct DoubleCase {
    double value;
    const char* text;
};

TEST(ToStringTest, DoublesFollowSixSignificantDigits)
{
    // Six significant digits, as with %g. 1234567 rounds to 1.23457e+06, and 999999.5 rounds up to
    // seven digits, so it switches to exponent form. Trailing zeros are dropped, so 0.1 + 0.2
    // shows "0.3". Negative zero keeps its sign, and the smallest subnormal is shown with its own
    // six digits.
    const DoubleCase cases[] = {
        {0.0, "0"},           {-0.0, "-0"},         {2.0, "2"},
        {0.25, "0.25"},       {1.0 / 3.0, "0.333333"}, {2.0 / 3.0, "0.666667"},
        {123456.0, "123456"}, {1234567.0, "1.23457e+06"}, {1000000.0, "1e+06"},
        {0.0001, "0.0001"},   {0.00012345678, "0.000123457"}, {0.00001, "1e-05"},
        {-1e-10, "-1e-10"},   {1e100, "1e+100"},    {12.3456789, "12.3457"},
        {0.1 + 0.2, "0.3"},   {999999.5, "1e+06"},  {-2.5, "-2.5"},
        {1e-300, "1e-300"},   {5e-324, "4.94066e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(ToString(c.value, Classic())), c.text) << c.text;
        // ToUtf8Number takes no locale and must give the same text as the classic locale does.
        EXPECT_EQ(ostrel::ToUtf8Number(c.value), c.text) << c.text;
    }
}

TEST(ToStringTest, NonFiniteDoublesHaveFixedTexts)
{
    EXPECT_EQ(Narrow(ToString(std::numeric_limits<double>::infinity(), Classic())), "inf");
    EXPECT_EQ(Narrow(ToString(-std::numeric_limits<double>::infinity(), Classic())), "-inf");
    // The sign of a NaN is dropped, so both give "nan", unlike the two infinities.
    EXPECT_EQ(Narrow(ToString(std::numeric_limits<double>::quiet_NaN(), Classic())), "nan");
    EXPECT_EQ(Narrow(ToString(-std::numeric_limits<double>::quiet_NaN(), Classic())), "nan");
}

TEST(ToStringTest, ShortsAreDecimalWithoutGrouping)
{
    // The bounds of both short types are written with no thousands separator, even at five digits.
    EXPECT_EQ(Narrow(ToString<short>(-32768, Classic())), "-32768");
    EXPECT_EQ(Narrow(ToString<short>(32767, Classic())), "32767");
    EXPECT_EQ(Narrow(ToString<short>(0, Classic())), "0");
    EXPECT_EQ(Narrow(ToString<unsigned short>(65535, Classic())), "65535");
    EXPECT_EQ(Narrow(ToString<unsigned short>(0, Classic())), "0");
}

TEST(ToStringTest, OtherLocaleGoesThroughTheStream)
{
    // A locale that groups digits shows that the given locale is honoured.
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return '\''; }
        std::string do_grouping() const override { return "\3"; }
        char do_decimal_point() const override { return ','; }
    };
    // The locale owns the facet made with new and frees it along with its last copy.
    const std::locale grouped(std::locale::classic(), new Grouping);
    // 1234.5 is grouped by threes with an apostrophe and uses ',' as its decimal point. Reading
    // goes through the same locale, so "1,5" is one and a half here, while the classic locale
    // stops at the comma.
    EXPECT_EQ(Narrow(ToString<double>(1234.5, grouped)), "1'234,5");
    EXPECT_EQ(FromString<double>("1,5", grouped), 1.5);
}

TEST(FromStringTest, DoublesReadLikeStreamExtraction)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1,5", 1.0},   {" 2.5", 2.5},  {"2.5mm", 2.5}, {"", 0.0},     {"abc", 0.0},   {"-7.25", -7.25},
        {"+3", 3.0},    {"1e3", 1000.0}, {"1.e2", 100.0}, {".5", 0.5},  {"1e", 0.0},    {"1e+", 0.0},
        {"1.5.3", 1.5}, {"1e5e3", 1e5}, {"-", 0.0},     {".", 0.0},    {"\t\n 4", 4.0}, {"0x1A", 0.0},
        {"1-2", 1.0},   {"12.5 ", 12.5}, {"+-1", 0.0},  {"007", 7.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromString<double>(c.text, Classic()), c.value) << '"' << c.text << '"';
    // An overflowing value gives the largest double rather than infinity, and "-0" keeps its
    // negative sign.
    EXPECT_EQ(FromString<double>("1e999", Classic()), std::numeric_limits<double>::max());
    EXPECT_TRUE(std::signbit(FromString<double>("-0", Classic())));
}

TEST(FromStringTest, IntegersReadLikeStreamExtraction)
{
    // "3.9" gives 3 because reading an int stops at the point. Values past either end of int clamp
    // to that bound.
    EXPECT_EQ(FromString<int>("12abc", Classic()), 12);
    EXPECT_EQ(FromString<int>("-7", Classic()), -7);
    EXPECT_EQ(FromString<int>("abc", Classic()), 0);
    EXPECT_EQ(FromString<int>("  42", Classic()), 42);
    EXPECT_EQ(FromString<int>("3.9", Classic()), 3);
    EXPECT_EQ(FromString<int>("99999999999", Classic()), std::numeric_limits<int>::max());
    EXPECT_EQ(FromString<int>("-99999999999", Classic()), std::numeric_limits<int>::min());
    EXPECT_EQ(FromString<unsigned short>("255", Classic()), 255);
    // For unsigned short, a value too large clamps to 65535, and "-1" gives 65535 as well.
    EXPECT_EQ(FromString<unsigned short>("70000", Classic()), 65535);
    EXPECT_EQ(FromString<unsigned short>("-1", Classic()), 65535);
    EXPECT_EQ(FromString<unsigned short>("x", Classic()), 0);
}

TEST(Utf8Test, ConvertsBothWays)
{
    EXPECT_EQ(Utf8ToWString("\xC3\xA9"), std::wstring(1, 0x00E9));
    // A character beyond the basic plane becomes two wide characters, a surrogate pair, and the
    // pair converts back to the same four bytes.
    const std::wstring pair = Utf8ToWString("\xF0\x9F\x98\x80");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0], 0xD83D);
    EXPECT_EQ(pair[1], 0xDE00);
    EXPECT_EQ(WStringToUtf8(pair), "\xF0\x9F\x98\x80");
    EXPECT_EQ(WStringToUtf8(L"plain"), "plain");
    // An embedded NUL is converted like any other character, so the text is not cut there.
    EXPECT_EQ(Utf8ToWString(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Utf8Test, MalformedInputThrowsUtfcppExceptions)
{
    // A sequence cut off at the end throws not_enough_room. A byte that starts no sequence, or an
    // overlong form, throws invalid_utf8, and an encoded surrogate throws invalid_code_point.
    EXPECT_THROW(Utf8ToWString("\xC3"), utf8::not_enough_room);
    EXPECT_THROW(Utf8ToWString("ab\xE2\x82"), utf8::not_enough_room);
    EXPECT_THROW(Utf8ToWString("\xFF"), utf8::invalid_utf8);
    EXPECT_THROW(Utf8ToWString("\xC0\x80"), utf8::invalid_utf8);
    EXPECT_THROW(Utf8ToWString("\xED\xA0\x80"), utf8::invalid_code_point);
    // In the wide direction, a lone high or low surrogate, or a value above 0xFFFF in one wchar_t,
    // throws invalid_utf16.
    EXPECT_THROW(WStringToUtf8(std::wstring(L"a") + wchar_t(0xD800)), utf8::invalid_utf16);
    EXPECT_THROW(WStringToUtf8(std::wstring(1, wchar_t(0xDC00)) + L"a"), utf8::invalid_utf16);
    EXPECT_THROW(WStringToUtf8(std::wstring(1, wchar_t(0x1F600))), utf8::invalid_utf16);
    // Not runtime errors: the import's handler lets them pass.
    static_assert(!std::is_base_of_v<std::runtime_error, utf8::invalid_utf8>);
    static_assert(std::is_base_of_v<std::exception, utf8::exception>);
}

// A text from outside in a report line keeps to that line: what would end it, begin
// another or steer the terminal is shown as %HH of its bytes; the rest stands.
TEST(OneLineTextTest, ControlCharactersAndSeparatorsAreShownAsTheirBytes)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain id_1 % \"q\"", "plain id_1 % \"q\""},
        {"a\nGDL generation warning: forged", "a%0AGDL generation warning: forged"},
        {"a\r\nb\tc", "a%0D%0Ab%09c"},
        {std::string("nul\0end", 7), "nul%00end"},
        {"\x1B[2Jdel\x7F", "%1B[2Jdel%7F"},
        {"next\xC2\x85line", "next%C2%85line"},                       // U+0085
        {"c1 \xC2\x80 \xC2\x9F", "c1 %C2%80 %C2%9F"},                  // U+0080, U+009F
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line%E2%80%A8para%E2%80%A9"},  // U+2028, U+2029
        // Bidirectional controls: U+202E, U+2069, U+061C, U+200F.
        {"\xE2\x80\xAE" "cba\xE2\x81\xA9\xD8\x9C\xE2\x80\x8F", "%E2%80%AEcba%E2%81%A9%D8%9C%E2%80%8F"},
        // Their neighbours are text: U+00A0, U+00E9, U+2027, U+202F, U+2065, U+061B, a dash, U+1F600.
        {"\xC2\xA0 \xC3\xA9 \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xD8\x9B \xE2\x80\x94 \xF0\x9F\x98\x80",
         "\xC2\xA0 \xC3\xA9 \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xD8\x9B \xE2\x80\x94 \xF0\x9F\x98\x80"},
        // A byte that begins no character is shown as its byte, also a cut sequence at
        // the end and an encoded surrogate; nothing is read past the end.
        {"end\xC2", "end%C2"},
        {"end\xE2\x80", "end%E2%80"},
        {"\x80\x85 \xFF \xC2\x0A \xED\xA0\x80", "%80%85 %FF %C2%0A %ED%A0%80"},
        {"", ""},
    };
    // Each case is compared byte for byte, and the input is printed with any failure.
    for (const auto& c : cases)
        EXPECT_EQ(ostrel::OneLineText(c.text), c.shown) << c.text;
}

TEST(ExceptionTest, TextsAreFixed)
{
    EXPECT_STREQ(ostrel::FileNotFoundException("C:/x/geom.xml").what(), "File not found: C:/x/geom.xml");
    // The code is kept as given and Code() returns it, while what() gives the same fixed text
    // whatever the code.
    const ostrel::ac::interop::GSException error(static_cast<std::int32_t>(0x81060385u));
    EXPECT_STREQ(error.what(), "Error in GS call!");
    EXPECT_EQ(error.Code(), static_cast<std::int32_t>(0x81060385u));
    EXPECT_STREQ(ostrel::OstrelException(std::string("no geom")).what(), "no geom");
    // Through an OstrelException reference, what() still gives the GS text.
    const ostrel::OstrelException& base = error;
    EXPECT_STREQ(base.what(), "Error in GS call!");
}

TEST(PathTest, BackslashesSeparateAndTextRoundTrips)
{
    // Backslashes in the wide text become separators, so filename() sees only the last part.
    const auto path = ostrel::WStringToPath(L"/tmp/a\\Tarvel\\daVED\\ArchiCAD");
    EXPECT_EQ(path.string(), "/tmp/a/Tarvel/daVED/ArchiCAD");
    EXPECT_EQ(path.filename().string(), "ArchiCAD");
    const std::wstring wide = Utf8ToWString("/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80.xml");
    // Non-ASCII characters, including one beyond the basic plane, survive the trip from wide text
    // to path and back.
    EXPECT_EQ(ostrel::PathToWString(ostrel::WStringToPath(wide)), wide);
    EXPECT_EQ(ostrel::Utf8StringToPath("x\\y.txt").string(), "x/y.txt");
    EXPECT_EQ(ostrel::MakePathFromCString("/q/r").string(), "/q/r");
    EXPECT_EQ(ostrel::PathToUtf8String(ostrel::Utf8StringToPath("/caf\xC3\xA9")), "/caf\xC3\xA9");
    // Utf8StringToPath passes the utfcpp exception for malformed input straight through.
    EXPECT_THROW(ostrel::Utf8StringToPath("\xFF"), utf8::invalid_utf8);
}

TEST(FileTest, StreamsAndFolders)
{
    tarvel::testing::TempDir temp;
    const auto folder = temp.Path() / "a" / "b";
    EXPECT_TRUE(ostrel::CreateDirectories(folder));
    // CreateDirectories returns true only when it made a folder. The second call finds the folder
    // already there and returns false.
    EXPECT_FALSE(ostrel::CreateDirectories(folder));
    EXPECT_TRUE(boost::filesystem::is_directory(folder));

    // The backslash in the UTF-8 text must act as a separator, so the file lands inside the
    // folder.
    const auto file = ostrel::Utf8StringToPath(folder.string() + "\\data\xC3\xA9.bin");
    {
        auto out = ostrel::OpenOutputStream(file);
        ASSERT_TRUE(out.is_open());
        // CR LF and an embedded NUL must reach the file unchanged, so the stream writes raw bytes
        // with no newline translation.
        out << std::string("a\r\nb\0c", 6);
    }
    EXPECT_EQ(tarvel::testing::ReadFile(file), std::string("a\r\nb\0c", 6));
    {
        // Opening an existing file for output truncates it, so only "x" remains.
        auto out = ostrel::OpenOutputStream(file);
        out << "x";
    }
    auto in = ostrel::OpenInputStream(file);
    ASSERT_TRUE(in.is_open());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "x");

    // A missing file, or a missing folder for output, gives a closed stream rather than an
    // exception.
    auto missing = ostrel::OpenInputStream(temp.Path() / "missing.xml");
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.fail());
    auto blocked = ostrel::OpenOutputStream(temp.Path() / "nofolder" / "x.txt");
    EXPECT_FALSE(blocked.is_open());

    tarvel::testing::WriteFile(temp.Path() / "plain", "f");
    // A regular file on the path makes CreateDirectories throw instead of returning false.
    EXPECT_THROW(ostrel::CreateDirectories(temp.Path() / "plain" / "sub"), boost::filesystem::filesystem_error);
}

}  // namespace
