// Ties the check together: the encoding a file is read in, its text as UTF-8, the
// prolog and the body each by its grammar, then the XML library's document, which the
// readers query. The check decides whether that document may be used.
#include "ostrel/importers/WellFormed.hpp"

#include "importers/WellFormedScan.hpp"
#include "ostrel/importers/EncodingDeclaration.hpp"

#include <algorithm>
#include <functional>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace ostrel::importers {
namespace {

using namespace scan;

// The parser's buffer, handed to the document that frees it.
struct ParserBuffer {
    explicit ParserBuffer(std::size_t size)
        : bytes(static_cast<unsigned char*>(pugi::get_memory_allocation_function()(size == 0 ? 1 : size)))
    {
        if (bytes == nullptr)
            throw std::bad_alloc();
    }
    ~ParserBuffer()
    {
        if (bytes != nullptr)
            pugi::get_memory_deallocation_function()(bytes);
    }
    ParserBuffer(const ParserBuffer&) = delete;
    ParserBuffer& operator=(const ParserBuffer&) = delete;
    unsigned char* Release() { return std::exchange(bytes, nullptr); }

    unsigned char* bytes;
};

bool IsEncodingNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// What the declared encoding says against the file's bytes, taken into the fault: a
// name of UTF-16 or UTF-32 over 8-bit bytes (at the name), US-ASCII with a byte beyond
// it (at that byte). Gives the name of an encoding that is not read, or "".
std::string CheckDeclaredEncoding(const Byte* bytes, std::size_t size, Fault& fault)
{
    const std::string_view all(reinterpret_cast<const char*>(bytes), size);
    const EncodingDeclaration declared = ReadEncodingDeclaration(all);
    const std::string name(declared.name);
    switch (declared.encoding) {
    case NamedEncoding::kUtf16:
    case NamedEncoding::kUtf32:
        fault.Take(declared.offset, name, Kind::kWrongEncoding);
        return std::string();
    case NamedEncoding::kUsAscii: {
        const Byte* high = std::find_if(bytes, bytes + size, [](Byte c) { return c >= 0x80; });
        if (high != bytes + size)
            fault.Take(static_cast<std::size_t>(high - bytes), name, Kind::kWrongEncoding);
        return std::string();
    }
    case NamedEncoding::kOther:
        // Read as UTF-8: its bytes beyond ASCII would give other characters than its own
        // encoding says. A name that is none is the declaration's fault.
        if (name.size() <= 40 && std::all_of(name.begin(), name.end(), IsEncodingNameByte))
            return name;
        return std::string();
    default:
        return std::string();
    }
}

XmlFault Unreadable(std::size_t offset)
{
    XmlFault fault;
    fault.kind = Kind::kUnreadable;
    fault.offset = offset;
    return fault;
}

// Whether the document's top level is one element with nothing but comments and
// processing instructions beside it.
bool OneRoot(const pugi::xml_document& document)
{
    std::size_t roots = 0;
    for (pugi::xml_node top = document.first_child(); top; top = top.next_sibling()) {
        if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata)
            return false;
        roots += top.type() == pugi::node_element ? 1 : 0;
    }
    return roots == 1;
}

// The file's bytes once more, after the parser changed them in place.
using Reload = std::function<bool(Byte* into)>;

// The UTF-8 text of a file: the file's own bytes, or its conversion.
struct Utf8Text {
    Byte* bytes = nullptr;
    std::size_t size = 0;
    std::unique_ptr<ParserBuffer> converted;  // when the file is not UTF-8
};

Utf8Text TextOf(const Source& source, ParserBuffer& buffer, std::size_t size, Fault& fault)
{
    Utf8Text text{buffer.bytes, size, nullptr};
    if (!source.IsUtf8()) {
        text.converted = std::make_unique<ParserBuffer>(size * 2 + 4);
        text.size = source.Convert(text.converted->bytes, fault);
        text.bytes = text.converted->bytes;
    }
    return text;
}

