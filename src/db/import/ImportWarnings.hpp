// The import's warnings in the Session Report, each a "cad data xml import warning: "
// line without an alert: a missing optional value, and what the file asks that the
// database does not hold as written, which the import counts.
#pragma once

#include "ostrel/importers/XmlImport.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace tarvel {

// The warning for a missing optional value: "cad data xml import warning: empty "
// + query + ", node=" + element name, to the Session Report without an alert.
void ReportEmptyValue(const char* nodeName, const char* query);
// "cad data xml import warning: " + text: something the file asks that the database
// does not hold as written (a reference that names nothing, a number that is not
// plain). The import counts these in the database's lossWarnings.
void ReportImportWarning(const std::string& text);
// "not a plain number in " + query + ", node=" + element name, as ReportImportWarning.
void ReportNotPlainNumber(const char* nodeName, const char* query);

namespace import {

struct ImportWarnings;

// The warnings of one import on this thread, from its start to its end: the
// framework's readers report through the two reports above, the lines of repeated
// missing values and numbers that are not plain are handed over as they were built
// before, and the warnings of
// what is not taken as written are counted. Imports on several threads keep apart.
class ImportWarningsScope {
public:
    ImportWarningsScope();
    ~ImportWarningsScope();
    ImportWarningsScope(const ImportWarningsScope&) = delete;
    ImportWarningsScope& operator=(const ImportWarningsScope&) = delete;

    // The warnings of what the file asks that is not taken as written, so far.
    std::size_t Losses() const;

private:
    ostrel::importers::ScopedEmptyValueReport report_;
    std::unique_ptr<ImportWarnings> warnings_;
    ImportWarnings* previous_;
};

}  // namespace import

}  // namespace tarvel
