// The strict reading against a conforming XML parser: thousands of damaged copies of
// the examples (and of a seed with a document type and an XML declaration), each judged
// by expat and by LoadWellFormed. Where they differ the difference must be one of the
// declared choices, named here; any other fails with the copy. Each copy is also read
// by the careful pass alone, which the quick one must agree with to the byte.
#include "importers/WellFormedScan.hpp"
#include "ostrel/importers/EncodingDeclaration.hpp"
#include "ostrel/importers/WellFormed.hpp"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace imp = ostrel::importers;
using Kind = imp::XmlFault::Kind;

// A fixed sequence of numbers, the same on every library.
class Random {
public:
    // The state starts at the seed. Each Next adds a fixed increment to it and mixes the sum with
    // shifts and multiplications. The sequence therefore depends only on the seed and the number
    // of calls, never on the standard library's generators.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Below returns a value in [0, n) by remainder. It returns 0 when n is 0, so callers may pass
    // an empty length.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

// A seed of our own: an XML declaration, a document type with an internal subset of
// each kind of declaration, comments, processing instructions, CDATA and references.
const char* const kSeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<!-- made by hand -->\n"
    "<!DOCTYPE geom SYSTEM \"geom.dtd\" [\n"
    "  <!ELEMENT geom (materialsList?, part*, assembly*)>\n"
    "  <!ELEMENT note (#PCDATA | b)*>\n"
    "  <!ENTITY oak \"Oak &amp; ash &#233;\">\n"
    "  <!ENTITY % p 'x'>\n"
    "  <!ENTITY pic SYSTEM \"pic.gif\" NDATA gif>\n"
    "  <!NOTATION gif PUBLIC \"-//gif//EN\" 'gif.exe'>\n"
    "  <?editor keep this?>\n"
    "  <!-- a comment of the subset -->\n"
    "]>\n"
    "<?pi before the root?>\n"
    "<geom>\n"
    "  <materialsList>\n"
    "    <material id=\"oak\" name='Oak \xC3\xA9 &lt;oiled&gt; &#x263A;'>\n"
    "      <color name=\"ambient\" red=\"60\" green=\"40\" blue=\"20\"/>\n"
    "      <shininess value=\" 20 \"/><note>R&amp;D <![CDATA[ <x> & ]] ]]> &#65;</note>\n"
    "    </material>\n"
    "  </materialsList>\n"
    "  <part id=\"top\" name=\"Top\"><geometry/></part><!-- - -> -->\n"
    "  <assembly id=\"table\"><component instance_of=\"top\" materialref=\"\"/></assembly>\n"
    "</geom>\n"
    "<!-- after -->\n";

// The same in ISO-8859-1.
const char* const kLatin1Seed =
    "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n"
    "<geom>\r\n  <material id=\"\xE9t\xE9\" name=\"Gr\xFC\xDF\x65\"><shininess value=\"5\"/></material>\r\n"
    "  <author value=\"\xA9 Tarvel\"/>\r\n</geom>\r\n";

// Both verdicts on one copy: our fault, whose kind is kNone when accepted, and expat's success
// flag, error code and byte index. The last two stay at none and 0 when expat reads the copy.
struct Judged {
    imp::XmlFault ours;
    bool expat = false;
    XML_Error error = XML_ERROR_NONE;
    std::size_t expatAt = 0;
};

// Both parsers see the same bytes in one piece with the final flag set, so expat reports a
// document cut short at its end. A negative byte index becomes 0.
Judged Judge(const std::string& bytes)
{
    Judged judged;
    pugi::xml_document document;
    judged.ours = imp::LoadWellFormed(document, bytes);
    // No encoding is forced on expat, so it follows the document's own declaration or its default.
    XML_Parser parser = XML_ParserCreate(nullptr);
    judged.expat = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    if (!judged.expat) {
        judged.error = XML_GetErrorCode(parser);
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        judged.expatAt = at < 0 ? 0 : static_cast<std::size_t>(at);
    }
    XML_ParserFree(parser);
    return judged;
}

bool Accepted(const imp::XmlFault& fault) { return fault.kind == Kind::kNone; }

bool IsAscii(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The bytes are taken by value, so the caller's string is left as it was and the changed copy is
// returned.
std::string Replace(std::string bytes, std::size_t at, std::size_t length, const std::string& with)
{
    return bytes.replace(at, length, with);
}

// The reasons a copy's verdicts may differ, each a declared choice (or expat's own
// leniency, where XML 1.0 is stricter than it), with the copy made so that the next
// difference, if any, shows; nothing when the difference is none of them.
struct Explained {
    std::string reason;
    std::optional<std::string> repaired;  // judged again when given
};

// Looks first at refusals made here, then at expat's refusals by error code, and last at the case
// of name characters. The first reason that fits is returned. It carries a repaired copy when the
// rest of the document should still be compared.
std::optional<Explained> Explain(const std::string& bytes, const Judged& j)
{
    const imp::XmlFault& fault = j.ours;
    if (!Accepted(fault)) {
        // Refused here, read by expat.
        if (fault.kind == Kind::kAttributeLists)
            return Explained{"attribute lists are refused", std::nullopt};
        // The fault text is matched as a prefix, by rfind at position 0. The offset is taken to be
        // the '&' or '%' that begins the reference.
        const std::string other = "a reference to an entity other than the five predefined ones";
        if (fault.what.rfind(other, 0) == 0 && fault.offset < bytes.size()) {
            if (bytes[fault.offset] == '%')
                return Explained{"a parameter entity reference in the DTD is refused", std::nullopt};
            // The name runs from just after the '&' to the next ';'; with no ';' the length is too
            // large and substr takes the rest of the bytes. Example: "&oak;" at offset 10 finds
            // the ';' at 14, so the name is "oak".
            const std::size_t semicolon = bytes.find(';', fault.offset);
            const std::string name = bytes.substr(fault.offset + 1, semicolon - fault.offset - 1);
            const std::size_t doctype = bytes.find("<!DOCTYPE");
            // A declaration is looked for only after "<!DOCTYPE", where an internal subset could
            // hold it.
            if (doctype != std::string::npos && bytes.find("<!ENTITY " + name, doctype) != std::string::npos)
                return Explained{"a reference to an entity declared in the DTD is refused", std::nullopt};
            // XML asks for the declaration only where no external subset or parameter
            // entity may hold it; the one that is not read holds nothing here.
            if (doctype != std::string::npos)
                return Explained{"a reference to an undeclared entity is refused where an unread DTD part could declare it",
                                 std::nullopt};
        }
        if (fault.what == "an XML declaration whose version is not 1.x")
            return Explained{"expat takes a version other than 1.x", std::nullopt};
        // A refusal not named above is a real difference, and the caller reports it.
        return std::nullopt;
    }
    // Read here, refused by expat.
    if (j.error == XML_ERROR_DUPLICATE_ATTRIBUTE && j.expatAt < bytes.size()) {
        // Renamed, so that what follows is judged too.
        return Explained{"a duplicate attribute: the first counts", Replace(bytes, j.expatAt, 0, "dup")};
    }
    // When expat does not know the encoding, or finds it wrong, the declared name is replaced by
    // the name expat knows for the same encoding, and the copy is judged again under that name.
    if (j.error == XML_ERROR_UNKNOWN_ENCODING || j.error == XML_ERROR_INCORRECT_ENCODING) {
        const imp::EncodingDeclaration declared = imp::ReadEncodingDeclaration(bytes);
        // The offset and length locate the name inside the declaration. For example, a six-byte
        // name at offset 30 is replaced by the ten bytes of "ISO-8859-1", which moves every later
        // offset by four.
        const std::size_t at = declared.offset, length = declared.name.size();
        switch (declared.encoding) {
        case imp::NamedEncoding::kLatin1:
            return Explained{"ISO-8859-1 by a name expat does not know", Replace(bytes, at, length, "ISO-8859-1")};
        case imp::NamedEncoding::kUtf8:
            return Explained{"UTF-8 by a name expat does not know", Replace(bytes, at, length, "UTF-8")};
        case imp::NamedEncoding::kUsAscii:
            return Explained{"US-ASCII by a name expat does not know", Replace(bytes, at, length, "US-ASCII")};
        case imp::NamedEncoding::kOther:
            // An encoding that is not read passes only when every byte is ASCII, since such bytes
            // read the same as US-ASCII.
            if (IsAscii(bytes))
                return Explained{"an encoding not read is accepted when the file is all ASCII",
                                 Replace(bytes, at, length, "US-ASCII")};
            // Other cases fall through to the name check below.
            break;
        default:
            break;
        }
    }
    // Names of the fifth edition's characters that expat's older tables leave out: each
    // character beyond ISO-8859-1 that a name may hold becomes one both know.
    std::string older;
    bool changed = false;
    // Copies the bytes into older, decoding only sequences that start with a byte of 0x80 or more.
    // A length of 0, for ASCII or for a sequence DecodeUtf8 gives no length for, copies a single
    // byte and moves on by one.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
        char32_t c = 0;
        const std::size_t length = *p >= 0x80 ? imp::scan::DecodeUtf8(p, p + (bytes.size() - i), c) : 0;
        // A name character above U+00FF is replaced by a fixed two-byte character, whatever its
        // own length, so a four-byte character shrinks to two bytes.
        if (length > 0 && c > 0xFF && imp::scan::IsNameChar(c)) {
            older += "\xC3\xA9";
            changed = true;
        } else {
            older.append(bytes, i, std::max<std::size_t>(length, 1));
        }
        i += std::max<std::size_t>(length, 1);
    }
    // A file declared as Latin-1 is left out, because its high bytes are single characters rather
    // than UTF-8 sequences.
    if (changed && imp::ReadEncodingDeclaration(bytes).encoding != imp::NamedEncoding::kLatin1)
        return Explained{"names: fifth edition characters where expat keeps older tables", older};
    return std::nullopt;
}

// The careful pass alone over UTF-8 text, as LoadWellFormed tells its faults.
std::optional<imp::XmlFault> Carefully(const std::string& bytes)
{
    namespace scan = imp::scan;
    // Only text that is read as UTF-8, and declared as UTF-8 or not declared at all, is checked.
    // Any other gives nullopt, which tells the caller there is nothing to compare.
    const imp::EncodingDeclaration declared = imp::ReadEncodingDeclaration(bytes);
    if (scan::ReadingEncoding(bytes) != pugi::encoding_utf8 ||
        (declared.encoding != imp::NamedEncoding::kNone && declared.encoding != imp::NamedEncoding::kUtf8))
        return std::nullopt;
    const auto* begin = reinterpret_cast<const scan::Byte*>(bytes.data());
    const scan::Byte* end = begin + bytes.size();
    // A UTF-8 byte order mark is skipped for the starting point. The Text still spans the whole
    // buffer from begin, so offsets count from the file's first byte.
    const scan::Byte* start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? begin + 3 : begin;
    const scan::Byte* first = scan::SkipSpace(start, end);
    if (first != end && *first != '<')
        return std::nullopt;  // no XML, told apart before any pass
    scan::Fault fault;
    const scan::Text text{begin, end, fault};
    // ScanProlog returns the root's start, or null when the prolog already failed, and the body is
    // scanned only when a root was found.
    if (const scan::Byte* root = scan::ScanProlog(text, start))
        scan::ScanBody(text, root);
    imp::XmlFault told;
    if (fault.Found()) {
        told.kind = fault.kind;
        told.what = fault.what;
        // The offset is clamped to the last byte, so a fault found at the very end points at that
        // byte.
        told.offset = std::min(fault.offset, bytes.size() - 1);
    }
    // An accepted copy gives a fault of kind kNone, not nullopt, so the caller still compares it.
    return told;
}

std::string Excerpt(const std::string& bytes, std::size_t at)
{
    // The window runs up to 40 bytes on each side of at and is cut at both ends of the bytes. For
    // example, at 10 in 100 bytes shows bytes 0 to 49. Printable ASCII is shown as it is, any
    // other byte as \x with unpadded lowercase hex, and "[HERE]" goes before the byte at at.
    const std::size_t from = at > 40 ? at - 40 : 0;
    std::ostringstream out;
    for (std::size_t i = from; i < std::min(bytes.size(), at + 40); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (i == at)
            out << "[HERE]";
        if (c >= 0x20 && c < 0x7F)
            out << bytes[i];
        else
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
    return out.str();
}

// One to three damages; half of them in the prolog where `prolog` bytes hold one.
std::string Damage(std::string bytes, Random& random, std::size_t prolog)
{
    static const char* const significant[] = {"<", ">", "&", ";", "\"", "'", "=", "/", "!", "?", "-", "[", "]", "%",
                                              "#", " ", "\n"};
    static const char* const beyond[] = {"\xC3\xA9", "\xC3\x97", "\xC2\xB7", "\xCC\x80", "\xCD\xBE", "\xE2\x81\xB0",
                                         "\xE3\x80\x80", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xEE\x80\x80", "\xC3",
                                         "\xEF\xBF\xBE", "\xD8\xA7", "\xE0\xA4\x95", "\xE4\xB8\xAD"};
    static const char* const snippets[] = {"]]>", "--", "<?xml version=\"1.0\"?>", "<!DOCTYPE geom>", "<![CDATA[x]]>",
                                           "&#0;", "&lt;", "&oak;", "&bogus;", "<!-- c -->", "<?pi x?>", "<a/>",
                                           "</a>", "&#x10FFFF;", "\r\n", "\t", "<!ATTLIST a b CDATA 'c'>", "%p;",
                                           "<![IGNORE[", "SYSTEM", " x=\"1\"", "<b>", "\x01"};
    // Picks one to three damages, each chosen from nine kinds.
    const int damages = 1 + static_cast<int>(random.Below(3));
    // The loop stops once a truncation empties the bytes, since later damages index into them.
    for (int d = 0; d < damages && !bytes.empty(); ++d) {
        // When a prolog length is given, a coin flip picks a place before it, otherwise anywhere.
        // at is always below the current size, so every case may index it.
        const std::size_t at = random.Below(prolog > 0 && random.Below(2) == 0 ? std::min(prolog, bytes.size())
                                                                               : bytes.size());
        switch (random.Below(9)) {
        case 0:
            bytes.erase(at, 1);
            break;
        case 1:
            bytes.insert(at, significant[random.Below(std::size(significant))]);
            break;
        case 2:
            bytes.insert(at, beyond[random.Below(std::size(beyond))]);
            break;
        case 3:
            // Case 3 repeats 1 to 24 bytes starting at at, right where they are. Case 4 cuts off
            // everything from at onward.
            bytes.insert(at, bytes.substr(at, 1 + random.Below(24)));
            break;
        case 4:
            bytes.resize(at);
            break;
        case 5:
            if (at + 1 < bytes.size())
                std::swap(bytes[at], bytes[at + 1]);
            break;
        case 6:
            // One overwrite in sixteen writes a NUL. The others write a printable ASCII byte from
            // 0x20 to 0x7E.
            bytes[at] = random.Below(16) == 0 ? '\0' : static_cast<char>(0x20 + random.Below(0x5F));
            break;
        case 7: {
            bytes.insert(at, snippets[random.Below(std::size(snippets))]);
            break;
        }
        default: {
            // The remaining case copies up to 40 bytes from anywhere to at, which moves markup
            // into odd places.
            const std::size_t from = random.Below(bytes.size());
            bytes.insert(at, bytes.substr(from, 1 + random.Below(40)));
            break;
        }
        }
    }
    return bytes;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps CR LF and every other byte as it is on disk. A file that cannot be opened
    // gives an empty string, which the test catches.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WellFormedDifferentialTest, DamagedCopiesAreJudgedAsExpatJudgesThemButForTheDeclaredChoices)
{
    // The two hand-made seeds come first, then the example files from the folder named by
    // TARVEL_EXAMPLES_DIR.
    std::vector<std::string> seeds = {kSeed, kLatin1Seed};
    for (const char* name : {"cabinet.xml", "door.xml", "lamp.xml", "table.xml", "window.xml"}) {
        seeds.push_back(ReadFile(std::string(TARVEL_EXAMPLES_DIR) + "/" + name));
        ASSERT_FALSE(seeds.back().empty()) << name;
    }
    // Every seed is read whole by both.
    for (const std::string& seed : seeds) {
        // Each undamaged seed must pass both parsers, so any difference found later comes from the
        // damage.
        const Judged j = Judge(seed);
        ASSERT_TRUE(Accepted(j.ours)) << j.ours.what << " at " << j.ours.offset;
        ASSERT_TRUE(j.expat) << XML_ErrorString(j.error) << " at " << j.expatAt;
    }

    // A fixed seed makes the same copies on every run, so a failure can be reproduced.
    Random random(20261212);
    constexpr int kCopiesPerSeed = 1200;
    constexpr int kCopiesOfTheDoctypeSeed = 4000;  // the prolog's grammar is the larger
    std::map<std::string, int> reasons;
    int copies = 0, refused = 0, unexplained = 0, uneven = 0;
    for (const std::string& seed : seeds) {
        const int count = seed == kSeed ? kCopiesOfTheDoctypeSeed : kCopiesPerSeed;
        for (int n = 0; n < count; ++n, ++copies) {
            const std::size_t doctype = seed.find("<!DOCTYPE");
            // Only a seed with a document type gets a prolog bound, which is the offset of
            // "<geom>". Without one the bound is 0 and damages land anywhere. If "<geom>" is
            // absent, the npos bound is cut to the size.
            std::string bytes = Damage(seed, random, doctype == std::string::npos ? 0 : seed.find("<geom>"));
            const Judged first = Judge(bytes);
            refused += Accepted(first.ours) ? 0 : 1;
            // The quick pass says what the careful one says, to the byte.
            if (const std::optional<imp::XmlFault> careful = Carefully(bytes)) {
                // When the careful pass accepts, the check may accept or stop at an unread
                // encoding. When the careful pass refuses, offset and text must match exactly.
                const bool same = careful->kind == Kind::kNone
                                      ? Accepted(first.ours) || first.ours.kind == Kind::kUnreadEncoding
                                      : careful->offset == first.ours.offset && careful->what == first.ours.what;
                // Copies that end before the root are not compared. uneven counts every other
                // mismatch, but only the first ten are reported.
                if (!same && first.ours.kind != Kind::kEndsBeforeRoot && uneven++ < 10)
                    ADD_FAILURE() << "the careful pass says \"" << careful->what << "\" at " << careful->offset
                                  << ", the check \"" << first.ours.what << "\" at " << first.ours.offset << ": "
                                  << Excerpt(bytes, std::min(careful->offset, first.ours.offset));
            }
            Judged j = first;
            // Each round removes one explained difference and judges the repaired copy again, for
            // up to ten rounds. A round ends the loop when the verdicts agree, when a reason comes
            // without a repair, or when a difference has no reason.
            for (int round = 0; round < 10 && Accepted(j.ours) != j.expat; ++round) {
                const std::optional<Explained> explained = Explain(bytes, j);
                if (!explained) {
                    if (unexplained++ < 10)
                        ADD_FAILURE() << "a difference that is no declared choice: here "
                                      << (Accepted(j.ours) ? std::string("read")
                                                           : "\"" + j.ours.what + "\" at " + std::to_string(j.ours.offset))
                                      << ", expat " << (j.expat ? "read" : XML_ErrorString(j.error)) << " at "
                                      << j.expatAt << ": "
                                      << Excerpt(bytes, Accepted(j.ours) ? j.expatAt : j.ours.offset);
                    break;
                }
                // Each reason met is tallied for the summary printed below.
                ++reasons[explained->reason];
                if (!explained->repaired)
                    break;
                bytes = *explained->repaired;
                j = Judge(bytes);
            }
        }
    }
    std::string tally;
    for (const auto& [reason, count] : reasons)
        tally += "\n  " + std::to_string(count) + " " + reason;
    std::cout << copies << " copies, " << refused << " refused; declared differences:" << tally << "\n";
    EXPECT_EQ(unexplained, 0);
    EXPECT_EQ(uneven, 0);
    // The damage reaches both sides: most copies are refused, and some are read.
    EXPECT_GT(refused, copies / 2);
    EXPECT_LT(refused, copies);
}

// Every ASCII character, and the characters at the bounds of the name classes, in every
// place of a small document: names of each kind at their start and inside, between
// attributes, around "=", in a value, in text, in an end tag; judged as above.
TEST(WellFormedDifferentialTest, EveryCharacterInEveryPlaceIsJudgedAsExpatJudgesIt)
{
    // Each '@' marks where a character is put, and a place with two marks gets the same character
    // at both.
    const char* const places[] = {
        "<geom><a@b/></geom>",          "<geom><@a/></geom>",
        "<geom><a b@c=\"1\"/></geom>",  "<geom><a @b=\"1\"/></geom>",
        "<geom><a b=\"1\"@c=\"2\"/></geom>", "<geom><a b@=\"1\"/></geom>",
        "<geom><a b=@\"1\"/></geom>",   "<geom><a b=\"@\" c='@'/></geom>",
        "<geom>@</geom>",               "<geom><a></a@></geom>",
        "<geom><a/@></geom>",           "<geom><?p@i x?></geom>",
        "<geom><!--@--></geom>",        "<geom><![CDATA[@]]></geom>",
        "<!DOCTYPE g@eom><geom/>",      "<!DOCTYPE geom [<!ENTITY e@f \"x\">]><geom/>",
        "<!DOCTYPE geom [<!ELEMENT a (b@)>]><geom/>", "<!DOCTYPE geom [<!ENTITY e \"@\">]><geom/>",
        "<?xml version=\"1.0\"@?><geom/>", "<geom/>@",
    };
    std::vector<std::string> characters;
    // All 128 ASCII bytes are tried, NUL and the control characters included.
    for (int c = 0; c < 0x80; ++c)
        characters.emplace_back(1, static_cast<char>(c));
    // The listed values are tried as written, each encoded as UTF-8 by hand below.
    for (const char32_t c : {0xB7, 0xC0, 0xD6, 0xD7, 0xF7, 0xF8, 0x2FF, 0x300, 0x36F, 0x370, 0x37D, 0x37E, 0x37F,
                             0x1FFF, 0x2000, 0x200C, 0x200E, 0x203F, 0x2040, 0x2041, 0x206F, 0x2070, 0x218F, 0x2190,
                             0x2BFF, 0x2C00, 0x2FEF, 0x2FF0, 0x3000, 0x3001, 0xD7FF, 0xE000, 0xF8FF, 0xF900, 0xFDCF,
                             0xFDD0, 0xFDEF, 0xFDF0, 0xFFFD, 0x10000, 0xEFFFF, 0xF0000}) {
        std::string utf8;
        // Two bytes below 0x800, three below 0x10000, four above. For example, 0xB7 gives 0xC2
        // 0xB7, that is 0xC0|2 and then 0x80|0x37.
        if (c < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        characters.push_back(utf8);
    }
    int unexplained = 0;
    // The place is copied into a string once, and each character works on its own copy of it.
    for (const std::string place : places) {
        for (const std::string& character : characters) {
            std::string bytes = place;
            // The next search starts after the inserted character, so when the character is '@'
            // itself it is not replaced again and the loop ends.
            for (std::size_t at = bytes.find('@'); at != std::string::npos; at = bytes.find('@', at + character.size()))
                bytes.replace(at, 1, character);
            Judged j = Judge(bytes);
            // Up to four repairs are allowed per case here, and reasons are not tallied.
            for (int round = 0; round < 4 && Accepted(j.ours) != j.expat; ++round) {
                const std::optional<Explained> explained = Explain(bytes, j);
                if (!explained) {
                    if (unexplained++ < 10)
                        ADD_FAILURE() << "a difference that is no declared choice: here "
                                      << (Accepted(j.ours) ? std::string("read") : "\"" + j.ours.what + "\"")
                                      << ", expat " << (j.expat ? "read" : XML_ErrorString(j.error)) << ": "
                                      << Excerpt(bytes, Accepted(j.ours) ? j.expatAt : j.ours.offset);
                    break;
                }
                if (!explained->repaired)
                    break;
                bytes = *explained->repaired;
                j = Judge(bytes);
            }
        }
    }
    EXPECT_EQ(unexplained, 0);
}

}  // namespace
