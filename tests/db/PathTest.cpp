#include "db/import/Path.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

// Sections in several places, and look-alikes that are no elements, have other names
// or lie elsewhere; an attribute given twice counts by its first value, as in XPath.
constexpr const char* kDocument = R"(<geom>
  <materialsList><material id="m1"/><!--material--><material id="m2"/></materialsList>
  <materialList><material id="not-a-section"/></materialList>
  <part id="p1"><part id="nested"/></part>
  <materialsList><material id="m3"/><materials id="not-one"/></materialsList>
  <tvConfiguration><configParams><configPos id="c1"/></configParams></tvConfiguration>
  <tvConfiguration><configParams/><configParams><configPos id="c2"/></configParams></tvConfiguration>
  <sketchList><sketch id="s1" name="a"/><sketch id="s2" name="b"/><sketch id="s3" kind="a" name="a"/><sketch id="s4" name="b" name="c"/></sketchList>
  <part id="p2"/>
</geom>)";

std::vector<std::string> Ids(const pugi::xml_node& geom, const tarvel::import::Path& path)
{
    std::vector<std::string> ids;
    path.ForEachElement(geom, [&](const pugi::xml_node& element) { ids.push_back(element.attribute("id").value()); });
    return ids;
}

// The walk gives what XPath gives, in document order; a path it cannot walk goes to
// XPath, and the import's walk from geom's children, shared by its sections, agrees.
TEST(PathTest, TheWalkSelectsWhatXPathSelects)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kDocument));
    const pugi::xml_node geom = document.child("geom");
    const struct {
        const char* path;
        bool walkable;
    } cases[] = {
        {"materialsList/material", true},
        {"tvConfiguration/configParams/configPos", true},
        {"part", true},
        {"sketchList/sketch[@name='a']", true},
        {"sketchList/sketch[@name='b']", true},
        {"sketchList/sketch[@name='c']", true},
        {"nothing/here", true},
        {"//part", false},
        {"sketchList/sketch[1]", false},
        {"part/@id", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const tarvel::import::Path path(c.path);
        EXPECT_EQ(path.Walkable(), c.walkable);
        std::vector<std::string> byXPath;
        for (const pugi::xpath_node& found : geom.select_nodes(c.path))
            if (found.node() && found.node().type() == pugi::node_element)
                byXPath.push_back(found.node().attribute("id").value());
        EXPECT_EQ(Ids(geom, path), byXPath);
        if (!path.Walkable())
            continue;
        std::vector<std::string> fromChildren;
        for (pugi::xml_node child = geom.first_child(); child; child = child.next_sibling())
            if (path.FirstStepSelects(child, child.name()))
                path.ForEachElementBelow(child, [&](const pugi::xml_node& element) {
                    fromChildren.push_back(element.attribute("id").value());
                });
        EXPECT_EQ(fromChildren, byXPath);
    }
}

}  // namespace
