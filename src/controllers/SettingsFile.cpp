#include "controllers/SettingsFile.hpp"

#include "Main/Globals.hpp"
#include "ostrel/Text.hpp"

#include <boost/filesystem/operations.hpp>
#include <utf8.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

namespace tarvel {
namespace {

namespace fs = boost::filesystem;

// A write's temporary file lies beside the file it replaces: its name, then this.
constexpr const char* kTemporaryModel = ".%%%%-%%%%.tmp";
// Longer chains of symbolic links count as a loop.
constexpr int kMaxLinks = 40;

void RemoveQuietly(const fs::path& path)
{
    boost::system::error_code ignored;
    fs::remove(path, ignored);
}

// The file a write replaces: the path itself, or where its chain of symbolic links
// ends (a link to a file not made yet: that file), so that the link stays a link.
// False for a chain that does not end.
bool FollowLinks(fs::path& file)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        boost::system::error_code error;
        if (fs::symlink_status(file, error).type() != fs::symlink_file)
            return true;
        const fs::path target = fs::read_symlink(file, error);
        if (error)
            return false;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return false;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "<file name>.XXXX-XXXX.tmp" with the hexadecimal digits the model gives.
bool IsTemporaryName(const std::string& name, const std::string& fileName)
{
    const std::string model = fileName + kTemporaryModel;
    if (name.size() != model.size() || name.compare(0, fileName.size(), fileName) != 0)
        return false;
    for (std::size_t i = fileName.size(); i < model.size(); ++i)
        if (model[i] == '%' ? !IsHexDigit(name[i]) : name[i] != model[i])
            return false;
    return true;
}

// The path still names the open file (the same inode).
bool Names(int fd, const fs::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A new temporary file beside the target, open for writing and locked until it is
// closed. The lock tells a write under way from one that died: the system releases it
// with the process. -1 when none could be made.
int CreateLockedTemporary(const fs::path& target, fs::path& temporary)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        boost::system::error_code error;
        temporary = fs::unique_path(target.parent_path() / (target.filename().string() + kTemporaryModel), error);
        if (error)
            return -1;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A start-up's clean-up (of another host process) may have taken the file away
        // before the lock: then another name.
        if (::flock(fd, LOCK_EX) == 0 && Names(fd, temporary))
            return fd;
        if (Names(fd, temporary))
            ::unlink(temporary.c_str());
        ::close(fd);
    }
    return -1;
}

// Writes the bytes and forces them to the disk, so that the rename over the old file
// never leaves an empty or partial one behind after a crash. The file gets the mode
// when one is given.
bool WriteDurably(int fd, const std::string& bytes, std::optional<fs::perms> mode)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode & fs::perms_mask)) != 0)
        return false;
    return ::fsync(fd) == 0;
}

// Code points XML 1.0 can carry, of those valid UTF-8 can hold (surrogates it cannot).
bool IsXmlCharacter(std::uint32_t c) { return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xFFFE && c != 0xFFFF; }

// Walks UTF-8 text: each character with its bytes, and alone each byte that starts no
// UTF-8 sequence (an encoded surrogate among them).
template <typename Character, typename Stray>
void WalkUtf8(std::string_view text, Character character, Stray stray)
{
    auto at = text.begin();
    while (at != text.end()) {
        const auto invalid = utf8::find_invalid(at, text.end());
        while (at != invalid) {
            const auto start = at;
            const std::uint32_t c = utf8::unchecked::next(at);
            character(std::string_view(start, at), c);
        }
        // The rest is looked at again from the next byte.
        if (at != text.end())
            stray(static_cast<unsigned char>(*at++));
    }
}

void Note(LeftOutValues& leftOut, std::string name)
{
    if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
        leftOut.push_back(std::move(name));
}