// The careful pass over the body from the root's "<" at `root` (an offset of the text).
void ScanCarefully(const Byte* text, std::size_t size, std::size_t root, Fault& scanned)
{
    ScanBody(Text{text, text + size, scanned}, text + root);
}

// Reads and checks the bytes in buffer (of that size, with room for one byte more),
// which the document takes over.
XmlFault LoadBuffer(pugi::xml_document& document, ParserBuffer& buffer, std::size_t size, const Reload& reload)
{
    constexpr unsigned int kOptions = pugi::parse_default | pugi::parse_fragment;
    const Byte* const bytes = buffer.bytes;
    const pugi::xml_encoding encoding =
        ReadingEncoding(std::string_view(reinterpret_cast<const char*>(bytes), size));
    const Source source(bytes, size, encoding);
    Fault fault;  // at offsets of the file
    Utf8Text utf8 = TextOf(source, buffer, size, fault);
    Byte* const text = utf8.bytes;
    const std::size_t textSize = utf8.size;
    const Byte* const end = text + textSize;
    const bool utf8Bom = textSize >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 && source.IsUtf8();
    const Byte* const start = text + (utf8Bom ? 3 : 0);

    // What follows a byte order mark of another encoding is read wrongly throughout.
    const std::string foreign = source.ForeignByteOrderMark();
    const Byte* const first = SkipSpace(start, end);
    const bool noXml = foreign.empty() && first != end && *first != '<';
    std::string unread;
    if (!foreign.empty())
        fault.Take(0, foreign);
    else if (encoding != pugi::encoding_utf16_le && encoding != pugi::encoding_utf16_be &&
             encoding != pugi::encoding_utf32_le && encoding != pugi::encoding_utf32_be && !utf8Bom)
        unread = CheckDeclaredEncoding(bytes, size, fault);

    // The prolog is read exactly; the body quickly where it can be, with what the parser
    // then builds, else carefully.
    std::string root;
    std::size_t rootEnd = 0;                  // in the file
    std::size_t rootAt = kNowhere;            // the root's "<" in the text
    bool quick = false;
    if (foreign.empty() && !noXml) {
        Fault scanned;
        const Text checked{text, end, scanned};
        if (const Byte* element = ScanProlog(checked, start)) {
            Fault unused;
            const Byte* name = SkipName(Text{text, end, unused}, element + 1, "a start tag");
            if (name != nullptr) {
                root.assign(reinterpret_cast<const char*>(element + 1), static_cast<std::size_t>(name - element - 1));
                rootEnd = source.FileOffset(static_cast<std::size_t>(name - text));
            }
            rootAt = static_cast<std::size_t>(element - text);
            quick = QuickScanBody(Text{text, end, unused}, element);
            if (!quick)
                ScanBody(checked, element);
        }
        if (scanned.Found())
            fault.Take(source.FileOffset(scanned.offset), scanned.what, scanned.kind, scanned.cut);
    }

    // A file declaring an encoding that is not read is refused for its bytes beyond
    // ASCII; a fault at a byte below 0x80 is one in any encoding. Asked before the
    // parser changes the bytes in place.
    const bool beyondAscii = !unread.empty() && std::any_of(bytes, bytes + size, [](Byte c) { return c >= 0x80; });
    bool refuseUnread =
        beyondAscii && !quick && (!fault.Found() || (fault.offset < size && bytes[fault.offset] >= 0x80));

    // The parser takes the last byte of its buffer as its end mark: it gets a zero byte
    // to take, as in a buffer it copies itself.
    text[textSize] = 0;
    ParserBuffer& parsed = utf8.converted ? *utf8.converted : buffer;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace_own(parsed.Release(), textSize + 1, kOptions, pugi::encoding_utf8);
    utf8.converted.reset();

    if (quick) {
        // Sound when the parser read it whole, with one root and nothing beside it: then
        // the quotes paired as its values, and every "<" began a tag. Else the careful
        // pass reads the bytes as they were.
        if (!result || !OneRoot(document)) {
            ParserBuffer again(size + 1);
            if (!reload(again.bytes)) {
                document.reset();
                return Unreadable(0);
            }
            Fault ignored;  // told the first time
            const Source reread(again.bytes, size, encoding);
            Utf8Text retext = TextOf(reread, again, size, ignored);
            Fault scanned;
            ScanCarefully(retext.bytes, retext.size, rootAt, scanned);
            if (scanned.Found())
                fault.Take(source.FileOffset(scanned.offset), scanned.what, scanned.kind, scanned.cut);
            // The bytes read again are not those parsed: no verdict on what was parsed.
            if (!fault.Found() && result)
                fault.Take(0, "the file changed while it was read");
            refuseUnread =
                beyondAscii && (!fault.Found() || (fault.offset < size && again.bytes[fault.offset] >= 0x80));
        } else {
            refuseUnread = beyondAscii;
        }
    }

    XmlFault told;
    if (noXml) {
        told.kind = Kind::kNoXml;
        return told;
    }
    // What the check let pass and the parser did not is the parser's to tell.
    if (!fault.Found() && !result)
        fault.Take(source.FileOffset(static_cast<std::size_t>(result.offset)), result.description());
    if (!fault.Found() || fault.offset >= rootEnd)
        told.root = std::move(root);
    if (fault.Found() && fault.cut && told.root.empty()) {
        told.kind = Kind::kEndsBeforeRoot;
        told.offset = size > 0 ? size - 1 : 0;
        return told;
    }
    if (refuseUnread) {
        told.kind = Kind::kUnreadEncoding;
        told.what = unread;
        return told;
    }
    if (!fault.Found())
        return told;
    told.kind = fault.kind;
    told.what = fault.what;
    // Cut short, the file is named by its last byte, not by the place after it.
    told.offset = size > 0 ? std::min(fault.offset, size - 1) : 0;
    return told;
}


}  // namespace

