/*
 * Reads the database's value types from XML elements: colours and 3D styles from their attributes,
 * 2D styles through the import context, and placement matrices from sixteen cell attributes. The
 * colour, 3D style and matrix readers walk the attribute list once and record the first value seen
 * for each name. They then hand each recorded text, null when absent, with its query to
 * OptionalValue, NumberOfText or Missing in a fixed order. The 2D style reader needs the
 * ImportContext to resolve its line style by id.
 */
#include "db/import/ValueReaders.hpp"

#include "db/import/ImportContext.hpp"
#include "db/import/Readers.hpp"

#include <string_view>

namespace ostrel::importers {

using tarvel::import::Is;
using tarvel::import::OptionalValue;

template <>
tarvel::RGBColor ImportFromNode<tarvel::RGBColor>(const pugi::xml_node& element)
{
    // One pass over the attributes; each takes the first of its name, and the
    // warnings follow in the fixed order.
    static const char* const queries[3] = {"@blue", "@green", "@red"};
    // Indexed like queries: an entry stays null when its attribute is absent, and a repeated
    // attribute is ignored because only a null slot is filled.
    const char* found[3] = {nullptr, nullptr, nullptr};
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        // Any other name maps to -1 and is skipped.
        const int index = Is(name, "blue") ? 0 : Is(name, "green") ? 1 : Is(name, "red") ? 2 : -1;
        if (index >= 0 && found[index] == nullptr)
            found[index] = attribute.value();
    }
    unsigned short values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        values[i] = OptionalValue<unsigned short>(element, found[i], queries[i]);
    tarvel::RGBColor color;
    color.blue = values[0];
    color.green = values[1];
    color.red = values[2];
    return color;
}

template <>
tarvel::Style3D ImportFromNode<tarvel::Style3D>(const pugi::xml_node& element)
{
    // One pass over the attributes; each takes the first of its name, and the
    // warnings follow in the fixed order.
    static const char* const queries[4] = {"@colBlue", "@colGreen", "@colRed", "@layer"};
    const char* found[4] = {nullptr, nullptr, nullptr, nullptr};
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        int index = -1;
        // The characters are tested one by one, so a name shorter than three stops at its
        // terminator, and "col" alone leaves an empty suffix that matches none of the three.
        if (name[0] == 'c' && name[1] == 'o' && name[2] == 'l')
            index = Is(name + 3, "Blue") ? 0 : Is(name + 3, "Green") ? 1 : Is(name + 3, "Red") ? 2 : -1;
        else if (Is(name, "layer"))
            index = 3;
        if (index >= 0 && found[index] == nullptr)
            found[index] = attribute.value();
    }
    tarvel::Style3D style;
    style.color.blue = OptionalValue<unsigned short>(element, found[0], queries[0]);
    style.color.green = OptionalValue<unsigned short>(element, found[1], queries[1]);
    style.color.red = OptionalValue<unsigned short>(element, found[2], queries[2]);
    style.layer = OptionalValue<int>(element, found[3], queries[3]);
    return style;
}

}  // namespace ostrel::importers

namespace tarvel {

namespace oi = ostrel::importers;

template <>
Style2D ImportFromNode<Style2D>(const pugi::xml_node& element, ImportContext& context)
{
    using namespace import;
    Style2D style;
    // FindOptional gets the attribute text and its query, together with both an ASCII and a
    // wide-string lookup into the context's line styles.
    style.lineStyle = FindOptional(
        element, AttributeText(element, "lineStyle"), "@lineStyle",
        [&](std::string_view id) { return context.FindLineStyleAscii(id); },
        [&](const std::wstring& id) { return context.FindLineStyle(id); });
    style.layer = OptionalValue<int>(element, AttributeText(element, "layer"), "@layer");
    return style;
}

namespace import {

glm::dmat4 ReadMatrix(const pugi::xml_node& element)
{
    static const char* const names[16] = {"@M0", "@M1", "@M2",  "@M3",  "@M4",  "@M5",  "@M6",  "@M7",
                                          "@M8", "@M9", "@M10", "@M11", "@M12", "@M13", "@M14", "@M15"};
    // One pass over the attributes, each read as it comes; the warnings for the
    // missing ones then follow in M0 to M15 order.
    glm::dmat4 matrix(0.0);
    // glm keeps each column contiguous, so cells[4c + r] is column c, row r.
    double* cells = &matrix[0][0];
    unsigned found = 0;  // bit i: "@M<i>" was read
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (name[0] != 'M' || name[1] < '0' || name[1] > '9')
            continue;
        // For example "M6" gives index 6, which is row 1, column 2, stored at (6 % 4) * 4 + 6 / 4
        // = 9, that is matrix[2][1].
        int index = name[1] - '0';
        // A two-digit number is accepted only from 10 to 15, so "M16", "M05" and "M100" are
        // skipped and the index always fits the 16-bit mask.
        if (name[2] != '\0') {
            if (index != 1 || name[2] < '0' || name[2] > '5' || name[3] != '\0')
                continue;
            index = 10 + (name[2] - '0');
        }
        // A repeated name keeps its first value.
        if ((found & (1u << index)) != 0)
            continue;
        found |= 1u << index;
        // M(4r + c) is (r, c)
        cells[(index % 4) * 4 + index / 4] = NumberOfText<double>(attribute.value(), element, names[index]);
    }
    // 0xFFFF has all sixteen bits set; otherwise each unread cell takes what Missing returns for
    // its own query.
    if (found != 0xFFFF)
        for (int i = 0; i < 16; ++i)
            if ((found & (1u << i)) == 0)
                cells[(i % 4) * 4 + i / 4] = oi::Missing<double>(element, names[i]);
    return matrix;
}
}  // namespace import

}  // namespace tarvel
