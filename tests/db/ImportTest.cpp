/*
 * Checks how CAD data in XML is read into a TarvelDB: the reader of each element and the warnings
 * it writes, the id registry, the checks that refuse a file before it is read, and how encodings
 * are detected. The fragment builders make XML pieces that write no warning on their own, so each
 * case's report shows only what its own change causes. A load either gives a valid database,
 * perhaps with warning lines starting with W, or ends with a fault line and kAlert and an invalid
 * database. ExpectRefused and ExpectWhole check those two outcomes through LoadFromFile, and other
 * cases compare the report's lines in order and then the database's contents.
 */
#include "DbSupport.hpp"

#include "db/import/ImportTarvelDB.hpp"
#include "db/import/ImportWarnings.hpp"
#include "db/import/ValueReaders.hpp"

#include "ostrel/Exceptions.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/importers/WellFormed.hpp"

#include <gtest/gtest.h>
#include <utf8.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

namespace {

using namespace tarvel;
using tarvel::testing::Geom;
using tarvel::testing::Script;
using Lines = std::vector<std::string>;

// This is the report's last line, and its only alert, whenever reading stops. ImportCases tells
// stopped cases from read ones by it.
const std::string kAlert = "An error has occured while reading the database! See 'Session Report' for further details!";
// The prefix of every warning line.
const std::string W = "cad data xml import warning: ";

// Complete fragments that write no warning.
std::string Material(const std::string& id, const std::string& name = "M", const std::string& skip = "")
{
    std::string xml = "<material id=\"" + id + "\" name=\"" + name + "\">";
    for (const char* c : {"ambient", "diffuse", "specular", "emissive"})
        if (skip != c)
            xml += std::string("<color name=\"") + c + "\" red=\"1\" green=\"2\" blue=\"3\"/>";
    return xml + "<shininess value=\"5\"/><transparency value=\"0.5\"/></material>";
}
// A valid operation and simple flag, giving op 0 and not simple.
const std::string kBoolOp = "<bool_op op=\"none\" simple=\"0\"/>";
// A style with all four attributes, so the solid writes no empty-value warning.
const std::string kStyle3D = "<style3D colRed=\"1\" colGreen=\"2\" colBlue=\"3\" layer=\"4\"/>";
// extra lands between the style and the points, which is where the transform case puts its
// transform element.
std::string Block(const std::string& extra = "")
{
    return "<solid_block>" + kBoolOp + kStyle3D + extra +
           "<point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><point3D name=\"end\" x=\"1\" y=\"1\" z=\"1\"/></solid_block>";
}
// The default type "geom" makes the part listed. The empty materialref writes no warning because
// the attribute is present.
std::string Part(const std::string& id, const std::string& geometry = Block(), const std::string& attrs = " type=\"geom\"",
                 const std::string& material = "")
{
    return "<part id=\"" + id + "\" name=\"n\" materialref=\"" + material + "\"" + attrs + "><geometry>" + geometry +
           "</geometry></part>";
}
// The assembly likewise carries an empty materialref, so it writes no warning.
std::string Assembly(const std::string& id, const std::string& inner, const std::string& attrs = "")
{
    return "<assembly id=\"" + id + "\" name=\"n\" materialref=\"\"" + attrs + ">" + inner + "</assembly>";
}
std::string Component(const std::string& of, const std::string& material = "")
{
    return "<component instance_of=\"" + of + "\" materialref=\"" + material + "\"/>";
}
// Author and format close most bodies. Without them the reader warns of their empty values, as the
// "empty geom" case shows.
const std::string kTail = "<author value=\"a\"/><format unit=\"mm\"/>";
// An empty lineStyle reference resolves to no line style without a warning, as the circle in the
// sketch case shows.
const std::string kStyle2D = "<style2D lineStyle=\"\" layer=\"0\"/>";

class ImportTest : public tarvel::testing::DbFixture {
protected:
    // A file refused whole: nothing of it is kept, and the report holds the line and the alert.
    void ExpectRefused(const std::string& bytes, const std::string& line)
    {
        // The report is cleared so lines and alerts from earlier loads do not count.
        Report().Clear();
        TarvelDB db;
        // A refused file raises no exception for the caller. The load returns a database that is
        // marked invalid and holds nothing.
        ASSERT_NO_THROW(db = TarvelDB::LoadFromFile(WriteCad(bytes)));
        EXPECT_FALSE(db.valid);
        EXPECT_TRUE(db.materials.empty());
        EXPECT_TRUE(db.parts.empty());
        EXPECT_TRUE(db.assemblies.empty());
        // There are exactly two lines, the fault and then the alert, and the alert is also the
        // report's only alert.
        EXPECT_EQ(ReportLines(), (Lines{line, kAlert}));
        EXPECT_EQ(Report().Alerts(), (Lines{kAlert}));
    }
    // A product of one material, part and assembly read whole, without a line.
    void ExpectWhole(const std::string& bytes, const std::wstring& material)
    {
        Report().Clear();
        // The file must read with no line at all and give exactly one material, part and assembly,
        // as NamedCad writes them. The material's name shows how the text was decoded.
        const TarvelDB db = TarvelDB::LoadFromFile(WriteCad(bytes));
        EXPECT_TRUE(db.valid);
        EXPECT_EQ(ReportLines(), Lines{});
        ASSERT_EQ(db.materials.size(), 1u);
        EXPECT_EQ(db.materials[0]->name, material);
        EXPECT_EQ(db.parts.size(), 1u);
        EXPECT_EQ(db.assemblies.size(), 1u);
    }
};

// body goes inside the root element, and check is left null where the report says enough.
struct Case {
    const char* what;
    std::string body;  // inside "geom"
    Lines report;      // every report line, alerts included, in order
    std::function<void(const TarvelDB&)> check;
};


TEST_F(ImportTest, ImportCases)
{
    // Each body is wrapped and loaded from a file. The report must match line for line, alerts
    // included, in order.
    const std::vector<Case> cases = {
        {"empty geom", "", {W + "empty @value, node=", W + "empty @unit, node="},
         [](const TarvelDB& db) {
             // Without author and format elements the reader warns with an empty node name. The
             // database stays valid, with empty author and unit.
             EXPECT_TRUE(db.valid);
             EXPECT_TRUE(db.author.empty());
             EXPECT_TRUE(db.unit.empty());
         }},
        {"author and format, first of each",
         "<author value=\"first\"/><author value=\"second\"/><format unit=\"cm\"/><format unit=\"mm\"/>",
         {},
         [](const TarvelDB& db) {
             // Of repeated author and format elements, only the first is read.
             EXPECT_EQ(db.author, L"first");
             EXPECT_EQ(db.unit, L"cm");
         }},
        {"author without value", "<author/><format unit=\"mm\"/>", {W + "empty @value, node=author"}, nullptr},
        {"configuration in two blocks, duplicate empty ids",
         "<tvConfiguration><configParams><configPos name=\"a\" value=\"1\" type=\"t\"/>"
         "<configPos name=\"b\" value=\"2\" type=\"t\"/></configParams></tvConfiguration>"
         "<tvConfiguration><configParams><configPos pos=\"3\" name=\"c\" value=\"3\" type=\"t\"/></configParams>"
         "</tvConfiguration>" +
             kTail,
         {W + "empty @pos, node=configPos", W + "empty @pos, node=configPos"},
         [](const TarvelDB& db) {
             // Both configuration blocks are read. a and b share the empty pos, and only the first
             // of them, a, is kept, while c keeps its pos 3.
             ASSERT_EQ(db.configParams.size(), 2u);
             EXPECT_EQ(db.configParams[0]->name, L"a");
             EXPECT_EQ(db.configParams[1]->name, L"c");
             EXPECT_EQ(db.configParams[1]->value, L"3");
         }},
        {"material values",
         "<materialsList>" + Material("m1", "Steel") + "</materialsList>" + kTail, {},
         [](const TarvelDB& db) {
             // Colour channels, shininess and transparency are read as numbers.
             ASSERT_EQ(db.materials.size(), 1u);
             const auto& m = *db.materials[0];
             EXPECT_EQ(m.name, L"Steel");
             EXPECT_EQ(m.specular.red, 1);
             EXPECT_EQ(m.specular.green, 2);
             EXPECT_EQ(m.specular.blue, 3);
             EXPECT_EQ(m.shininess, 5);
             EXPECT_EQ(m.transparency, 0.5);
         }},
        {"colours without attributes",
         "<materialsList><material id=\"m\" name=\"n\"><color name=\"ambient\"/><color name=\"diffuse\" red=\"255\"/>"
         "<color name=\"specular\" red=\"1\" green=\"1\" blue=\"1\"/><color name=\"emissive\" red=\"1\" green=\"1\" "
         "blue=\"1\"/></material></materialsList>" +
             kTail,
         {W + "empty @blue, node=color", W + "empty @green, node=color", W + "empty @red, node=color",
          W + "empty @blue, node=color", W + "empty @green, node=color", W + "empty shininess/@value, node=material",
          W + "empty transparency/@value, node=material"},
         [](const TarvelDB& db) {
             // Missing colour attributes read as 0, each with a warning. Within a colour the
             // warnings run blue, green, red, and missing shininess and transparency name their
             // query paths.
             ASSERT_EQ(db.materials.size(), 1u);
             EXPECT_EQ(db.materials[0]->diffuse.red, 255);
             EXPECT_EQ(db.materials[0]->diffuse.green, 0);
             EXPECT_EQ(db.materials[0]->ambient.red, 0);
         }},
        {"missing ambient colour of the third of five materials",
         "<materialsList>" + Material("1") + Material("2") + Material("3", "M", "ambient") + Material("4") +
             Material("5") + "</materialsList><lineStylesList><lineStyle id=\"l\"/></lineStylesList>" + kTail,
         {"Xml ImportError: No  result for query: color[@name='ambient'](looking for struct tarvel::RGBColor)", kAlert},
         [](const TarvelDB& db) {
             // Reading stops at material 3. Materials 1 and 2 stay, but the line styles, author
             // and unit after it are never read, and the database is invalid.
             EXPECT_FALSE(db.valid);
             EXPECT_EQ(db.materials.size(), 2u);
             EXPECT_TRUE(db.lineStyles.empty());
             EXPECT_TRUE(db.author.empty());
             EXPECT_TRUE(db.unit.empty());
         }},
        {"missing specular colour stops after ambient and diffuse",
         "<materialsList>" + Material("1", "M", "specular") + "</materialsList>",
         {"Xml ImportError: No  result for query: color[@name='specular'](looking for struct tarvel::RGBColor)",
          kAlert},
         [](const TarvelDB& db) { EXPECT_TRUE(db.materials.empty()); }},
        {"duplicate material ids: list keeps the first, references find the last",
         "<materialsList>" + Material("m", "first") + Material("m", "second") + "</materialsList>" +
             Part("P", Block(), " type=\"geom\"", "m") + kTail,
         {},
         [](const TarvelDB& db) {
             // The materials list keeps the first of two equal ids, while the registry keeps the
             // later one. So the part's reference finds the material named "second".
             ASSERT_EQ(db.materials.size(), 1u);
             EXPECT_EQ(db.materials[0]->name, L"first");
             ASSERT_EQ(db.parts.size(), 1u);
             ASSERT_TRUE(db.parts[0]->material);
             EXPECT_EQ(db.parts[0]->material->name, L"second");
         }},
        {"line style without attributes",
         "<lineStylesList><lineStyle/></lineStylesList>" + kTail,
         {W + "empty @id, node=lineStyle", W + "empty @name, node=lineStyle", W + "empty @colBlue, node=lineStyle",
          W + "empty @colGreen, node=lineStyle", W + "empty @colRed, node=lineStyle",
          W + "empty @line_def, node=lineStyle"},
         nullptr},
        {"sketch entries, line style found wherever it stands in its list",
         "<sketchList><sketch id=\"s\" name=\"n\"><outerWire><line2D><style2D lineStyle=\"late\" layer=\"7\"/>"
         "<point2D name=\"start\" x=\"1\" y=\"2\"/><point2D name=\"end\" x=\"3\" y=\"4\"/></line2D>"
         "<Arc2D/><!-- c --><circle2D>" +
             kStyle2D +
             "<point2D name=\"center\" x=\"5\" y=\"6\"/><radius value=\"7\"/></circle2D></outerWire></sketch>"
             "</sketchList><lineStylesList><lineStyle id=\"late\" name=\"n\" colRed=\"1\" colGreen=\"1\" "
             "colBlue=\"1\" line_def=\"d\"/></lineStylesList><lineStyle id=\"outside\"/>" +
             kTail,
         {},
         [](const TarvelDB& db) {
             // The line style resolves even though its list stands after the sketch. The element
             // named Arc2D, with a capital, and the comment add no entry and write nothing. The
             // lineStyle outside its list is not counted, and an empty reference gives the circle
             // no style.
             ASSERT_EQ(db.sketches.size(), 1u);
             const auto& entries = db.sketches[0]->entries;
             ASSERT_EQ(entries.size(), 2u);
             auto line = std::dynamic_pointer_cast<Line2D>(entries[0]);
             ASSERT_TRUE(line);
             EXPECT_EQ(line->end, glm::dvec2(3, 4));
             ASSERT_TRUE(line->style.lineStyle);
             EXPECT_EQ(line->style.lineStyle->id, L"late");
             EXPECT_EQ(line->style.layer, 7);
             auto circle = std::dynamic_pointer_cast<Circle2D>(entries[1]);
             ASSERT_TRUE(circle);
             EXPECT_EQ(circle->radius, 7);
             EXPECT_FALSE(circle->style.lineStyle);
             EXPECT_EQ(db.lineStyles.size(), 1u);
         }},
        {"arc without angles",
         "<sketchList><sketch id=\"s\" name=\"n\"><outerWire><arc2D>" + kStyle2D +
             "<point2D name=\"center\" x=\"0\" y=\"0\"/><radius value=\"2\"/></arc2D></outerWire></sketch>"
             "</sketchList>" +
             kTail,
         {W + "empty angle[@name='start']/@value, node=arc2D", W + "empty angle[@name='end']/@value, node=arc2D"},
         nullptr},
        {"line whose end point lacks y",
         "<sketchList><sketch id=\"s\" name=\"n\"><outerWire><line2D>" + kStyle2D +
             "<point2D name=\"start\" x=\"1\" y=\"2\"/><point2D name=\"end\" x=\"3\"/></line2D></outerWire></sketch>"
             "</sketchList>",
         {"Xml ImportError: No  result for query: @y(looking for struct glm::detail::tvec2<double,0>)", kAlert},
         [](const TarvelDB& db) { EXPECT_TRUE(db.sketches.empty()); }},
        {"line without style",
         "<sketchList><sketch id=\"s\"><outerWire><line2D/></outerWire></sketch></sketchList>",
         {W + "empty @name, node=sketch",
          "Xml ImportError: No  result for query: style2D(looking for class tarvel::Style2D)", kAlert},
         nullptr},
        {"point without z",
         Part("P", "<solid_block>" + kBoolOp + kStyle3D + "<point3D name=\"start\" x=\"0\" y=\"0\"/></solid_block>"),
         {"Xml ImportError: No  result for query: @z(looking for struct glm::detail::tvec3<double,0>)", kAlert},
         [](const TarvelDB& db) { EXPECT_TRUE(db.parts.empty()); }},
        {"point lacking x and z reports x",
         Part("P", "<solid_block>" + kBoolOp + kStyle3D + "<point3D name=\"start\" y=\"0\"/></solid_block>"),
         {"Xml ImportError: No  result for query: @x(looking for struct glm::detail::tvec3<double,0>)", kAlert},
         nullptr},
        {"block without end point",
         Part("P", "<solid_block>" + kBoolOp + kStyle3D + "<point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/></solid_block>"),
         {"Xml ImportError: No  result for query: point3D[@name='end'](looking for struct "
          "glm::detail::tvec3<double,0>)",
          kAlert},
         nullptr},
        {"solid without bool_op and style attributes",
         Part("P", "<solid_sphere><style3D/><point3D name=\"center\" x=\"0\" y=\"0\" z=\"0\"/><radius "
                   "value=\"1\"/></solid_sphere>") +
             kTail,
         {W + "empty @op, node=", W + "empty @simple, node=", W + "empty @colBlue, node=style3D",
          W + "empty @colGreen, node=style3D", W + "empty @colRed, node=style3D", W + "empty @layer, node=style3D"},
         [](const TarvelDB& db) {
             // Without bool_op, the solid has op 0 and is not simple, with warnings that name no
             // node. Missing style attributes read as 0.
             ASSERT_EQ(db.parts.size(), 1u);
             const auto& s = *db.parts[0]->solids[0];
             EXPECT_EQ(s.boolOp, 0);
             EXPECT_FALSE(s.simple);
             EXPECT_EQ(s.style.layer, 0);
         }},
        {"boolean operations and simple flags",
         Part("P", Block().replace(Block().find(kBoolOp), kBoolOp.size(), "<bool_op op=\"union\" simple=\"1\"/>") +
                       Block().replace(Block().find(kBoolOp), kBoolOp.size(), "<bool_op op=\"Union\" simple=\"yes\"/>") +
                       Block().replace(Block().find(kBoolOp), kBoolOp.size(), "<bool_op op=\"subtract\" simple=\"1\"/>") +
                       Block().replace(Block().find(kBoolOp), kBoolOp.size(), "<bool_op op=\"intersect\" simple=\"2\"/>")) +
             kTail,
         {W + "op 'Union' of a solid_block of part P is none of union, subtract, intersect, none: the solid has no "
              "operation",
          W + "not a plain number in @simple, node=bool_op"},
         [](const TarvelDB& db) {
             // Operation names are matched exactly: "Union" is unknown, warned about, and read as
             // 0. A simple flag of "yes" is not a plain number and reads false, while "2" also
             // reads false but without a warning.
             ASSERT_EQ(db.parts.size(), 1u);
             const auto& s = db.parts[0]->solids;
             ASSERT_EQ(s.size(), 4u);
             EXPECT_EQ(s[0]->boolOp, 1);
             EXPECT_TRUE(s[0]->simple);
             EXPECT_EQ(s[1]->boolOp, 0);
             EXPECT_FALSE(s[1]->simple);
             EXPECT_EQ(s[2]->boolOp, 2);
             EXPECT_EQ(s[3]->boolOp, 3);
             EXPECT_FALSE(s[3]->simple);
         }},
        {"transform without M15",
         Part("P", Block("<transform M0=\"1\" M1=\"2\" M2=\"3\" M3=\"4\" M4=\"5\" M5=\"6\" M6=\"7\" M7=\"8\" M8=\"9\" "
                         "M9=\"10\" M10=\"11\" M11=\"12\" M12=\"13\" M13=\"14\" M14=\"15\"/>")) +
             kTail,
         {W + "empty @M15, node=transform"},
         [](const TarvelDB& db) {
             // Cell Mk of the element lands in m[k % 4][k / 4], as the three checks show. The
             // missing M15 leaves m[3][3] at 0 with a warning.
             const auto& m = db.parts[0]->solids[0]->transform;
             EXPECT_EQ(m[3][3], 0);
             EXPECT_EQ(m[1][0], 2);   // M1: row 0, column 1
             EXPECT_EQ(m[0][3], 13);  // M12: row 3, column 0
             EXPECT_EQ(m[3][2], 12);  // M11: row 2, column 3
         }},
        {"every solid kind",
         Part("P",
              "<solid_cone>" + kBoolOp + kStyle3D +
                  "<point3D name=\"start\" x=\"1\" y=\"2\" z=\"3\"/><radius value=\"4\"/><height value=\"5\"/>"
                  "</solid_cone><solid_cylinder>" +
                  kBoolOp + kStyle3D +
                  "<point3D name=\"start\" x=\"1\" y=\"2\" z=\"3\"/><radius value=\"4\"/><height value=\"5\"/>"
                  "</solid_cylinder><solid_torus>" +
                  kBoolOp + kStyle3D +
                  "<point3D name=\"center\" x=\"1\" y=\"2\" z=\"3\"/><majorradius value=\"4\"/><minorradius "
                  "value=\"5\"/></solid_torus><solid_extrude>" +
                  kBoolOp + kStyle3D +
                  "<point3D name=\"start\" x=\"1\" y=\"2\" z=\"3\"/><length value=\"4\"/><angle value=\"5\"/>"
                  "<sketchref value=\"s\"/></solid_extrude><solid_revolve>" +
                  kBoolOp + kStyle3D +
                  "<point3D name=\"start\" x=\"1\" y=\"2\" z=\"3\"/><axis x=\"0\" y=\"1\" z=\"0\"/><angle "
                  "value=\"90\"/><sketchref value=\"nothing\"/></solid_revolve><solid_unknown/>") +
             "<sketchList><sketch id=\"s\" name=\"n\"/></sketchList>" + kTail,
         {W + "no element nothing for sketchref/@value, node=solid_revolve",
          W + "unknown element solid_unknown in geometry of part P, skipped"},
         [](const TarvelDB& db) {
             // The extrude finds sketch s even though it is declared after the part. The revolve's
             // unknown sketch leaves it null with a warning, and its sketchTransform stays the
             // identity. The unknown solid element is skipped with a warning, which leaves five
             // solids.
             const auto& s = db.parts[0]->solids;
             ASSERT_EQ(s.size(), 5u);
             auto cone = std::dynamic_pointer_cast<Cone3D>(s[0]);
             ASSERT_TRUE(cone);
             EXPECT_EQ(cone->start, glm::dvec3(1, 2, 3));
             EXPECT_EQ(cone->height, 5);
             EXPECT_TRUE(std::dynamic_pointer_cast<Cylinder3D>(s[1]));
             auto torus = std::dynamic_pointer_cast<Torus3D>(s[2]);
             ASSERT_TRUE(torus);
             EXPECT_EQ(torus->minorRadius, 5);
             auto extrude = std::dynamic_pointer_cast<Extrude3D>(s[3]);
             ASSERT_TRUE(extrude);
             EXPECT_EQ(extrude->angle, 5);
             ASSERT_TRUE(extrude->sketch);
             EXPECT_EQ(extrude->sketch->id, L"s");
             auto revolve = std::dynamic_pointer_cast<Revolve3D>(s[4]);
             ASSERT_TRUE(revolve);
             EXPECT_EQ(revolve->axis, glm::dvec3(0, 1, 0));
             EXPECT_FALSE(revolve->sketch);
             EXPECT_EQ(revolve->sketchTransform, glm::dmat4(1.0));
         }},
        {"each query takes its first match in document order",
         Part("P",
              "<solid_block>" + kBoolOp + kStyle3D +
                  // of two equal attributes the first counts, a name as a coordinate
                  "<point3D name=\"start\" name=\"end\" x=\"1\" y=\"2\" z=\"3\" x=\"9\"/>"
                  "<point3D name=\"end\" x=\"7\" y=\"7\" z=\"7\"/></solid_block><solid_cone>" +
                  kBoolOp + kStyle3D +
                  // a radius without value is passed over for the next one
                  "<point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><radius/><radius value=\"4\"/>"
                  "<radius value=\"8\"/><height value=\"5\"/></solid_cone>" +
                  "<solid_sphere><bool_op op=\"union\" op=\"subtract\" simple=\"1\"/>" + kStyle3D +
                  "<point3D name=\"center\" x=\"0\" y=\"0\" z=\"0\"/><radius value=\"1\"/></solid_sphere>") +
             "<sketchList><sketch id=\"s\" name=\"n\"><outerWire><arc2D>" + kStyle2D +
             "<point2D name=\"center\" x=\"0\" y=\"0\"/><angle name=\"start\"/><angle name=\"x\" "
             "name=\"start\" value=\"45\"/><angle name=\"start\" name=\"x\" value=\"30\"/>"
             "<angle name=\"end\" value=\"60\"/><radius value=\"2\"/></arc2D>"
             "</outerWire></sketch></sketchList><materialsList>" +
             Material("m").insert(std::string("<material id=\"m\" name=\"M\">").size(),
                                  "<color name=\"x\" name=\"diffuse\" red=\"9\" green=\"9\" blue=\"9\"/>") +
             "</materialsList>" + kTail,
         {},
         [](const TarvelDB& db) {
             // First-match rules, traced. The block's point takes name "start" and x 1 from the
             // first of each attribute. The cone skips a radius without value and takes 4, not 8,
             // with no warning. The sphere's op is union. Among the angles, the one whose first
             // name is x does not count, the one without value is passed over, and 30 is taken.
             // The colour whose first name is x does not replace diffuse.
             const auto& s = db.parts.at(0)->solids;
             ASSERT_EQ(s.size(), 3u);
             auto block = std::dynamic_pointer_cast<Block3D>(s[0]);
             ASSERT_TRUE(block);
             EXPECT_EQ(block->start, glm::dvec3(1, 2, 3));
             EXPECT_EQ(block->end, glm::dvec3(7, 7, 7));
             auto cone = std::dynamic_pointer_cast<Cone3D>(s[1]);
             ASSERT_TRUE(cone);
             EXPECT_EQ(cone->radius, 4);
             EXPECT_EQ(s[2]->boolOp, 1);
             auto arc = std::dynamic_pointer_cast<Arc2D>(db.sketches.at(0)->entries.at(0));
             ASSERT_TRUE(arc);
             EXPECT_EQ(arc->startAngle, 30);
             EXPECT_EQ(arc->endAngle, 60);
             EXPECT_EQ(db.materials.at(0)->diffuse.red, 1);
         }},
        {"revolve without axis",
         Part("P", "<solid_revolve>" + kBoolOp + kStyle3D + "<point3D name=\"start\" x=\"1\" y=\"2\" z=\"3\"/>"
                   "</solid_revolve>"),
         {"Xml ImportError: No  result for query: axis(looking for struct glm::detail::tvec3<double,0>)", kAlert},
         nullptr},
        {"parts without listed solids are registered but not listed",
         Part("T", Block(), " type=\"other\"") + Part("G", "<!-- nothing --><solid/>") +
             "<part id=\"N\" name=\"n\" materialref=\"\" type=\"geom\"/>" +
             Assembly("A", Component("T") + Component("G") + Component("N")) + kTail,
         {W + "unknown element solid in geometry of part G, skipped"},
         [](const TarvelDB& db) {
             // Three kinds of part are not listed: one of another type, one whose geometry holds
             // only unknown elements, and one without geometry. All three are still registered,
             // since the assembly finds each of them.
             EXPECT_TRUE(db.parts.empty());
             ASSERT_EQ(db.assemblies.size(), 1u);
             ASSERT_EQ(db.assemblies[0]->children.size(), 3u);
             EXPECT_EQ(db.assemblies[0]->children[0]->id, L"T");
         }},
        {"part type geom and nested parts",
         Part("P", Block(), " type=\"geom\"") + "<group>" + Part("Nested") + "</group>" + kTail, {},
         [](const TarvelDB& db) {
             // The part standing inside <group> is not listed.
             ASSERT_EQ(db.parts.size(), 1u);
             EXPECT_EQ(db.parts[0]->id, L"P");
         }},
        {"part without type reads its geometry", Part("P", Block(), "") + kTail, {W + "empty @type, node=part"},
         [](const TarvelDB& db) { EXPECT_EQ(db.parts.size(), 1u); }},
        {"part and assembly with one id: the later registration wins",
         Part("X") + Assembly("X", "") + Assembly("A", Component("X")) + kTail, {},
         [](const TarvelDB& db) {
             // The assembly X, registered after the part X, is what the component finds.
             ASSERT_EQ(db.assemblies.size(), 2u);
             ASSERT_EQ(db.assemblies[1]->children.size(), 1u);
             EXPECT_EQ(db.assemblies[1]->children[0].get(), db.assemblies[0].get());
         }},
        {"ids differ by letter case",
         Part("p") + Part("P") + Assembly("A", Component("P")) + kTail, {},
         [](const TarvelDB& db) {
             // Ids are case-sensitive: the component "P" finds the second part, not "p".
             ASSERT_EQ(db.parts.size(), 2u);
             EXPECT_EQ(db.assemblies[0]->children[0].get(), db.parts[1].get());
         }},
        {"empty id is listed but never found",
         Part("") + Assembly("A", Component("")) + kTail,
         {W + "no element  for @instance_of, node=component, skipped"},
         [](const TarvelDB& db) {
             // The part with the empty id is listed, but the registry keeps no empty id. So the
             // component finds nothing, warns, and is skipped.
             EXPECT_EQ(db.parts.size(), 1u);
             EXPECT_TRUE(db.assemblies[0]->children.empty());
         }},
        {"bool modes: the last recognised attribute decides",
         Assembly("A", "<attributeList><attrib name=\"tv_prop_bool_op\" value=\"3-union,all\"/><attrib "
                       "name=\"tv_prop_bool_op\" value=\"4-subtract,all\"/></attributeList>") +
             Assembly("B", "<attributeList><attrib name=\"tv_prop_bool_op\" value=\"4-subtract,all\"/><attrib "
                           "name=\"tv_prop_bool_op\" value=\"9-other\"/></attributeList>") +
             Assembly("C", "<attributeList><attrib name=\"TV_PROP_BOOL_OP\" value=\"3-union,all\"/></attributeList>") +
             Assembly("D", "<attributeList><attrib name=\"tv_prop_bool_op\" value=\"6-intersect,all\"/>"
                           "</attributeList>") +
             kTail,
         {},
         [](const TarvelDB& db) {
             // A holds union and then subtract, and ends as SUBTRACT_ALL. B's unrecognised second
             // value leaves its earlier subtract in place. C's attribute name in capitals is not
             // recognised, so C stays NONE. D reads as INTERSECT_ALL.
             ASSERT_EQ(db.assemblies.size(), 4u);
             EXPECT_EQ(db.assemblies[0]->boolMode, "SUBTRACT_ALL");
             EXPECT_EQ(db.assemblies[1]->boolMode, "SUBTRACT_ALL");
             EXPECT_EQ(db.assemblies[2]->boolMode, "NONE");
             EXPECT_EQ(db.assemblies[3]->boolMode, "INTERSECT_ALL");
         }},
        {"attrib without name and value",
         Assembly("A", "<attributeList><attrib/><attrib name=\"tv_prop_bool_op\"/></attributeList>") + kTail,
         {W + "empty @name, node=attrib", W + "empty @value, node=attrib"}, nullptr},
        {"one missing value on elements of different names in turn names each element",
         "<assembly id=\"A\"><attributeList><attrib value=\"x\"/></attributeList></assembly>"
         "<assembly id=\"B\"><attributeList><attrib value=\"x\"/></attributeList></assembly>" +
             kTail,
         {W + "empty @name, node=assembly", W + "empty @materialref, node=assembly", W + "empty @name, node=attrib",
          W + "empty @name, node=assembly", W + "empty @materialref, node=assembly", W + "empty @name, node=attrib"},
         nullptr},
        {"component materials are set on the shared element, the last one wins",
         "<materialsList>" + Material("a", "A") + Material("b", "B") + "</materialsList>" + Part("P") +
             Assembly("A1", Component("P", "a")) + Assembly("A2", Component("P", "b")) + kTail,
         {},
         [](const TarvelDB& db) {
             // A component's material is set on the part object it names, shared by every listing.
             // A2's "b" overwrites A1's "a", so A1's child shows B too.
             ASSERT_TRUE(db.parts[0]->material);
             EXPECT_EQ(db.parts[0]->material->name, L"B");
             EXPECT_EQ(db.assemblies[0]->children[0]->material->name, L"B");
         }},
        {"component material naming nothing clears it, an empty one keeps it",
         "<materialsList>" + Material("a", "A") + "</materialsList>" + Part("P", Block(), " type=\"\"", "a") + Part("Q", Block(), " type=\"\"", "a") +
             Assembly("A", Component("P", "unknown") + Component("Q", "")) + kTail,
         {W + "no element unknown for @materialref, node=component"},
         [](const TarvelDB& db) {
             // A reference that names no material clears the part's material, with a warning. An
             // empty reference keeps what the part had.
             EXPECT_FALSE(db.parts[0]->material);
             ASSERT_TRUE(db.parts[1]->material);
         }},
        {"component without material reference",
         Part("P") + Assembly("A", "<component instance_of=\"P\"/>") + kTail, {W + "empty @materialref, node=component"},
         nullptr},
        {"component without instance_of",
         Part("P") + Assembly("A", "<component materialref=\"\"/>") + Assembly("B", ""),
         {"Xml ImportError: No  result for query: @instance_of(looking for class std::basic_string<char16_t,struct "
          "std::char_traits<char16_t>,class std::allocator<char16_t> >)",
          kAlert},
         [](const TarvelDB& db) {
             // A component without instance_of stops the read. The part read before it stays, but
             // neither A nor the later B is kept.
             EXPECT_EQ(db.parts.size(), 1u);
             EXPECT_TRUE(db.assemblies.empty());
         }},
        {"components naming later, unknown or their own assembly are skipped",
         Part("P") + Assembly("A", Component("P") + Component("B") + Component("A", "x") + Component("nope")) +
             Assembly("B", Component("A")) + kTail,
         {W + "no element B for @instance_of, node=component, skipped",
          W + "assembly A lists itself in @instance_of, node=component, skipped",
          W + "no element nope for @instance_of, node=component, skipped"},
         [](const TarvelDB& db) {
             // Components are resolved while each assembly is read, so A cannot find B, which is
             // registered after it, while B finds A. A self-listing and an unknown id are each
             // skipped with a warning.
             ASSERT_EQ(db.assemblies.size(), 2u);
             ASSERT_EQ(db.assemblies[0]->children.size(), 1u);
             EXPECT_EQ(db.assemblies[0]->children[0]->id, L"P");
             ASSERT_EQ(db.assemblies[1]->children.size(), 1u);
         }},
        // The ids named in a warning stand as the file writes them.
        {"references beyond ASCII naming nothing",
         Part("P\xC3\xA4", "<solid_extrude>" + kBoolOp + kStyle3D +
                             "<point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><length value=\"1\"/><angle "
                             "value=\"0\"/><sketchref value=\"Gr\xC3\xB6\xC3\x9F" "e\xF0\x9F\x98\x80\"/></solid_extrude>") +
             Assembly("A\xC3\xA4", Component("P\xC3\xA4") + Component("Q\xC3\xBC") + Component("A\xC3\xA4")) + kTail,
         {W + "no element Gr\xC3\xB6\xC3\x9F" "e\xF0\x9F\x98\x80 for sketchref/@value, node=solid_extrude",
          W + "no element Q\xC3\xBC for @instance_of, node=component, skipped",
          W + "assembly A\xC3\xA4 lists itself in @instance_of, node=component, skipped"},
         nullptr},
        {"required element given as an attribute",
         "<materialsList><material id=\"m\" name=\"n\"><color name=\"ambient\"/><color name=\"diffuse\"/>"
         "<color name=\"specular\"/></material></materialsList>",
         {W + "empty @blue, node=color", W + "empty @green, node=color", W + "empty @red, node=color",
          W + "empty @blue, node=color", W + "empty @green, node=color", W + "empty @red, node=color",
          W + "empty @blue, node=color", W + "empty @green, node=color", W + "empty @red, node=color",
          "Xml ImportError: No  result for query: color[@name='emissive'](looking for struct tarvel::RGBColor)",
          kAlert},
         nullptr},
    };
    for (const auto& c : cases) {
        // Clearing first makes the report and its alerts hold only this case's lines.
        Report().Clear();
        const TarvelDB db = LoadXml(Geom(c.body));
        EXPECT_EQ(ReportLines(), c.report) << c.what;
        if (c.check) {
            SCOPED_TRACE(c.what);
            c.check(db);
        }
        // A case whose last line is the alert must leave the database invalid with that one alert.
        // Every other case must read valid with no alert.
        if (c.report.empty() || c.report.back() != kAlert) {
            EXPECT_TRUE(db.valid) << c.what;
            EXPECT_TRUE(Report().Alerts().empty()) << c.what;
        } else {
            EXPECT_FALSE(db.valid) << c.what;
            EXPECT_EQ(Report().Alerts(), (Lines{kAlert})) << c.what;
        }
    }
}

// Missing paths and folders throw FileNotFoundException naming the path. Files that are not XML,
// or whose root is not geom, throw an OstrelException naming the path instead of being refused.
// None of these writes to the report.
TEST_F(ImportTest, FileErrorsLeaveTheLoad)
{
    // A folder is no file, though it opens as a stream here.
    for (const std::string& missing : {(Temp().Path() / "missing.xml").string(), Temp().Path().string()}) {
        try {
            TarvelDB::LoadFromFile(missing);
            ADD_FAILURE() << missing;
        } catch (const ostrel::FileNotFoundException& e) {
            EXPECT_EQ(std::string(e.what()), "File not found: " + missing);
        }
    }
    // Not XML, or a root of another name (also cut, once its name is whole).
    for (const std::string& xml :
         {std::string("not xml at all"), std::string("<root><geom/></root>"), std::string("<?xml version=\"1.0\"?>\n<root a"),
          std::string("x<geom/>"), std::string("\xEF\xBB\xBF\nx<geom/>"), std::string("\x89PNG\r\n\x1A\n")}) {
        const std::string path = WriteCad(xml);
        try {
            TarvelDB::LoadFromFile(path);
            ADD_FAILURE() << xml;
        } catch (const ostrel::FileNotFoundException&) {
            ADD_FAILURE() << xml;
        } catch (const ostrel::OstrelException& e) {
            EXPECT_EQ(std::string(e.what()), "Xml object geom not found in " + path);
        }
    }
    EXPECT_TRUE(ReportLines().empty());
}

TEST_F(ImportTest, FileCutShortIsReportedLikeAReaderError)
{
    const std::string whole = Geom(Part("P") + Assembly("A", Component("P")) + kTail);
    // Cuts three bytes from the end, at half, and at 30 bytes each keep nothing and write exactly
    // the not-well-formed line and the alert. The uncut text reads with no line.
    for (std::size_t cut : {whole.size() - 3, whole.size() / 2, std::size_t{30}}) {
        Report().Clear();
        const TarvelDB db = LoadXml(whole.substr(0, cut));
        EXPECT_FALSE(db.valid);
        EXPECT_TRUE(db.parts.empty());
        EXPECT_TRUE(db.assemblies.empty());
        const auto lines = ReportLines();
        ASSERT_EQ(lines.size(), 2u) << cut;
        EXPECT_EQ(lines[0].rfind("Xml ImportError: the CAD data is not well-formed XML: ", 0), 0u) << lines[0];
        EXPECT_EQ(Report().Alerts(), (Lines{kAlert}));
    }
    Report().Clear();
    EXPECT_TRUE(LoadXml(whole).valid);
    EXPECT_TRUE(ReportLines().empty());
}

// The bytes of a text as UTF-16 (little endian, or big endian), with a byte order
// mark when asked; units given in `replace` take the place of the marker "@" in turn.
std::string Utf16(const std::string& utf8, bool bom, bool bigEndian = false, std::vector<char16_t> replace = {})
{
    std::u16string units;
    utf8::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(units));
    // The byte order mark follows the chosen order: FF FE for little endian, FE FF for big.
    std::string bytes = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    std::size_t next = 0;
    for (char16_t u : units) {
        // Each "@" takes the next unit from replace until the list runs out. This lets a case put
        // in any unit, such as a lone surrogate. With a mark, the character at index i starts at
        // byte 2 + 2 × i, which the expected offsets use.
        if (u == u'@' && next < replace.size())
            u = replace[next++];
        // Each unit is split into its low and high byte. For example, 0xD800 is written as 00 D8
        // in little endian and D8 00 in big endian.
        const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// A product whose material's name carries the text under test, with what stands
// before and after its root element.
std::string NamedCad(const std::string& name, const std::string& before = "", const std::string& after = "")
{
    // The result has one material "m" named by the text under test, a part P using it, and an
    // assembly A listing P, which are the counts ExpectWhole checks. The name goes in as raw
    // bytes, so it can carry references and faulty bytes.
    return before + "<geom><materialsList>" + Material("m", name) + "</materialsList>" +
           Part("P", Block(), " type=\"geom\"", "m") + Assembly("A", Component("P")) + kTail + "</geom>" + after;
}

// A file that is not well-formed XML makes nothing at all: the reader's error names
// what is wrong and its byte offset in the file, with the alert. Beside each kind of
// fault stands a look-alike that is well-formed and read whole.
TEST_F(ImportTest, NotWellFormedFilesMakeNothingTheirLookAlikesAreReadWhole)
{
    const auto cad = [](const std::string& name, const std::string& before = "", const std::string& after = "") {
        return NamedCad(name, before, after);
    };
    const std::string prefix = "Xml ImportError: the CAD data is not well-formed XML: ";
    struct Refused {
        const char* what;
        std::string bytes;
        std::string fault;   // what the error says is wrong
        std::size_t offset;  // where, in bytes of the file
    };
    const std::string plain = cad("oak");
    // first puts "@" where the name goes, so at is the byte offset of the name's first byte. end
    // is the offset of the first byte after the root element. Offsets below add to these; for
    // example, the fault in "to&#0;p" is at at + 2.
    const std::string first = cad("@");  // the offset of the name's text
    const std::size_t at = first.find('@');
    const std::size_t end = plain.size();
    // Even an entity declared in the document type is refused, because only the five predefined
    // ones are read.
    const std::string declared = "<!DOCTYPE geom [<!ENTITY bogus \"pine\">]>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    // A CDATA section whose text looks like the start of a comment and of a processing
    // instruction. The checks must treat it as neither.
    const std::string opensNoComment = "<note><![CDATA[<!--<?]]></note>";
    // Markup put before the materials, and a file cut inside the material's attribute "name".
    const std::size_t materials = plain.find("<materialsList>");
    // inside puts markup just before the materials list. Offsets of faults within it are counted
    // from materials.
    const auto inside = [&](const std::string& markup) { return cad("oak").insert(materials, markup); };
    // The +3 points past " na", so a file cut there ends inside the attribute name.
    const std::size_t cutInName = plain.find(" name=\"oak\"") + 3;
    const std::string declaration = "<?xml version=\"1.0\"?>";
    // The parameter entity's text would declare an attribute list. The reference itself is
    // refused, at the offset of "%a;".
    const std::string parameter = "<!DOCTYPE geom [<!ENTITY % a \"<!ATTLIST material name CDATA 'pine'>\"> %a;]>";
    // Offsets name the fault's first byte, or for a cut file its last byte. Worked: "cut short"
    // drops five bytes, leaving its last at size − 6. The UTF-16 file cut inside an attribute name
    // has 2 + 2 × cutInName bytes, so its last byte is at 2 × cutInName + 1. The damaged comment's
    // "--" stands 16 bytes into "<!-- oak, oiled -- >".
    const Refused refused[] = {
        {"a character reference to U+0000", cad("to&#0;p"), "a character reference to a character XML cannot carry (&#0;)",
         at + 2},
        {"a character reference to a control", cad("&#x1F;"),
         "a character reference to a character XML cannot carry (&#x1F;)", at},
        {"a character reference to U+FFFE", cad("&#65534;"),
         "a character reference to a character XML cannot carry (&#65534;)", at},
        {"a character reference to a surrogate", cad("&#xD800;"),
         "a character reference to a character XML cannot carry (&#xD800;)", at},
        {"a malformed character reference", cad("&#x;"), "a malformed character reference", at},
        {"a raw U+0000", cad(std::string("oiled\0oak", 9)), "a character XML cannot carry (U+0000)", at + 5},
        {"a raw control", cad("a\x01" "b"), "a character XML cannot carry (U+0001)", at + 1},
        {"a raw U+FFFE", cad("a\xEF\xBF\xBE"), "a character XML cannot carry (U+FFFE)", at + 1},
        {"a raw U+FFFF", cad("a\xEF\xBF\xBF"), "a character XML cannot carry (U+FFFF)", at + 1},
        {"a surrogate in UTF-8", cad("E\xED\xA0\x80iche"), "a lone surrogate (U+D800)", at + 1},
        {"a UTF-8 sequence cut short", cad("x\xC3"), "a byte sequence that is no UTF-8", at + 1},
        {"Latin-1 bytes in an undeclared file", cad("Gr\xF6\xDF" "e"), "a byte sequence that is no UTF-8", at + 2},
        {"no UTF-8 in a comment either", cad("oak", "", "<!-- Gr\xF6\xDF" "e -->"), "a byte sequence that is no UTF-8",
         end + 7},
        {"an undeclared entity", cad("oiled &bogus; oak"),
         "a reference to an entity other than the five predefined ones (&bogus;)", at + 6},
        {"a declared entity", cad("&bogus;", declared),
         "a reference to an entity other than the five predefined ones (&bogus;)", at + declared.size()},
        {"a bare ampersand", cad("R&D"), "a \"&\" that begins no reference", at + 1},
        // A "<!--" in a CDATA section opens no comment there.
        {"an undeclared entity after a CDATA section holding \"<!--\"",
         cad("oiled &bogus; oak").insert(plain.find("<materialsList>"), opensNoComment),
         "a reference to an entity other than the five predefined ones (&bogus;)", at + 6 + opensNoComment.size()},
        {"a second root element", cad("oak", "", "<geom/>"), "a second root element", end},
        {"text after the root element", cad("oak", "", "\nmore"), "text after the root element", end},
        // The parser's end mark is no character of the file: a lone one at its end is seen.
        {"one character after the root element, the file's last", cad("oak", "", "x"), "text after the root element",
         end},
        {"one character after a comment after the root element", cad("oak", "", "<!-- c -->>"),
         "text after the root element", end + 10},
        {"one character after the root element, the UTF-16 file's last", Utf16(cad("oak", "", "x"), true),
         "text after the root element", 2 + 2 * end},
        {"a control in a Latin-1 file", cad("a\x02", latin1), "a character XML cannot carry (U+0002)",
         at + latin1.size() + 1},
        {"a lone surrogate in UTF-16", Utf16(cad("E@iche"), true, false, {0xD800}), "a lone surrogate (U+D800)",
         2 + 2 * (at + 1)},
        {"a lone trail surrogate in UTF-16 without a byte order mark", Utf16(cad("@"), false, false, {0xDC00}),
         "a lone surrogate (U+DC00)", 2 * at},
        {"a character reference to U+0000 in UTF-16", Utf16(cad("&#0;"), true, true),
         "a character reference to a character XML cannot carry (&#0;)", 2 + 2 * at},
        {"UTF-16 that ends inside a unit", Utf16(plain, true) + "x", "a byte sequence that is no UTF-16",
         2 + 2 * end},
        {"cut short", plain.substr(0, plain.size() - 5), "the file ends inside an end tag", plain.size() - 6},
        // Cut short, the file names its last byte, not the place after it.
        {"cut inside an attribute name", plain.substr(0, cutInName), "the file ends inside a start tag", cutInName - 1},
        {"a UTF-16 file cut inside an attribute name", Utf16(plain.substr(0, cutInName), true),
         "the file ends inside a start tag", 2 * cutInName + 1},
        {"text before the root element after a declaration and blanks", cad("oak", declaration + "\n  x"),
         "text before the root element", declaration.size() + 3},
        {"CDATA before the root element", cad("oak", "\n<![CDATA[x]]>"), "text before the root element", 1},
        {"CDATA after the root element", cad("oak", "", "\n<![CDATA[x]]>"), "text after the root element", end + 1},
        // A comment may hold no "--": a damaged one would swallow what follows it, up to
        // the next comment's end.
        {"a comment whose end lost its \"-\", before the materials",
         cad("oak", "", "<!-- end -->").insert(materials, "<!-- oak, oiled -- >"), "\"--\" inside a comment",
         materials + 16},
        {"a comment ending in \"--->\"", inside("<!-- oak --->"), "\"--\" inside a comment", materials + 9},
        {"\"--\" inside a comment", inside("<!-- a--b -->"), "\"--\" inside a comment", materials + 6},
        {"\"--\" inside a comment before the root element", cad("oak", "<!-- a--b -->"), "\"--\" inside a comment", 6},
        {"\"--\" inside a comment after the root element", cad("oak", "", "<!-- a--b -->"),
         "\"--\" inside a comment", end + 6},
        {"\"--\" inside a comment of the document type", cad("oak", "<!DOCTYPE geom [<!-- a--b -->]>"),
         "\"--\" inside a comment", 22},
        {"\"--\" inside a comment of a UTF-16 file", Utf16(inside("<!-- a--b -->"), true), "\"--\" inside a comment",
         2 + 2 * (materials + 6)},
        {"\"--\" inside a comment that opens with \"<!-->\", after a CDATA section holding \"<!--\"",
         inside(opensNoComment + "<!-->oak -- oiled-->"), "\"--\" inside a comment",
         materials + opensNoComment.size() + 9},
        // A parameter entity's text may declare an attribute list.
        {"a parameter entity reference in the document type", cad("oak", parameter),
         "a reference to an entity other than the five predefined ones (%a;)", parameter.find("%a;")},
        {"an overlong UTF-8 sequence in a comment", cad("oak", "", "<!-- \xE0\x81\x81 -->"),
         "a byte sequence that is no UTF-8", end + 5},
        // Past a character beyond U+FFFF, four bytes of UTF-8, two units of UTF-16.
        {"a fault after a character beyond U+FFFF in UTF-16", Utf16(cad("@@&#0;"), true, false, {0xD83D, 0xDE00}),
         "a character reference to a character XML cannot carry (&#0;)", 2 + 2 * (at + 2)},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.bytes, prefix + c.fault + " at offset " + std::to_string(c.offset));
    }

    struct Whole {
        const char* what;
        std::string bytes;
        // The name as the material holds it: UTF-16 units in the wide string.
        std::wstring name;  // as the material holds it
    };
    // References beyond U+FFFF become two units in the name, and declared Latin-1 files decode
    // their bytes. Things that only look like faults, in comments, CDATA and processing
    // instructions, are not refused.
    const Whole whole[] = {
        {"the five predefined entities", cad("&amp;&lt;&gt;&apos;&quot;"), L"&<>'\""},
        {"character references", cad("&#233;&#xE9;&#x9;&#x10000;"), {0x00E9, 0x00E9, L'\t', 0xD800, 0xDC00}},
        {"U+FFFD and the last character", cad("\xEF\xBF\xBD\xF4\x8F\xBF\xBF"), {0xFFFD, 0xDBFF, 0xDFFF}},
        {"a byte order mark", cad("oak", "\xEF\xBB\xBF"), L"oak"},
        {"Latin-1 declared", cad("Gr\xF6\xDF" "e", latin1), L"Gr\u00F6\u00DFe"},
        {"Latin-1 declared in capitals and as latin1", cad("\xE9", "<?xml version=\"1.0\" encoding='LATIN1'?>"),
         L"\u00E9"},
        {"UTF-16 with a byte order mark", Utf16(cad("E@iche"), true, false, {0x00E4}), L"E\u00E4iche"},
        {"UTF-16 big endian", Utf16(cad("@@"), true, true, {0xD83D, 0xDE00}), {0xD83D, 0xDE00}},
        {"UTF-16 without a byte order mark", Utf16(cad("oak"), false), L"oak"},
        {"what only looks like a fault in comments, CDATA and processing instructions",
         cad("oak", "<?pi &bogus; &#0;?>",
             "<!-- R&D &bogus; &#0; --><?after & ?>\n<!-- and after the root -->\n"),
         L"oak"},
        {"\"<!--\" in a CDATA section, and a comment after the root", cad("oak", "", "<!-- R&D -->")
             .insert(plain.find("<materialsList>"), opensNoComment), L"oak"},
        {"CDATA and comments inside", cad("oak").insert(plain.find("<materialsList>"),
                                                       "<note><![CDATA[ R&D &bogus; &#0; <x> ]]><!-- & --></note>"),
         L"oak"},
        {"a document type without entities", cad("a&amp;b", "<!DOCTYPE geom [<!-- & --><!ENTITY x \"a&amp;b\">]>"),
         L"a&b"},
        {"duplicate attributes: the first counts",
         cad("oak").replace(plain.find("name=\"oak\""), 10, "name=\"oak\" name=\"pine\""), L"oak"},
        {"\"- >\", \"->\" and no \"--\" in comments, and empty comments",
         inside("<!-- oak - > oiled --><!--->--><!---->"), L"oak"},
        {"\"--\" in an attribute value, in text and in CDATA", cad("oak--oiled").insert(
             materials, "<note a=\"--\">a -- b --> c<![CDATA[ -- ]]></note>"), L"oak--oiled"},
        {"\"<!--\" in CDATA sections before a comment",
         inside(opensNoComment + "<note><![CDATA[<!--]]></note><!-- oak -->"), L"oak"},
    };
    for (const Whole& c : whole) {
        SCOPED_TRACE(c.what);
        ExpectWhole(c.bytes, c.name);
    }
}

// A file that ends before its root element (an empty download, one cut in its prolog
// or in the root's name) is not whole, as any file cut short: it makes nothing, with
// the import's error and the alert.
TEST_F(ImportTest, FilesThatEndBeforeTheirRootAreNotWhole)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // Each input ends before a whole root start tag, even "<geom" without its ">". Each gives the
    // same line, with no offset.
    for (const std::string& bytes :
         {std::string(), std::string("\xEF\xBB\xBF"), std::string(" \n"), declaration, declaration.substr(0, 10),
          declaration + "<!-- made by hand -->\n", declaration + "<!-- made by", declaration + "<!DOCTYPE geom [",
          declaration + "<?pi", declaration + "<", declaration + "<ge", declaration + "<geom",
          Utf16(declaration + "<ge", true)}) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        ExpectRefused(bytes, "Xml ImportError: the CAD data ends before its root element");
    }
}