XmlFault LoadWellFormed(pugi::xml_document& document, std::string_view bytes)
{
    ParserBuffer buffer(bytes.size() + 1);
    if (!bytes.empty())
        std::memcpy(buffer.bytes, bytes.data(), bytes.size());
    return LoadBuffer(document, buffer, bytes.size(), [&](Byte* into) {
        if (!bytes.empty())
            std::memcpy(into, bytes.data(), bytes.size());
        return true;
    });
}

XmlFault LoadWellFormed(pugi::xml_document& document, std::istream& stream)
{
    // The whole file in one buffer, which the parser then reads in place.
    const std::istream::pos_type start = stream.tellg();
    std::size_t size = 0;
    bool sized = false;
    if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
        const std::istream::pos_type end = stream.tellg();
        stream.seekg(start);
        if (end != std::istream::pos_type(-1) && end >= start && stream) {
            size = static_cast<std::size_t>(end - start);
            sized = true;
        }
    }
    if (!sized) {
        stream.clear();
        std::string bytes;
        char chunk[65536];
        while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0)
            bytes.append(chunk, static_cast<std::size_t>(stream.gcount()));
        if (stream.bad()) {
            document.reset();
            return Unreadable(bytes.size());
        }
        return LoadWellFormed(document, bytes);
    }
    ParserBuffer buffer(size + 1);
    stream.read(reinterpret_cast<char*>(buffer.bytes), static_cast<std::streamsize>(size));
    auto got = static_cast<std::size_t>(stream.gcount());
    if (got != size) {
        // A file buffer that fails throws inside and loses its count, not its place.
        const std::istream::pos_type at = stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        if (at != std::istream::pos_type(-1) && at >= start && static_cast<std::size_t>(at - start) < size)
            got = std::max(got, static_cast<std::size_t>(at - start));
        document.reset();
        return Unreadable(got);
    }
    // Read again only where the quick pass leaves the body to the careful one.
    return LoadBuffer(document, buffer, size, [&](Byte* into) {
        stream.clear();
        stream.seekg(start);
        stream.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(stream.gcount()) == size;
    });
}

}  // namespace ostrel::importers
