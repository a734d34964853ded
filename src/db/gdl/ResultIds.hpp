// The texts by which the ids of parts and assemblies stand in the unquoted result
// names of the 3D text.
#pragma once

#include "db/TarvelDB.hpp"
#include "db/gdl/GdlWriter.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvel {

// The writer's partResultIds and assemblyResultIds for the database: an id made only of
// A-Z, a-z, 0-9 and "_" stands as it is, unless an earlier id of its kind (in list
// order) differs from it only in letter case; any other id has its other characters
// mapped to "_", and where that text equals an id of its kind or the text of an earlier
// id of its kind, letter case aside, it takes the first suffix "_2", "_3", ... that
// equals none of them, so that distinct ids give result names that GDL, which ignores
// letter case in names, keeps apart.
void AssignResultIds(const TarvelDB& database, GdlWriter& writer);

namespace emit {

// Whether an id cannot stand in an unquoted GDL name as it is (it has characters
// outside A-Z, a-z, 0-9 and "_"), and the id with each such character (a surrogate
// pair is one) as "_".
bool NeedsBareNameText(std::wstring_view id);
std::wstring BareNameText(std::wstring_view id);
// The text AssignResultIds gave the id in one of the writer's result-id tables, or null.
const std::wstring* AssignedResultId(const std::unordered_map<std::wstring, std::wstring>& resultIds,
                                     const std::wstring& id);

}  // namespace emit

}  // namespace tarvel
