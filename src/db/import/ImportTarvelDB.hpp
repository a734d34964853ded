// The import of a "geom" element into a database: its sections in their fixed order,
// each element read by the reader of its kind (configuration parameters, materials,
// line styles and sketches; parts with their solids, and assemblies).
#pragma once

#include "db/TarvelDB.hpp"
#include "db/import/ImportContext.hpp"

#include <pugixml.hpp>

namespace tarvel {

// Reads the sections of a "geom" element into the database, in their fixed order,
// and sets valid last. A reader error leaves by its exception with the database
// filled up to the element being read.
void ImportTarvelDB(ImportContext& context, const pugi::xml_node& geom, TarvelDB& database);
TarvelDB ImportTarvelDB(ImportContext& context, const pugi::xml_node& geom);

}  // namespace tarvel
