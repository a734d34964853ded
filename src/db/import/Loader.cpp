#include "db/import/ImportTarvelDB.hpp"

#include "ostrel/Exceptions.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/importers/WellFormed.hpp"
#include "ostrel/importers/XmlImport.hpp"
#include "ostrel/interop/HostApi.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <utf8.h>

#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace tarvel {
namespace {

void ReportImportError(const char* text) noexcept
{
    try {
        // The line may carry text of the file (a name, an encoding): kept to its line.
        const std::string line = ostrel::OneLineText(text != nullptr && *text != '\0' ? text : "Unknown exception");
        HostApi_Report(GS::UniString(line.c_str(), GS::CC_UTF8), false);
        HostApi_Report(GS::UniString("An error has occured while reading the database! See 'Session Report' for "
                                     "further details!",
                                     GS::CC_Default),
                       true);
    } catch (...) {
        // Out of memory for the report itself: the database stays marked not valid.
    }
}

// The import's error for a file that is not read whole.
std::string Refusal(const ostrel::importers::XmlFault& fault)
{
    using Kind = ostrel::importers::XmlFault::Kind;
    const std::string at = " at offset " + std::to_string(fault.offset);
    switch (fault.kind) {
    case Kind::kAttributeLists:
        return "the CAD data declares attribute lists in its DTD, which are not read," + at;
    case Kind::kUnreadEncoding:
        return "the CAD data declares the encoding " + fault.what +
               ", which is not read: save it as UTF-8 or ISO-8859-1";
    case Kind::kWrongEncoding:
        return "the CAD data declares the encoding " + fault.what + ", which its bytes are not in," + at;
    case Kind::kEndsBeforeRoot:
        return "the CAD data ends before its root element";
    default:
        return "the CAD data is not well-formed XML: " + fault.what + at;
    }
}

pugi::xml_node DocumentElement(const pugi::xml_document& document, const char* name)
{
    for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && std::strcmp(child.name(), name) == 0)
            return child;
    return pugi::xml_node();
}

}  // namespace

TarvelDB TarvelDB::LoadFromFile(const std::string& utf8Path)
{
    boost::filesystem::path path;
    try {
        path = ostrel::Utf8StringToPath(utf8Path);
    } catch (const utf8::exception&) {
        // A path that is no UTF-8 names no file that could be opened.
        throw ostrel::FileNotFoundException(utf8Path);
    }
    std::ifstream stream = ostrel::OpenInputStream(path);
    // A folder opens as a stream here (not on the host's system) but holds no file:
    // read as one it would be taken for a file too large to read.
    boost::system::error_code notFolder;
    if (!stream.is_open() || boost::filesystem::is_directory(path, notFolder))
        throw ostrel::FileNotFoundException(utf8Path);

    pugi::xml_document document;
    ostrel::importers::XmlFault fault;
    try {
        fault = ostrel::importers::LoadWellFormed(document, stream);
    } catch (const std::bad_alloc&) {
        throw ostrel::OstrelException("Not enough memory to read " + utf8Path);
    }
    // A read fault leaves no document to look for the root in.
    if (fault.kind == ostrel::importers::XmlFault::Kind::kUnreadable)
        throw ostrel::OstrelException("the file could not be read at offset " + std::to_string(fault.offset) + ": " +
                                      utf8Path);
    // A file that holds no XML, or whose root element is another, is not CAD data at all;
    // a fault before the root is the file's own.
    const pugi::xml_node geom = DocumentElement(document, "geom");
    if (fault.kind == ostrel::importers::XmlFault::Kind::kNoXml || (!fault.root.empty() && fault.root != "geom") ||
        (!fault && !geom))
        throw ostrel::OstrelException("Xml object geom not found in " + utf8Path);

    TarvelDB database;
    try {
        // A file that is not well-formed XML (a download cut short, a damaged or
        // hand-edited file), or that declares what the XML library does not read, is
        // not read at all: what the parser kept of it would silently give a product
        // with parts missing or values changed.
        if (fault)
            throw ostrel::importers::PugiXmlImportException(Refusal(fault));
        ImportContext context;
        ImportTarvelDB(context, geom, database);
    } catch (const std::exception& error) {
        // Whatever stops the import (a reader's error, memory) ends it the same way:
        // reported, and the database not valid.
        database.valid = false;
        ReportImportError(error.what());
    } catch (...) {
        database.valid = false;
        ReportImportError(nullptr);
    }
    return database;
}

}  // namespace tarvel
