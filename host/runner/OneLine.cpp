/*
 * Turns UTF-8 text into one printable line. Printable ASCII is kept, every byte that begins no
 * valid character becomes %XX, and so do all the bytes of C0 and C1 controls, line and paragraph
 * separators, and bidirectional marks, embeddings and isolates. Other valid characters are copied
 * as they are.
 */
#include "OneLine.hpp"

#include <utf8.h>

namespace tarvel::runner {
namespace {

bool ShownAsBytes(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string OneLine(std::string_view utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(utf8.size());
    const auto escape = [&](std::size_t from, std::size_t to) {
        for (; from < to; ++from) {
            const auto byte = static_cast<unsigned char>(utf8[from]);
            // Each byte gives two uppercase hex digits: byte 0x0A gives %0A, and U+0085 as C2 85
            // gives %C2%85.
            shown += {'%', hex[byte >> 4], hex[byte & 0xF]};
        }
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown.push_back(utf8[i++]);
            continue;
        }
        auto next = utf8.begin() + static_cast<std::ptrdiff_t>(i);
        utf8::uint32_t code = 0;
        // A byte that begins no character is shown as itself, so the line stays text.
        if (utf8::internal::validate_next(next, utf8.end(), code) != utf8::internal::UTF8_OK) {
            // Only the one byte is escaped and the scan resumes after it, so a valid character
            // that follows a broken one is still shown.
            escape(i, i + 1);
            ++i;
            continue;
        }
        const auto end = static_cast<std::size_t>(next - utf8.begin());
        if (ShownAsBytes(code))
            escape(i, end);
        else
            shown.append(utf8, i, end - i);
        i = end;
    }
    return shown;
}

}  // namespace tarvel::runner
