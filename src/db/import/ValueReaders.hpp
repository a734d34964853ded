// The readers of the database's value types (colours, 2D and 3D styles, placement
// matrices) for the framework's XML readers and for the import, with the types'
// labels in the readers' messages.
#pragma once

#include "db/Entities.hpp"

#include "ostrel/importers/XmlImport.hpp"

#include <glm/mat4x4.hpp>
#include <pugixml.hpp>

#include <string>

namespace ostrel::importers {

template <>
struct TypeLabel<tarvel::RGBColor> {
    static constexpr const char* value = "struct tarvel::RGBColor";
};
template <>
struct TypeLabel<tarvel::Style2D> {
    static constexpr const char* value = "class tarvel::Style2D";
};
template <>
struct TypeLabel<tarvel::Style3D> {
    static constexpr const char* value = "class tarvel::Style3D";
};
template <>
struct TypeLabel<std::wstring> {
    static constexpr const char* value =
        "class std::basic_string<char16_t,struct std::char_traits<char16_t>,class std::allocator<char16_t> >";
};

// "@blue", "@green", "@red", each optional.
template <>
tarvel::RGBColor ImportFromNode<tarvel::RGBColor>(const pugi::xml_node& element);
// "@colBlue", "@colGreen", "@colRed", "@layer", each optional.
template <>
tarvel::Style3D ImportFromNode<tarvel::Style3D>(const pugi::xml_node& element);

}  // namespace ostrel::importers

namespace tarvel {

class ImportContext;

// Readers that need the import's registry; found by the framework's Import<T>
// (element, query, context) through the context's namespace.
template <typename T>
T ImportFromNode(const pugi::xml_node& element, ImportContext& context);
// "@lineStyle" (looked up as a line style) and "@layer", each optional.
template <>
Style2D ImportFromNode<Style2D>(const pugi::xml_node& element, ImportContext& context);

namespace import {

// A placement matrix: "@M0" to "@M15", each optional; M(4r + c) is the element (r, c).
glm::dmat4 ReadMatrix(const pugi::xml_node& element);

}  // namespace import

}  // namespace tarvel
