// A deterministic generator of large, realistic CAD-data files: materials, line
// styles, sketches of lines, arcs and circles, parts of every solid kind with
// placements, and a tree of assemblies that shares its parts.
//
// Three kinds: a regular file, complete and tidy; a rough one, as real exports
// come: a missing optional value about every 900 bytes, elements the import does
// not know, deep assemblies, many sketches and materials, and two solids in five
// extruded or revolved; and an exporter's one, the regular file with its numbers
// written as many exporters write them: 17 significant digits (a double written to
// read back exactly), exponents ("6.12323e-17"), layers and flags of -1, blanks
// around some numbers. Every number of it is plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvel::bench {

enum class CadKind { Regular, Rough, Exporter };

struct GeneratedCad {
    std::string xml;
    std::size_t parts = 0;
    std::size_t solids = 0;
    std::size_t assemblies = 0;
    std::size_t components = 0;
    std::size_t sketches = 0;
    std::size_t materials = 0;
    std::size_t omissions = 0;  // optional values left out (rough files)
    std::size_t unknown = 0;    // elements of names the import does not know (rough files)
    std::size_t depth = 0;      // levels of assemblies
};

// About targetBytes of XML; the same seed and size give the same file.
GeneratedCad GenerateCad(std::size_t targetBytes, std::uint32_t seed = 1);
GeneratedCad GenerateRoughCad(std::size_t targetBytes, std::uint32_t seed = 1);
GeneratedCad GenerateExporterCad(std::size_t targetBytes, std::uint32_t seed = 1);
inline GeneratedCad GenerateCad(CadKind kind, std::size_t targetBytes, std::uint32_t seed = 1)
{
    switch (kind) {
    case CadKind::Rough:
        return GenerateRoughCad(targetBytes, seed);
    case CadKind::Exporter:
        return GenerateExporterCad(targetBytes, seed);
    case CadKind::Regular:
        break;
    }
    return GenerateCad(targetBytes, seed);
}

}  // namespace tarvel::bench
