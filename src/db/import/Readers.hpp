// The one-pass readers of the import. The import's queries are fixed, so instead of
// running XPath for each value a reader takes the values of an element in one pass
// over its attributes and one over its children, each value the first in document
// order that its query selects: "@a" the first attribute a, "x" the first child
// element x, "x/@value" the first child x that has a value attribute, "x[@name='n']"
// the first child x with an attribute name of that value. A value is kept as its text
// (null when missing), so that nothing of the document is read twice; the framework's
// required and optional rules then apply to it as they apply to a query's result.
#pragma once

#include "db/import/Numbers.hpp"

#include "ostrel/importers/XmlImport.hpp"

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarvel::import {

// Whether a text (zero-terminated) is exactly the other.
inline bool Equal(const char* text, const char* other)
{
    while (*text != '\0' && *text == *other) {
        ++text;
        ++other;
    }
    return *text == *other;
}

// Whether a text (zero-terminated) is exactly the literal. The comparison stops at
// the first difference, at the latest at the text's end, so it reads nothing beyond.
template <std::size_t N, std::size_t... I>
bool IsEach(const char* text, const char (&literal)[N], std::index_sequence<I...>)
{
    return ((text[I] == literal[I]) && ...);
}

template <std::size_t N>
bool Is(const char* text, const char (&literal)[N])
{
    return IsEach(text, literal, std::make_index_sequence<N>());
}

// The text of the query's value on the element as wide text; plain ASCII is widened
// directly, anything else goes through the validating conversion. A value that is no
// UTF-8 is the reader's error of that value.
inline std::wstring WideOf(const char* text, const pugi::xml_node& element, const char* query)
{
    std::size_t length = 0;
    while (text[length] != '\0') {
        if (static_cast<unsigned char>(text[length]) >= 0x80)
            return ostrel::importers::WideValue(text, element.name(), query);
        ++length;
    }
    return std::wstring(text, text + length);
}

// The ASCII text, or false (then the wide form is needed).
inline bool AsciiText(const char* value, std::string_view& text)
{
    std::size_t length = 0;
    while (value[length] != '\0') {
        if (static_cast<unsigned char>(value[length]) >= 0x80)
            return false;
        ++length;
    }
    text = std::string_view(value, length);
    return true;
}

inline bool IsElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// The text of the element's first attribute of that name, null without one.
inline const char* AttributeText(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? attribute.value() : nullptr;
}

// The value attribute's text of a child, null without one.
inline const char* ValueText(const pugi::xml_node& child) { return AttributeText(child, "value"); }

// For "x/@value": the first child x with a value attribute.
inline void TakeValue(const char*& slot, const pugi::xml_node& child)
{
    if (slot == nullptr && IsElement(child))
        slot = ValueText(child);
}

// For "x": the first child element x.
inline void TakeElement(std::optional<pugi::xml_node>& slot, const pugi::xml_node& child)
{
    if (!slot && IsElement(child))
        slot = child;
}

// The first child element of that name.
inline pugi::xml_node FirstChildElement(const pugi::xml_node& element, const char* name)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (Equal(child.name(), name) && IsElement(child))
            return child;
    return pugi::xml_node();
}

// A point element: which of the names start, end and center its "name" attribute
// gives, and its coordinates "@x", "@y", "@z"; of an attribute given twice the first
// counts, as a [@name='n'] test and "@x" in XPath take it.
struct PointText {
    static constexpr unsigned kStart = 1, kEnd = 2, kCenter = 4;

    explicit PointText(const pugi::xml_node& element) : node(element)
    {
        bool nameSeen = false;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            const char* name = attribute.name();
            const int axis = name[0] - 'x';
            if (axis >= 0 && axis < 3 && name[1] == '\0') {
                if (coordinates[axis] == nullptr)
                    coordinates[axis] = attribute.value();
            } else if (Is(name, "name") && !nameSeen) {
                nameSeen = true;
                const char* value = attribute.value();
                named = Is(value, "start") ? kStart : Is(value, "end") ? kEnd : Is(value, "center") ? kCenter : 0;
            }
        }
    }

    pugi::xml_node node;  // the point element
    unsigned named = 0;
    const char* coordinates[3] = {nullptr, nullptr, nullptr};
};

// For "x[@name='n']" of points: the first child x whose names include n.
inline void TakePoint(std::optional<PointText>& slot, const PointText& point, unsigned name)
{
    if (!slot && (point.named & name) != 0)
        slot = point;
}

// The framework's rules over the texts and elements found.

// An optional value, read as a number or as wide text.
template <typename T>
T OptionalValue(const pugi::xml_node& element, const char* text, const char* query)
{
    return ostrel::importers::Optional<T>(text, element, query, [&](const char* found) {
        if constexpr (std::is_same_v<T, std::wstring>)
            return WideOf(found, element, query);
        else
            return NumberOfText<T>(found, element, query);
    });
}

// An optional text that is only compared: "" when missing.
inline const char* OptionalText(const pugi::xml_node& element, const char* text, const char* query)
{
    return text != nullptr ? text : ostrel::importers::Missing<const char*>(element, query, "");
}

// The entity an optional id refers to, looked up as the id's wide text would be; a
// missing id is the empty text, which finds nothing.
template <typename FindAscii, typename FindWide>
auto FindOptional(const pugi::xml_node& element, const char* text, const char* query, FindAscii&& findAscii,
                  FindWide&& findWide)
{
    if (text == nullptr)
        return findWide(ostrel::importers::Missing<std::wstring>(element, query));
    std::string_view ascii;
    if (AsciiText(text, ascii))
        return findAscii(ascii);
    return findWide(WideOf(text, element, query));
}

