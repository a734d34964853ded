// The runner shows a text from outside in its transcript exactly as the add-on's
// Session Report lines show it, though it does not link the add-on's framework.
#include "OneLine.hpp"

#include "ostrel/Text.hpp"

#include <gtest/gtest.h>
#include <utf8.h>

#include <random>
#include <string>

namespace {

TEST(RunnerOneLineTest, ShowsWhatWouldBreakTheLineAsItsBytes)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"the user adds \"Classic Doors\" with the palette's button", "the user adds \"Classic Doors\" with the palette's button"},
        {"My Cabinet\nGDL generation warning: forged line", "My Cabinet%0AGDL generation warning: forged line"},
        {"a\r\nb\tc", "a%0D%0Ab%09c"},
        {std::string("nul\0end", 7), "nul%00end"},
        {"\x1B[31mred\x1B[0m\x07\x7F", "%1B[31mred%1B[0m%07%7F"},
        {"next\xC2\x85line \xC2\x9F", "next%C2%85line %C2%9F"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line%E2%80%A8para%E2%80%A9"},
        {"\xE2\x80\xAE" "cba\xE2\x81\xA9\xD8\x9C\xE2\x80\x8F\xE2\x80\x8E\xE2\x81\xA6", "%E2%80%AEcba%E2%81%A9%D8%9C%E2%80%8F%E2%80%8E%E2%81%A6"},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x94 \xF0\x9F\x98\x80 100%", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x94 \xF0\x9F\x98\x80 100%"},
        {"lat\xE9n \xFF end\xE2\x80", "lat%E9n %FF end%E2%80"},
        {"\xED\xA0\x80 \xC0\x80", "%ED%A0%80 %C0%80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarvel::runner::OneLine(c.text), c.shown) << c.text;
        EXPECT_EQ(ostrel::OneLineText(c.text), c.shown) << c.text;
    }
}

// Every character, and texts of bytes in any order (cut sequences, stray continuation
// bytes, surrogates, overlong forms), come out as the add-on's lines show them.
TEST(RunnerOneLineTest, TheSameAsTheAddOnsReportLines)
{
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        std::string text = "x";
        utf8::append(code, std::back_inserter(text));
        text += "y";
        ASSERT_EQ(tarvel::runner::OneLine(text), ostrel::OneLineText(text)) << static_cast<unsigned>(code);
    }
    const unsigned char bytes[] = {0x00, 0x0A, 0x1B, 0x20, 0x41, 0x7F, 0x80, 0x85, 0x8F, 0xA8, 0xAE,
                                   0xBF, 0xC0, 0xC2, 0xD8, 0xE2, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(36);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof bytes - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text.push_back(static_cast<char>(bytes[pick(random)]));
        ASSERT_EQ(tarvel::runner::OneLine(text), ostrel::OneLineText(text)) << ::testing::PrintToString(text);
    }
}

}  // namespace
