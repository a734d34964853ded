// Unpacking a downloaded zip archive into a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace tarvel {

// Longest entry name taken, in bytes; a longer one fails the extraction.
constexpr std::size_t kMaxZipEntryName = 255;

// True when the entry name, placed in the target folder with "/" and "\" as
// separators, stays inside it and names there what it says on the host's file
// system: not absolute, no "..", no drive or stream colon, no element that is a
// device name, has a short name's shape ("VERYLO~1.XML") or ends in a dot or a blank
// (but "."), valid UTF-8 and at most kMaxZipEntryName bytes.
bool IsSafeZipEntryName(const std::string& name);

// An extraction's own byte bound beside the deployment's, and what it wrote.
struct ZipBytes {
    // At most this many bytes for all entries, where it is less than the deployment's
    // maxZipBytes.
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Set by the extraction: the bytes it wrote (all kept when it succeeded), and
    // whether it was refused because the entries came to more than a bound.
    std::uint64_t written = 0;
    bool passed = false;
};

// Unpacks the archive into the folder (given with a trailing "\"). Entries are
// written under their stored names; no folders are made, so an entry in a folder
// that does not exist is left out, as are folder entries and entries without a name.
// entryName receives the entry to use: the last ".xml" entry written, or the first
// entry written when there is none. False when the archive does not open, writes
// nothing, or is refused: an unsafe entry name, two entries of one file (names the
// host's file system takes as one), an entry that is the archive itself, more
// entries or bytes than the deployment or `bytes` allow (refused before writing), or
// an entry that is damaged or cannot be written whole. A refused archive leaves none
// of its files behind. The cancel question, when given, is asked after every piece
// written; true ends the extraction like a failure.
bool ExtractZip(const std::wstring& zipPath, const std::wstring& folder, std::string& entryName,
                const std::function<bool()>& cancelled = {}, ZipBytes* bytes = nullptr);

}  // namespace tarvel
