// File names in the Temp and Images folders taken from URLs and archives, which come
// from any program that writes the clipboard or answers as the repository. Each name
// is judged as the host's file system takes it: a device name there opens a device,
// a short name stands for the file it was made for, a trailing dot or blank is
// dropped, and letter case does not tell files apart.
#pragma once

#include <set>
#include <string>

namespace tarvel {

// True when the host's file system takes the name (one element of a path) as a
// device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM or LPT with a digit or a
// superscript 1, 2 or 3, in any letter case, also with any extension ("nul.tar.gz")
// or blanks before it ("COM1 .txt").
bool IsDeviceName(const std::string& name);

// True when the name has the shape of a short (8.3) name: a "~" and one or more
// digits just before a dot or at the end ("VERYLO~1.XML", "a~12", "~1"). On a volume
// that keeps short names such a name may open another file ("verylongname.xml").
bool HasShortNameShape(const std::string& name);
// The name with the "~" of each such shape written "_" ("VERYLO_1.XML").
std::string WithoutShortNameShape(std::string name);

// The simple upper-case mapping of a character (Unicode's, from the C library's C.UTF-8
// table, made once for the process); a surrogate stays as it is. Without that table
// every character beyond ASCII maps to U+FFFD, so that names compared through it are
// kept apart more often than needed, never less.
char32_t UpperCaseOf(char32_t code);

// The key under which the host's file system compares the name: each UTF-16 unit
// through its simple upper-case mapping (surrogates as they are). Two names of one
// key are one file there. Text that is not UTF-8 is its own key.
std::string FoldedName(const std::string& name);

// The name made safe for a file: characters a file name cannot hold (control
// characters, < > : " / \ | ? *) and bytes that are not UTF-8 become "_", and so do
// trailing dots and blanks and the "~" of a short name's shape ("VERYLO_1.XML"); a
// device name gets "_" in front; an empty name, "." and ".." become "artifact". A
// safe name is returned unchanged.
std::string MakeSafeFileName(const std::string& name);

// The last element of the URL ("/" and "\" both separate; a query stays part of
// it), made safe.
std::string LocalNameFromUrl(const std::string& url);

// The name, or "name_2.ext", "name_3.ext", ... when it is among `used`, compared as
// the host's file system compares names (FoldedName); the result is added to `used`.
std::string MakeUniqueName(const std::string& name, std::set<std::string>& used);

}  // namespace tarvel
