// Pictures from the repository (library logos) in the Images folder. A picture never
// overwrites a file there: it gets a free name, and when it equals the file that
// bears the URL's name it is dropped and that name is used. Names are compared as the
// host's file system compares them, and the add-on's own files there are no picture's.
#pragma once

#include <istream>
#include <string>

namespace tarvel {

// The interface picture every library part embeds, which the installation keeps in
// the Images folder.
constexpr const char* kInterfacePictureName = "zavidede_cad_de.png";

// True for the name of a file the add-on keeps in the Images folder for itself, in
// any letter case.
bool IsOwnImageName(const std::string& name);

// True for a name DownloadImage may give: one file name of the Images folder that the
// safe-name rule keeps as it is (no folder, "..", device name, short name's shape,
// control character or trailing dot), and not one of the add-on's own names. A logo
// name stored earlier is used only when it is one.
bool IsPlainImageName(const std::string& name);

// The name of the picture's file in the Images folder; "" when the URL is not http or
// https, the server answers anything but 2xx (an error, a redirect), the picture
// passes its size or time bound, or the transfer or the writing fails (the file is
// then removed again). A URL holding a control character is not requested, and its
// line waits with the transfers' (RecordControlCharacterLine). The URL's name is made
// safe (LocalNameFromUrl); one of the add-on's own names gets "_" in front.
std::wstring DownloadImage(const std::string& url);

// True when both streams are readable, have the same length and hold the same bytes.
bool StreamsEqual(std::istream& first, std::istream& second);

}  // namespace tarvel