// The value's name as the report gives it; the element's id (cleaned already) tells
// one library from another.
std::string ValueName(pugi::xml_node element, const char* what)
{
    std::string name = element.name();
    if (const pugi::xml_attribute id = element.attribute("id"))
        name += " \"" + ostrel::OneLineText(id.value()) + "\"";
    return ostrel::OneLineText(name) + " " + what;
}

// Every value of the document as XML 1.0 can carry it; pugixml keeps what a file gave
// as a reference and writes what it holds, either way as "&#1;". Walked without
// recursion: a file may nest deeply.
class Cleaner : public pugi::xml_tree_walker {
public:
    explicit Cleaner(LeftOutValues& leftOut) : leftOut_(leftOut) {}

    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_element) {
            std::vector<std::string> lost;
            for (pugi::xml_attribute attribute : node.attributes())
                if (Clean(attribute))
                    lost.emplace_back(attribute.name());
            for (const std::string& name : lost)
                Note(leftOut_, ValueName(node, ostrel::OneLineText(name).c_str()));
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            bool lost = false;
            const std::string kept = XmlCarriableText(node.value(), lost);
            if (lost) {
                node.set_value(kept.c_str());
                Note(leftOut_, ValueName(node.parent(), "text"));
            }
        }
        return true;
    }

private:
    static bool Clean(pugi::xml_attribute attribute)
    {
        bool lost = false;
        const std::string kept = XmlCarriableText(attribute.value(), lost);
        if (lost)
            attribute.set_value(kept.c_str());
        return lost;
    }

    LeftOutValues& leftOut_;
};

void Clean(pugi::xml_document& document, LeftOutValues& leftOut)
{
    Cleaner cleaner(leftOut);
    document.traverse(cleaner);
}

// UTF-16 units as UTF-8, lone surrogates (and units beyond 16 bits) left out.
std::string Utf8OfUnits(const std::wstring& text, bool& leftOut)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::uint32_t>(text[i]);
        std::uint32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
            static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 && static_cast<std::uint32_t>(text[i + 1]) <= 0xDFFF) {
            c = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
        } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0xFFFF) {
            leftOut = true;
            continue;
        }
        utf8::append(c, std::back_inserter(out));
    }
    return out;
}

// A temporary file of a write that died: no one holds its lock. It is removed.
void RemoveIfAbandoned(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // Still the same file: a write that ended meanwhile has renamed it away.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && Names(fd, path))
        ::unlink(path.c_str());
    ::close(fd);
}

}  // namespace

std::string XmlCarriableText(std::string_view text, bool& leftOut)
{
    leftOut = false;
    std::string kept;
    kept.reserve(text.size());
    bool noText = false;
    WalkUtf8(
        text,
        [&](std::string_view bytes, std::uint32_t c) {
            if (IsXmlCharacter(c))
                kept += bytes;
            else
                leftOut = true;
        },
        [&](unsigned char) { noText = true; });
    // A value that is no UTF-8 reads as no text at all: without its stray bytes it
    // would read as another text (another address, another id) after the next write.
    if (noText) {
        leftOut = true;
        kept.clear();
    }
    return kept;
}

void SetSettingsValue(pugi::xml_node element, const char* attribute, std::string_view text, LeftOutValues& leftOut)
{
    pugi::xml_attribute target = element.attribute(attribute);
    if (!target)
        target = element.append_attribute(attribute);
    bool lost = false;
    target.set_value(XmlCarriableText(text, lost).c_str());
    if (lost)
        Note(leftOut, ValueName(element, attribute));
}

void SetSettingsValue(pugi::xml_node element, const char* attribute, const std::wstring& text, LeftOutValues& leftOut)
{
    bool lost = false;
    const std::string utf8 = Utf8OfUnits(text, lost);
    SetSettingsValue(element, attribute, utf8, leftOut);
    if (lost)
        Note(leftOut, ValueName(element, attribute));
}

std::wstring SettingsFilePath() { return FullDataPath(settingsFile); }

