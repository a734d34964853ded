/*
 * Parses a query into child steps, each a name with an optional [@attribute='value'] test, and
 * matches elements against one step. A text that parses whole sets walkable_; any other text
 * returns early with it false, so ForEachElement runs that text through XPath.
 */
#include "db/import/Path.hpp"

#include <cstring>

namespace tarvel::import {
namespace {

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool ReadName(const char*& p, std::string& name)
{
    const char* start = p;
    // A name starts with a letter or underscore; digits, '-' and '.' may follow.
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_'))
        return false;
    while (IsNameChar(*p))
        ++p;
    name.assign(start, p);
    return true;
}

}  // namespace

Path::Path(const char* query) : text_(query)
{
    const char* p = query;
    for (;;) {
        Step step;
        if (!ReadName(p, step.name))
            return;
        if (*p == '[') {
            ++p;
            // The test must be written exactly as [@a='v']: spaces or double quotes leave the path
            // to XPath.
            if (*p++ != '@' || !ReadName(p, step.testAttribute) || *p++ != '=' || *p++ != '\'')
                return;
            const char* value = p;
            while (*p != '\0' && *p != '\'')
                ++p;
            if (*p != '\'')
                return;
            step.testValue.assign(value, p);
            ++p;
            if (*p++ != ']')
                return;
            step.test = true;
        }
        steps_.push_back(std::move(step));
        if (*p == '\0')
            break;
        // For example, "part[@type='x']/solid" gives two steps; a trailing '/' fails the next
        // ReadName, so the path is not walkable.
        if (*p++ != '/')
            return;
    }
    walkable_ = true;
}

bool Path::Matches(const pugi::xml_node& node, const Step& step) const
{
    return Matches(node, node.name(), step);
}

bool Path::Matches(const pugi::xml_node& node, const char* name, const Step& step) const
{
    // The first characters are compared before strcmp, so most other names are turned down at
    // once.
    if (name[0] != step.name[0] || std::strcmp(name, step.name.c_str()) != 0 || node.type() != pugi::node_element)
        return false;
    if (!step.test)
        return true;
    // As XPath compares: the first attribute of that name (of two the first counts).
    const pugi::xml_attribute attribute = node.attribute(step.testAttribute.c_str());
    return attribute && std::strcmp(attribute.value(), step.testValue.c_str()) == 0;
}

}  // namespace tarvel::import