// A fault before the root element is named as itself at its byte, also where the XML
// library would have read past it; a file cut short names its last byte, whatever the
// cut fell in; a file whose root element is another, or that holds no XML, is no CAD data.
TEST_F(ImportTest, FaultsAreNamedByTheirTrueCauses)
{
    const std::string prefix = "Xml ImportError: the CAD data is not well-formed XML: ";
    const std::string declaration = "<?xml version=\"1.0\"?>\n";
    // The damaged comment's "-- >" is named at its own offset whether a later comment's end would
    // close it or no comment follows at all.
    const std::string damaged = declaration + "<!-- oak, oiled -- >\n";
    const std::size_t dashes = damaged.find("-- >");
    const std::string body = NamedCad("oak");
    // An element whose end tag names another element, so the fault stands at the offset of "</y>".
    const std::string bidi = NamedCad("oak").insert(body.find("<materialsList>"), "<x\xD8\x9C></y>");
    // A UTF-16 byte order mark before UTF-8 text is refused at offset 0. A subset that never
    // closes is named at 16, just after "<!DOCTYPE geom [", where the ">" stands.
    const struct {
        const char* what;
        std::string bytes;
        std::string line;
    } refused[] = {
        {"a damaged comment before the root, a later comment ending it", damaged + "<!-- end -->\n" + body,
         prefix + "\"--\" inside a comment at offset " + std::to_string(dashes)},
        {"a damaged comment before the root, none after it", damaged + body,
         prefix + "\"--\" inside a comment at offset " + std::to_string(dashes)},
        {"a UTF-16 byte order mark before UTF-8", "\xFF\xFE" + declaration + body,
         prefix + "a UTF-16 byte order mark before text that is not UTF-16 at offset 0"},
        {"a document type whose subset never closes", "<!DOCTYPE geom [>" + body,
         prefix + "an internal subset that is not closed by \"]\" at offset 16"},
        // A name of the file's in the line keeps to its line: a bidirectional control as its bytes.
        {"an end tag of another element, named with a bidirectional control", bidi,
         prefix + "an end tag that does not match its start tag (x%D8%9C) at offset " +
             std::to_string(bidi.find("</y>"))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.bytes, c.line);
    }

    // Each cut of an example: in a value, a tag, a name, an end tag, a comment.
    std::ifstream in(std::string(TARVEL_EXAMPLES_DIR) + "/table.xml", std::ios::binary);
    // The example file is read as raw bytes, so the cut offsets are byte offsets of the file.
    const std::string example((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t comment = example.find("<!--");
    ASSERT_NE(comment, std::string::npos);
    const std::size_t root = example.find("<geom>");
    // The cuts fall inside a value, a start tag's name, an attribute name, an end tag, the first
    // part tag, after the first "/>", and three bytes before the end.
    const std::size_t cuts[] = {example.find("value=\"12") + 8,  example.find("<shininess") + 4,
                                example.find(" value=\"12") + 3, example.find("</material>") + 4,
                                example.find("<part") + 1,       example.find("/>") + 1,
                                example.size() - 3};
    for (const std::size_t cut : cuts) {
        // Every cut falls after the root's start. So the line says where the file ends inside
        // something, at offset cut − 1, the last byte kept.
        ASSERT_GT(cut, root);
        const std::string bytes = example.substr(0, cut);
        SCOPED_TRACE(bytes.substr(bytes.size() > 30 ? bytes.size() - 30 : 0));
        Report().Clear();
        const TarvelDB db = LoadXml(bytes);
        EXPECT_FALSE(db.valid);
        const Lines lines = ReportLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind(prefix + "the file ends inside ", 0), 0u) << lines[0];
        EXPECT_TRUE(ostrel::EndsWith(lines[0], (" at offset " + std::to_string(cut - 1)).c_str())) << lines[0];
    }
    // A cut in the comment before the root (the example's own) ends before the root.
    if (comment < root)
        ExpectRefused(example.substr(0, comment + 6), "Xml ImportError: the CAD data ends before its root element");
}

// A declared encoding the bytes contradict is refused, as one that is not read: ASCII
// with a byte beyond it, UTF-16 or UTF-32 over 8-bit bytes. ISO-8859-1 by any of its
// names reads, as in a data sheet.
TEST_F(ImportTest, DeclaredEncodingsTheBytesContradictAreRefused)
{
    const auto declared = [](const std::string& name) {
        // Every declaration built here has the same bytes up to the encoding name, so one offset
        // of the name fits them all.
        return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
    };
    const auto wrong = [](const std::string& name, std::size_t at) {
        return "Xml ImportError: the CAD data declares the encoding " + name + ", which its bytes are not in, at offset " +
               std::to_string(at);
    };
    const std::string ascii = declared("us-ascii");
    // For UTF-16 or UTF-32 declared in 8-bit bytes, the fault stands where the encoding name
    // starts. For ASCII it stands at the first byte beyond ASCII, found by putting an "@" in its
    // place.
    const std::size_t name = ascii.find("us-ascii");
    const struct {
        const char* what;
        std::string bytes;
        std::string line;
    } refused[] = {
        {"US-ASCII with a byte beyond it", NamedCad("Gr\xC3\xB6\xC3\x9F" "e", ascii),
         wrong("us-ascii", NamedCad("Gr@", ascii).find('@'))},
        {"ascii with a byte beyond it", NamedCad("\xE9", declared("ascii")),
         wrong("ascii", NamedCad("@", declared("ascii")).find('@'))},
        {"UTF-16 declared in 8-bit bytes", NamedCad("oak", declared("utf-16")), wrong("utf-16", name)},
        {"UTF-16LE declared in 8-bit bytes", NamedCad("oak", declared("UTF-16LE")), wrong("UTF-16LE", name)},
        {"UTF-32 declared in 8-bit bytes", NamedCad("oak", declared("UTF-32")), wrong("UTF-32", name)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.bytes, c.line);
    }
    // A reference is not a byte, so a US-ASCII file may carry &#246;. ISO_8859-1 and l1 are both
    // read as names of Latin-1.
    const struct {
        const char* what;
        std::string bytes;
        std::wstring name;
    } whole[] = {
        {"US-ASCII in ASCII", NamedCad("oak &#246;", ascii), L"oak \u00F6"},
        {"UTF-16 declared in UTF-16", Utf16(NamedCad("Gr\xC3\xB6\xC3\x9F" "e", declared("UTF-16")), true),
         L"Gr\u00F6\u00DFe"},
        {"ISO_8859-1", NamedCad("Gr\xF6\xDF" "e", declared("ISO_8859-1")), L"Gr\u00F6\u00DFe"},
        {"l1", NamedCad("\xE9t\xE9", declared("l1")), L"\u00E9t\u00E9"},
    };
    for (const auto& c : whole) {
        SCOPED_TRACE(c.what);
        ExpectWhole(c.bytes, c.name);
    }
}

// What a file declares and the XML library does not read would give values other than
// an XML reader's: attribute lists in its document type (a default, an ID's blanks
// collapsed), and an encoding other than UTF-8 and ISO-8859-1 where its bytes are no
// UTF-8. Such a file makes nothing, with its own line. What the library may leave
// unread stays read: an external subset, element, entity and notation declarations,
// "<!ATTLIST" where it declares nothing, an undeclared encoding's ASCII.
TEST_F(ImportTest, WhatAFileDeclaresAndIsNotReadRefusesIt)
{
    const auto doctype = [](const std::string& subset) { return "<!DOCTYPE geom [" + subset + "]>"; };
    // subset is the length of "<!DOCTYPE geom [", 16, where the internal subset's first
    // declaration begins. Attribute lists are refused at their own offset, past any look-alikes
    // before them.
    const std::size_t subset = doctype("").size() - 2;
    const std::string attlist = "<!ATTLIST material id ID #IMPLIED>";
    // "<!ATTLIST" appears in a comment, a processing instruction and entity values, none of which
    // declares a list.
    const std::string notDeclaring =
        "<!-- <!ATTLIST --><?pi <!ATTLIST ?><!ENTITY e \"<!ATTLIST\"><!ENTITY f '\"<!ATTLIST'>";
    const std::string lists = "Xml ImportError: the CAD data declares attribute lists in its DTD, which are not read, "
                              "at offset ";
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE geom SYSTEM \"geom.dtd\" [" + attlist + "]>";
    const std::string windows = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    // The windows-1252 refusal carries no offset and names the two encodings that are read.
    const std::string unread = "Xml ImportError: the CAD data declares the encoding windows-1252, which is not read: "
                               "save it as UTF-8 or ISO-8859-1";
    // A document type after the root is a well-formedness fault at the end of the root. A control
    // byte and text after the root are faults in any encoding and are named ahead of the encoding
    // refusal. A byte order mark makes the file UTF-8 whatever is declared.
    const struct {
        const char* what;
        std::string bytes;
        std::string line;
    } refused[] = {
        {"an ID's blanks collapsed", NamedCad("oak", doctype(attlist)), lists + std::to_string(subset)},
        {"a default value", NamedCad("oak", doctype("<!ATTLIST radius value CDATA \"30\">")),
         lists + std::to_string(subset)},
        {"after look-alikes that declare nothing", NamedCad("oak", doctype(notDeclaring + attlist)),
         lists + std::to_string(subset + notDeclaring.size())},
        {"after a declaration, with an external subset", NamedCad("oak", external),
         lists + std::to_string(external.find("<!ATTLIST"))},
        {"in a UTF-16 file", Utf16(NamedCad("oak", doctype(attlist)), true), lists + std::to_string(2 + 2 * subset)},
        {"after the root element, where no document type may stand", NamedCad("oak", "", doctype(attlist)),
         "Xml ImportError: the CAD data is not well-formed XML: a document type declaration after the root element "
         "at offset " + std::to_string(NamedCad("oak").size())},
        {"windows-1252 with bytes that are no UTF-8", NamedCad("Gr\xF6\xDF" "e", windows), unread},
        {"windows-1252 with a character that is none in UTF-8", NamedCad("\xEF\xBF\xBE", windows), unread},
        // "Ã©" in the file's own encoding, "é" if read as UTF-8: neither is taken.
        {"windows-1252 whose bytes are also UTF-8", NamedCad("\xC3\xA9", windows), unread},
        {"windows-1252, a fault in any encoding after bytes that are also UTF-8", NamedCad("\xC3\xA9", windows, "x"),
         "Xml ImportError: the CAD data is not well-formed XML: text after the root element at offset " +
             std::to_string(NamedCad("\xC3\xA9", windows).size())},
        {"a byte order mark, which says UTF-8 whatever is declared", NamedCad("\xE9", "\xEF\xBB\xBF" + windows),
         "Xml ImportError: the CAD data is not well-formed XML: a byte sequence that is no UTF-8 at offset " +
             std::to_string(NamedCad("@", "\xEF\xBB\xBF" + windows).find('@'))},
        {"UTF-8 declared", NamedCad("\xE9", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
         "Xml ImportError: the CAD data is not well-formed XML: a byte sequence that is no UTF-8 at offset " +
             std::to_string(NamedCad("@", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>").find('@'))},
        {"a control, a fault in any encoding, before the bytes", NamedCad("\x01\xE9", windows),
         "Xml ImportError: the CAD data is not well-formed XML: a character XML cannot carry (U+0001) at offset " +
             std::to_string(NamedCad("@", windows).find('@'))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.bytes, c.line);
    }

    // A windows-1252 declaration over ASCII bytes reads. An external subset, element and notation
    // declarations, and unused entities are let through.
    const struct {
        const char* what;
        std::string bytes;
        std::wstring name;
    } whole[] = {
        {"\"<!ATTLIST\" in a comment, a processing instruction and quoted literals",
         NamedCad("oak", doctype(notDeclaring)), L"oak"},
        {"an external subset, element and notation declarations",
         NamedCad("oak", "<!DOCTYPE geom SYSTEM \"geom.dtd\" [<!ELEMENT geom ANY><!NOTATION n SYSTEM \"n\">]>"),
         L"oak"},
        {"entities left unused, one naming an undeclared entity",
         NamedCad("oak", doctype("<!ENTITY a \"x\"><!ENTITY b \"&bogus;\">")), L"oak"},
        {"windows-1252 in ASCII", NamedCad("oak", windows), L"oak"},
        // What a reference stands for is no byte of the file.
        {"windows-1252 in ASCII with a reference beyond it", NamedCad("&#233;t&#xE9;", windows), L"\u00E9t\u00E9"},
    };
    for (const auto& c : whole) {
        SCOPED_TRACE(c.what);
        ExpectWhole(c.bytes, c.name);
    }
}

// The reader's own check of a value's UTF-8 stands behind the file's, for a document
// read by other means.
TEST_F(ImportTest, MalformedUtf8InAValueIsTheReadersError)
{
    pugi::xml_document doc;
    // pugixml loads the string with the cut sequence in the value. So it is the reader's own UTF-8
    // check that stops the import, naming the attribute and node.
    ASSERT_TRUE(doc.load_string("<geom><author value=\"x\xC3\"/><format unit=\"mm\"/></geom>"));
    // A bare context and the root element go straight to ImportTarvelDB, past the file checks.
    ImportContext context;
    try {
        ImportTarvelDB(context, doc.child("geom"));
        ADD_FAILURE();
    } catch (const ostrel::importers::PugiXmlImportException& e) {
        EXPECT_EQ(std::string(e.what()), "Xml ImportError: no UTF-8 text in @value, node=author");
    }
}

// A number whose text is not wholly a number keeps the value the number reading gives
// it and is said, with the query and element of its missing-value warning; plain
// numbers and empty values are read as they always were.
TEST_F(ImportTest, NumbersThatAreNotPlainKeepTheirValueAndAreSaid)
{
    const auto cylinder = [](const std::string& radius) {
        return Part("P", "<solid_cylinder>" + kBoolOp + kStyle3D +
                             "<point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><radius value=\"" + radius +
                             "\"/><height value=\"5\"/></solid_cylinder>") +
               kTail;
    };
    // Worked values: "12,5" reads 12 and "12.5mm" reads 12.5, "1e309" reads as the largest double,
    // and NaN, inf, "0x10" and "1e" read 0. Blanks around a number, "-0", an empty value, and an
    // underflowing "1e-400" count as plain.
    const double max = std::numeric_limits<double>::max();
    const struct {
        std::string text;
        double radius;
        bool plain;
    } doubles[] = {
        {"12,5", 12, false},   {"NaN", 0, false},    {"inf", 0, false},   {"1e309", max, false},
        {" 3 ", 3, true},      {"12.5mm", 12.5, false}, {"-0", -0.0, true}, {"", 0, true},
        {"+2.5e1", 25, true},  {"0x10", 0, false},   {"1234567890.123456", 1234567890.123456, true},
        {".5", 0.5, true},     {"5.", 5, true},      {"1e", 0, false},    {"1e-400", 0, true},
    };
    // signbit confirms that "-0" keeps its sign. lossWarnings counts the not-plain lines, one or
    // none per value.
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.text);
        Report().Clear();
        const TarvelDB db = LoadXml(Geom(cylinder(c.text)));
        ASSERT_TRUE(db.valid);
        const auto solid = std::dynamic_pointer_cast<Cylinder3D>(db.parts.at(0)->solids.at(0));
        ASSERT_TRUE(solid);
        EXPECT_EQ(solid->radius, c.radius);
        EXPECT_EQ(std::signbit(solid->radius), std::signbit(c.radius));
        EXPECT_EQ(ReportLines(),
                  c.plain ? Lines{} : Lines{W + "not a plain number in radius/@value, node=solid_cylinder"});
        EXPECT_EQ(db.lossWarnings, c.plain ? 0u : 1u);
    }
    // A radius past the largest double is written as the largest, as it always was.
    EXPECT_NE(Script(LoadXml(Geom(cylinder("1e309") + Assembly("A", Component("P"))))).find("    CYLIND 0.005, 1.79769e+305"), std::string::npos);

    // Integers, point coordinates and matrix cells alike; an unsigned value read from a
    // negative number would wrap, so it is not plain either, but -0 is (the two stand
    // on different queries, so that the warning shows which one was said).
    const struct {
        const char* what;
        std::string body;
        Lines report;
        std::function<void(const TarvelDB&)> check;
    } others[] = {
        {"colours",
         "<materialsList><material id=\"m\" name=\"n\"><color name=\"ambient\" red=\"-1\" green=\"70000\" blue=\"255\"/>"
         "<color name=\"diffuse\" red=\"8 \" green=\" 7\" blue=\"-0\"/><color name=\"specular\" red=\"1\" "
         "green=\"1\" blue=\"1\"/><color name=\"emissive\" red=\"1\" green=\"1\" blue=\"1.5\"/><shininess "
         "value=\"5\"/><transparency value=\"0.5\"/></material></materialsList>" +
             kTail,
         {W + "not a plain number in @green, node=color", W + "not a plain number in @red, node=color",
          W + "not a plain number in @blue, node=color"},
         [](const TarvelDB& db) {
             // The red of -1 and the green of 70000 both become 65535 with a warning. "8 " and "
             // 7" are plain, "-0" reads 0 without a warning, and 1.5 reads 1 with one. The
             // warnings run green, red, blue.
             const auto& m = *db.materials.at(0);
             EXPECT_EQ(m.ambient.red, 65535);
             EXPECT_EQ(m.ambient.green, 65535);
             EXPECT_EQ(m.ambient.blue, 255);
             EXPECT_EQ(m.diffuse.red, 8);
             EXPECT_EQ(m.diffuse.green, 7);
             EXPECT_EQ(m.diffuse.blue, 0);
             EXPECT_EQ(m.emissive.blue, 1);
         }},
        {"a style's layer, a simple flag, a point and a matrix cell",
         Part("P", "<solid_block><bool_op op=\"union\" simple=\"yes\"/><style3D colRed=\"1\" colGreen=\"2\" "
                   "colBlue=\"3\" layer=\"1e3\"/><transform M0=\"1\" M1=\"0\" M2=\"0\" M3=\"0\" M4=\"0\" M5=\"one\" "
                   "M6=\"0\" M7=\"0\" M8=\"0\" M9=\"0\" M10=\"1\" M11=\"0\" M12=\"0\" M13=\"0\" M14=\"0\" M15=\"1\"/>"
                   "<point3D name=\"start\" x=\"1,5\" y=\"0\" z=\"0\"/><point3D name=\"end\" x=\"1\" y=\"1\" "
                   "z=\"1\"/></solid_block>") +
             kTail,
         {W + "not a plain number in @simple, node=bool_op", W + "not a plain number in @layer, node=style3D",
          W + "not a plain number in @M5, node=transform", W + "not a plain number in @x, node=point3D"},
         [](const TarvelDB& db) {
             // "yes" reads false, "1e3" reads 1 as a layer, "one" leaves M5 at m[1][1] as 0, and
             // "1,5" reads 1. Each writes one warning.
             const auto& solid = *db.parts.at(0)->solids.at(0);
             EXPECT_FALSE(solid.simple);
             EXPECT_EQ(solid.style.layer, 1);
             EXPECT_EQ(solid.transform[1][1], 0);
             EXPECT_EQ(std::dynamic_pointer_cast<Block3D>(db.parts.at(0)->solids.at(0))->start.x, 1);
         }},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.what);
        Report().Clear();
        const TarvelDB db = LoadXml(Geom(c.body));
        ASSERT_TRUE(db.valid);
        EXPECT_EQ(ReportLines(), c.report);
        // Every line of these cases is a loss warning, so the counter equals the number of lines.
        EXPECT_EQ(db.lossWarnings, c.report.size());
        c.check(db);
    }
}

// The encoding is the one the XML library would detect.
TEST(XmlEncodingTest, DetectedAsTheXmlLibraryDetectsIt)
{
    // DetectXmlEncoding must agree with what pugixml reports for the same buffer. The inputs cover
    // byte order marks, zero-byte patterns without a mark, declarations in several spellings and
    // spacings, a declaration after a blank or a mark, an encoding attribute on an element, and an
    // unfinished document.
    const std::string inputs[] = {
        "<geom/>",
        "\xEF\xBB\xBF<geom/>",
        std::string("\xFF\xFE<\0g\0", 6),
        std::string("\xFE\xFF\0<\0g", 6),
        std::string("<\0g\0", 4),
        std::string("\0<\0g", 4),
        std::string("<\0?\0x\0m\0", 8),
        std::string("\xFF\xFE\0\0<\0\0\0", 8),
        std::string("\0\0\xFE\xFF\0\0\0<", 8),
        std::string("<\0\0\0g\0\0\0", 8),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><geom/>",
        "<?xml version=\"1.0\" encoding = 'iso-8859-1'?><geom/>",
        "<?xml version=\"1.0\" encoding=\"latin1\"?><geom/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><geom/>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><geom/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><geom/>",
        " <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><geom/>",
        "<?xml version=\"1.0\"?><geom encoding=\"latin1\"/>",
        "<a>",
    };
    for (const std::string& input : inputs) {
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = doc.load_buffer(input.data(), input.size());
        EXPECT_EQ(ostrel::importers::DetectXmlEncoding(input), parsed.encoding) << ::testing::PrintToString(input);
    }
}

TEST_F(ImportTest, Utf16FilesAreRead)
{
    // The text is built unit by unit as UTF-16 little endian with a byte order mark. The id's
    // second character reads back as one wide character.
    const std::string xml = Geom(Part("P\xC3\xA9") + kTail);
    std::u16string units;
    utf8::utf8to16(xml.begin(), xml.end(), std::back_inserter(units));
    std::string bytes = "\xFF\xFE";
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    const TarvelDB db = TarvelDB::LoadFromFile(WriteCad(bytes));
    ASSERT_EQ(db.parts.size(), 1u);
    EXPECT_EQ(db.parts[0]->id, (std::wstring{L'P', 0x00E9}));
}

// The entities of a load share their memory; what a caller still holds stays whole
// when the database is gone.
TEST_F(ImportTest, EntitiesOutliveTheirDatabase)
{
    // The part is held by its own shared pointer, so it and its solids stay reachable after the
    // database goes out of scope.
    std::shared_ptr<tarvel::Part> part;
    {
        const TarvelDB db = LoadXml(Geom(Part("P") + kTail));
        part = db.parts.at(0);
    }
    EXPECT_EQ(part->id, L"P");
    ASSERT_EQ(part->solids.size(), 1u);
    auto block = std::dynamic_pointer_cast<Block3D>(part->solids[0]);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->end, glm::dvec3(1, 1, 1));
}

TEST_F(ImportTest, RegistryRules)
{
    // The later registration of "m" wins. An empty id and a null entity are not kept, lookup is
    // case-sensitive, and a material id is not found as a sketch.
    ImportContext context;
    auto a = std::make_shared<tarvel::Material>();
    auto b = std::make_shared<tarvel::Material>();
    context.Register(a, L"m");
    context.Register(b, L"m");
    context.Register(a, L"");
    context.Register(std::shared_ptr<tarvel::Material>(), L"x");
    EXPECT_EQ(context.FindMaterial(L"m"), b);
    EXPECT_FALSE(context.FindMaterial(L""));
    EXPECT_FALSE(context.FindMaterial(L"x"));
    EXPECT_FALSE(context.FindMaterial(L"M"));
    EXPECT_FALSE(context.FindSketch(L"m"));
}

TEST_F(ImportTest, FrameworkReadersOfTheValueTypes)
{
    namespace oi = ostrel::importers;
    pugi::xml_document doc;
    // A colour with only red, a style3D with no attributes, and a style2D naming line style "l".
    ASSERT_TRUE(doc.load_string("<e><color red=\"255\"/><style3D/><style2D lineStyle=\"l\" layer=\"3\"/></e>"));
    const pugi::xml_node e = doc.document_element();
    // While report lives, empty values are reported as the import's warnings. So the colour reads
    // red 255 with zeros, and two warnings, for green and blue.
    const oi::ScopedEmptyValueReport report(&ReportEmptyValue);
    const RGBColor color = oi::Import<RGBColor>(e, "color");
    EXPECT_EQ(color.red, 255);
    EXPECT_EQ(color.green, 0);
    const Style3D style = oi::Import<Style3D>(e, "style3D");
    EXPECT_EQ(style.layer, 0);
    ImportContext context;
    auto lineStyle = std::make_shared<LineStyle>();
    context.Register(lineStyle, L"l");
    // A Style2D needs the context to resolve its lineStyle id to the registered object.
    const Style2D style2D = oi::Import<Style2D>(e, "style2D", context);
    EXPECT_EQ(style2D.lineStyle, lineStyle);
    EXPECT_EQ(style2D.layer, 3);
    EXPECT_EQ(ReportLines(), (Lines{W + "empty @blue, node=color", W + "empty @green, node=color",
                              W + "empty @colBlue, node=style3D", W + "empty @colGreen, node=style3D",
                              W + "empty @colRed, node=style3D", W + "empty @layer, node=style3D"}));
    // Asking for a struct at an attribute's query throws, naming the type.
    try {
        oi::Import<RGBColor>(e, "color/@red");
        ADD_FAILURE();
    } catch (const oi::PugiXmlImportException& error) {
        EXPECT_STREQ(error.what(), "Xml ImportError: struct tarvel::RGBColor is not importable from xml_attribute!");
    }
}

}  // namespace