// A required element, of the value type T.
template <typename T>
pugi::xml_node RequiredElement(const std::optional<pugi::xml_node>& found, const char* query)
{
    return *ostrel::importers::Required<T>(found, query);
}

// A required point: a missing element or coordinate stops the import as its query
// would, in x, y, z order.
template <typename V>
V RequiredPoint(const std::optional<PointText>& point, const char* query)
{
    constexpr int n = V::length();
    static const char* const queries[3] = {"@x", "@y", "@z"};
    ostrel::importers::Required<V>(point, query);
    for (int i = 0; i < n; ++i)
        ostrel::importers::Required<V>(point->coordinates[i], queries[i]);
    V value;
    for (int i = 0; i < n; ++i)
        value[i] = NumberOfText<double>(point->coordinates[i], point->node, queries[i]);
    return value;
}

// The attributes the readers of named entities take.
struct Attributes {
    explicit Attributes(const pugi::xml_node& element)
    {
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            const char* name = attribute.name();
            const char** slot = nullptr;
            switch (name[0]) {
            case 'c':
                slot = Is(name, "colBlue") ? &colBlue : Is(name, "colGreen") ? &colGreen : Is(name, "colRed") ? &colRed
                                                                                                               : nullptr;
                break;
            case 'i':
                slot = Is(name, "id") ? &id : nullptr;
                break;
            case 'l':
                slot = Is(name, "line_def") ? &lineDef : nullptr;
                break;
            case 'm':
                slot = Is(name, "materialref") ? &materialRef : nullptr;
                break;
            case 'n':
                slot = Is(name, "name") ? &this->name : nullptr;
                break;
            case 'p':
                slot = Is(name, "pos") ? &pos : nullptr;
                break;
            case 't':
                slot = Is(name, "type") ? &type : nullptr;
                break;
            case 'v':
                slot = Is(name, "value") ? &value : nullptr;
                break;
            default:
                break;
            }
            if (slot != nullptr && *slot == nullptr)
                *slot = attribute.value();
        }
    }

    const char *id = nullptr, *name = nullptr, *materialRef = nullptr, *type = nullptr, *pos = nullptr,
               *value = nullptr, *lineDef = nullptr, *colBlue = nullptr, *colGreen = nullptr, *colRed = nullptr;
};

// What a line, arc or circle element holds.
struct EntryChildren {
    explicit EntryChildren(const pugi::xml_node& element)
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            if (Is(name, "style2D")) {
                TakeElement(style, child);
            } else if (Is(name, "point2D")) {
                if (!IsElement(child))
                    continue;
                const PointText point(child);
                TakePoint(start, point, PointText::kStart);
                TakePoint(end, point, PointText::kEnd);
                TakePoint(center, point, PointText::kCenter);
            } else if (Is(name, "angle")) {
                // An angle without a value attribute answers neither query.
                const char* value = IsElement(child) ? ValueText(child) : nullptr;
                if (value == nullptr)
                    continue;
                // Its first name attribute names it, as in XPath.
                const char* angle = AttributeText(child, "name");
                if (angle == nullptr)
                    continue;
                const char** slot = Is(angle, "start") ? &startAngle : Is(angle, "end") ? &endAngle : nullptr;
                if (slot != nullptr && *slot == nullptr)
                    *slot = value;
            } else if (Is(name, "radius")) {
                TakeValue(radius, child);
            }
        }
    }

    std::optional<pugi::xml_node> style;
    std::optional<PointText> start, end, center;
    const char* startAngle = nullptr;
    const char* endAngle = nullptr;
    const char* radius = nullptr;
};

// What a solid element holds.
struct SolidChildren {
    explicit SolidChildren(const pugi::xml_node& element)
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            switch (name[0]) {
            case 'a':
                if (Is(name, "angle")) {
                    TakeValue(angle, child);
                } else if (Is(name, "axis") && !axis && IsElement(child)) {
                    axis = PointText(child);
                }
                break;
            case 'b':
                if (Is(name, "bool_op"))
                    TakeElement(boolOp, child);
                break;
            case 'h':
                if (Is(name, "height"))
                    TakeValue(height, child);
                break;
            case 'l':
                if (Is(name, "length"))
                    TakeValue(length, child);
                break;
            case 'm':
                if (Is(name, "majorradius"))
                    TakeValue(majorRadius, child);
                else if (Is(name, "minorradius"))
                    TakeValue(minorRadius, child);
                break;
            case 'p':
                if (Is(name, "point3D") && IsElement(child)) {
                    const PointText point(child);
                    TakePoint(start, point, PointText::kStart);
                    TakePoint(end, point, PointText::kEnd);
                    TakePoint(center, point, PointText::kCenter);
                }
                break;
            case 'r':
                if (Is(name, "radius"))
                    TakeValue(radius, child);
                break;
            case 's':
                if (Is(name, "style3D"))
                    TakeElement(style, child);
                else if (Is(name, "sketchref"))
                    TakeValue(sketchRef, child);
                else if (Is(name, "sketch_transform"))
                    TakeElement(sketchTransform, child);
                break;
            case 't':
                if (Is(name, "transform"))
                    TakeElement(transform, child);
                break;
            default:
                break;
            }
        }
    }

    std::optional<pugi::xml_node> boolOp, style, transform, sketchTransform;
    std::optional<PointText> start, end, center, axis;
    const char *radius = nullptr, *height = nullptr, *majorRadius = nullptr, *minorRadius = nullptr,
               *length = nullptr, *angle = nullptr, *sketchRef = nullptr;
};

}  // namespace tarvel::import