SettingsLoad LoadSettingsDocument(const std::wstring& path, pugi::xml_document& document)
{
    document.reset();
    const boost::filesystem::path file = ostrel::WStringToPath(path);
    // A folder in the file's place opens as a stream on some systems: it is no file.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(file, error))
        return SettingsLoad::Missing;
    std::ifstream in = ostrel::OpenInputStream(file);
    if (!in.is_open())
        return SettingsLoad::Missing;
    const pugi::xml_parse_result result = document.load(in, pugi::parse_default, pugi::encoding_auto);
    return result ? SettingsLoad::Loaded : SettingsLoad::Damaged;
}

namespace {

bool RewriteLocked(const std::wstring& path,
                   const std::function<void(pugi::xml_node settings, LeftOutValues& leftOut)>& change,
                   LeftOutValues& leftOut)
{
    const fs::path file = ostrel::WStringToPath(path);
    const std::string rootName = ostrel::WStringToUtf8(settingsElementName);

    std::lock_guard lock(DataFilesMutex());
    pugi::xml_document document;
    const SettingsLoad load = LoadSettingsDocument(path, document);
    pugi::xml_node root = document.child(rootName.c_str());
    if (!root)
        root = document.append_child(rootName.c_str());
    change(root, leftOut);
    // What the file held (earlier versions wrote "&#1;") and what the change set some
    // other way.
    Clean(document, leftOut);

    std::ostringstream text;
    document.save(text, "\t", pugi::format_indent, pugi::encoding_auto);

    if (load == SettingsLoad::Damaged) {
        // The user's file is not lost for what did not parse: it stays beside.
        boost::system::error_code error;
        fs::copy_file(file, ostrel::WStringToPath(path + L".bad"), fs::copy_options::overwrite_existing, error);
        if (error)
            return false;
    }
    // A symbolic link stays one: the file it leads to is replaced.
    fs::path target = file;
    if (!FollowLinks(target))
        return false;
    // The file keeps its mode; a new one gets the default.
    std::optional<fs::perms> mode;
    boost::system::error_code missing;
    if (const fs::file_status status = fs::status(target, missing); fs::is_regular_file(status))
        mode = status.permissions();
    fs::path temporary;
    const int fd = CreateLockedTemporary(target, temporary);
    if (fd < 0)
        return false;
    bool written = WriteDurably(fd, text.str(), mode);
    if (written) {
        // A reader sees the old file or the new one, never a part of either.
        boost::system::error_code error;
        fs::rename(temporary, target, error);
        written = !error;
    }
    if (!written)
        RemoveQuietly(temporary);
    // The lock goes with the close, after the rename (the bytes are on the disk).
    ::close(fd);
    return written;
}

}  // namespace

bool RewriteSettings(const std::wstring& path,
                     const std::function<void(pugi::xml_node settings, LeftOutValues& leftOut)>& change,
                     const SettingsReport& report)
{
    LeftOutValues leftOut;
    const bool written = RewriteLocked(path, change, leftOut);
    // Said once the lock is let go: the report may be the host's, which does more.
    if (written && !leftOut.empty() && report) {
        std::string line = "Tarvel: Settings.xml cannot hold some characters of these values; they were written "
                           "without them: ";
        for (std::size_t i = 0; i < leftOut.size(); ++i)
            line += (i == 0 ? "" : ", ") + leftOut[i];
        report(line + ".");
    }
    return written;
}

void RemoveStaleSettingsTemporaries(const std::wstring& path)
{
    fs::path file = ostrel::WStringToPath(path);
    if (!FollowLinks(file))
        return;
    const std::string fileName = file.filename().string();
    std::lock_guard lock(DataFilesMutex());
    boost::system::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        boost::system::error_code ignored;
        const fs::path& entry = it->path();
        if (IsTemporaryName(entry.filename().string(), fileName) &&
            fs::symlink_status(entry, ignored).type() == fs::regular_file)
            RemoveIfAbandoned(entry);
    }
}

}  // namespace tarvel
