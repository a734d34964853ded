/*
 * Tests the readers that turn XML nodes into values. Required reads throw PugiXmlImportException
 * with an exact text naming the query and type. Optional reads give a default and report through
 * the two callbacks that a ScopedEmptyValueReport installs. Both callbacks append to the vector
 * that the global `warnings` points at. The fixture sets that pointer for each test and keeps one
 * report in scope for the test's whole life. The last test sets the pointer by hand, since it uses
 * no fixture.
 */
#include "ostrel/importers/XmlImport.hpp"

#include <gtest/gtest.h>
#include <utf8.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace imp = ostrel::importers;

// Both callbacks write through this pointer. The fixture aims it at its own lines_ in SetUp and
// clears it in TearDown.
std::vector<std::string>* warnings = nullptr;

// Formats a missing value, for example query "@depth" on node "part" gives "empty @depth,
// node=part".
void RecordWarning(const char* node, const char* query)
{
    warnings->push_back(std::string("empty ") + query + ", node=" + node);
}

// Formats a value that is present but not wholly a number, for example "not a plain number in @c,
// node=part".
void RecordNotPlain(const char* node, const char* query)
{
    warnings->push_back(std::string("not a plain number in ") + query + ", node=" + node);
}

class XmlImportTest : public ::testing::Test {
protected:
    void SetUp() override { warnings = &lines_; }
    void TearDown() override { warnings = nullptr; }

    // EXPECT rather than ASSERT, so a failed parse is marked and the test goes on with whatever
    // element the document then holds.
    pugi::xml_node Load(const char* xml)
    {
        EXPECT_TRUE(doc_.load_string(xml));
        return doc_.document_element();
    }

    std::vector<std::string> lines_;
    // Installs both callbacks for as long as the fixture lives, so every read in a TEST_F body
    // reports into lines_.
    imp::ScopedEmptyValueReport report_{&RecordWarning, &RecordNotPlain};
    pugi::xml_document doc_;
};

// Returns the text of a PugiXmlImportException, or "(no exception)" when f returns normally. A
// read that fails to throw then shows as a plain text mismatch. Other exception types are not
// caught and pass through.
std::string WhatOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const imp::PugiXmlImportException& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST_F(XmlImportTest, PointsReadTheirCoordinates)
{
    // "3e2" shows that exponent notation reads, giving 300.
    const auto root = Load(R"(<sketch><point3D name="start" x="1" y="-2.5" z="3e2"/><point2D name="center" x="0.5" y="7"/></sketch>)");
    EXPECT_EQ(imp::Import<glm::dvec3>(root, "point3D[@name='start']"), glm::dvec3(1, -2.5, 300));
    EXPECT_EQ(imp::Import<glm::dvec2>(root, "point2D[@name='center']"), glm::dvec2(0.5, 7));
    EXPECT_TRUE(lines_.empty());
}

TEST_F(XmlImportTest, RequiredValuesThrowTheirExactTexts)
{
    const auto root = Load(R"(<g><point3D name="start" x="1" y="2"/><point3D name="center" y="2"/><c red="1"/></g>)");
    // The texts are compared byte for byte, including the doubled blank after "No". For "start" (x
    // and y present) the missing @z is named. For "center" (x and z missing) @x is named, the
    // first missing coordinate in x, y, z order.
    const struct {
        std::function<void()> read;
        const char* what;
    } cases[] = {
        {[&] { imp::Import<glm::dvec3>(root, "point3D[@name='start']"); },
         "Xml ImportError: No  result for query: @z(looking for struct glm::detail::tvec3<double,0>)"},
        {[&] { imp::Import<glm::dvec3>(root, "point3D[@name='center']"); },
         "Xml ImportError: No  result for query: @x(looking for struct glm::detail::tvec3<double,0>)"},
        {[&] { imp::Import<glm::dvec3>(root, "point3D[@name='end']"); },
         "Xml ImportError: No  result for query: point3D[@name='end'](looking for struct glm::detail::tvec3<double,0>)"},
        {[&] { imp::Import<glm::dvec2>(root, "point2D[@name='center']"); },
         "Xml ImportError: No  result for query: point2D[@name='center'](looking for struct glm::detail::tvec2<double,0>)"},
        {[&] { imp::Import<glm::dvec3>(root, "c/@red"); },
         "Xml ImportError: struct glm::detail::tvec3<double,0> is not importable from xml_attribute!"},
        {[&] { imp::ReadValue<double>(pugi::xpath_node()); }, "Xml ImportError: Empty node! Maybe empty query result?"},
        {[&] { imp::ImportFrom<glm::dvec2>(root.select_node("c/text()")); },
         "Xml ImportError: Empty node! Maybe empty query result?"},
        {[&] { imp::ImportFromAttribute<glm::dmat4>(root.child("c").attribute("red")); },
         "Xml ImportError: struct glm::detail::tmat4x4<double,0> is not importable from xml_attribute!"},
    };
    // Required reads fail only by throwing, so nothing reaches the warning callbacks.
    for (const auto& c : cases)
        EXPECT_EQ(WhatOf(c.read), c.what);
    EXPECT_TRUE(lines_.empty());
    // The import exceptions can also be caught as std::runtime_error.
    static_assert(std::is_base_of_v<std::runtime_error, imp::PugiXmlImportException>);
    static_assert(std::is_base_of_v<imp::PugiXmlImportException, imp::NotImportableFromXmlAttributeException<glm::dvec2>>);
}

TEST_F(XmlImportTest, OptionalValuesWarnOnceAndGiveDefaults)
{
    // Each attribute probes one case: letters only, a leading blank, a comma, a trailing letter,
    // and negative numbers for signed and unsigned fields.
    const auto root = Load(R"(<part name="leg" a="abc" b=" 12.5" c="1,5" n="-3x" m1="-1" m0="-0" m7="-7" )"
                           R"(layer="-1"><label/><title>Table</title></part>)");
    // "abc" gives 0 and is reported. " 12.5" gives 12.5 and is not reported, so a leading blank
    // still counts as plain. "1,5" stops at the comma, giving 1.
    EXPECT_EQ(imp::ImportOptional<double>(root, "@a"), 0.0);
    EXPECT_EQ(imp::ImportOptional<double>(root, "@b"), 12.5);
    EXPECT_EQ(imp::ImportOptional<double>(root, "@c"), 1.0);
    EXPECT_EQ(imp::ImportOptional<int>(root, "@n"), -3);
    // A negative number in an unsigned field reads as its wrapped value, so it is not
    // plain; -0 is 0, and a signed field takes -1 as it stands.
    EXPECT_EQ(imp::ImportOptional<unsigned short>(root, "@m1"), 65535);
    EXPECT_EQ(imp::ImportOptional<unsigned short>(root, "@m0"), 0);
    EXPECT_EQ(imp::ImportOptional<unsigned short>(root, "@m7"), 65529);
    EXPECT_EQ(imp::ImportOptional<int>(root, "@layer"), -1);
    // An element that is present but empty gives an empty string with no report; only numbers are
    // checked for plainness.
    EXPECT_EQ(imp::ImportOptional<std::wstring>(root, "label"), L"");
    EXPECT_EQ(imp::ImportOptional<std::string>(root, "title"), "Table");
    // A number that is not wholly a number keeps its value and is said.
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          "not a plain number in @a, node=part", "not a plain number in @c, node=part",
                          "not a plain number in @n, node=part", "not a plain number in @m1, node=part",
                          "not a plain number in @m7, node=part"}));
    // Cleared so the next expectation sees only the reports for missing values.
    lines_.clear();

    // Each missing value gives its type's default and exactly one "empty" line, in the order of
    // the reads.
    EXPECT_EQ(imp::ImportOptional<double>(root, "@depth"), 0.0);
    EXPECT_EQ(imp::ImportOptional<std::wstring>(root, "@id"), L"");
    EXPECT_EQ(imp::ImportOptional<std::string>(root, "material/@name"), "");
    EXPECT_EQ(imp::ImportOptional<unsigned short>(root, "@red"), 0);
    EXPECT_EQ(lines_, (std::vector<std::string>{"empty @depth, node=part", "empty @id, node=part",
                                                "empty material/@name, node=part", "empty @red, node=part"}));
}

// The two rules hold alike for a value found by a query and for one found by other
// means (a text, an element), as the database's one-pass readers find theirs: the same
// warning and default, the same error.
TEST_F(XmlImportTest, TheRulesHoldForValuesFoundByAnyMeans)
{
    const auto root = Load(R"(<part a="7"><leg/></part>)");
    const auto number = [](const char* text) { return std::atoi(text); };
    const char* none = nullptr;
    // Optional takes a value already found, plus the node and query used only for the report, plus
    // a converter. A null value gives 0 and reports "@b".
    EXPECT_EQ(imp::Optional<int>(root.attribute("a").value(), root, "@a", number), 7);
    EXPECT_EQ(imp::Optional<int>(none, root, "@b", number), 0);
    // The converter would return 1, but the selection found nothing, so the default 0 is returned
    // and "@c" is reported.
    EXPECT_EQ(imp::Optional<int>(imp::Select(root, "@c"), root, "@c", [](const pugi::xpath_node&) { return 1; }), 0);
    // Missing returns the given default and still reports the query.
    EXPECT_EQ(imp::Missing<std::string>(root, "@d", "default"), "default");
    EXPECT_EQ(imp::ImportOptional<int>(root, "@e"), 0);
    EXPECT_EQ(lines_, (std::vector<std::string>{"empty @b, node=part", "empty @c, node=part", "empty @d, node=part",
                                                "empty @e, node=part"}));

    const std::optional<pugi::xml_node> leg = root.child("leg"), noLeg;
    // With a value present, Required hands back that same node.
    EXPECT_EQ(*imp::Required<glm::dvec2>(leg, "leg"), root.child("leg"));
    const std::string noZ = "Xml ImportError: No  result for query: @z(looking for struct glm::detail::tvec3<double,0>)";
    // A query that finds nothing and a null value passed to Required throw the same text, naming
    // @z and the vec3 type.
    EXPECT_EQ(WhatOf([&] { imp::Query<glm::dvec3>(root, "@z"); }), noZ);
    EXPECT_EQ(WhatOf([&] { imp::Required<glm::dvec3>(none, "@z"); }), noZ);
    EXPECT_EQ(WhatOf([&] { imp::Required<glm::dvec2>(noLeg, "leg[@name='x']"); }),
              "Xml ImportError: No  result for query: leg[@name='x'](looking for struct glm::detail::tvec2<double,0>)");
}

TEST_F(XmlImportTest, QueriesTakeTheFirstNodeInDocumentOrder)
{
    const auto root = Load(R"(<p><v k="1">first</v><v k="2">second</v><w><v>nested</v></w></p>)");
    EXPECT_EQ(imp::ImportOptional<std::string>(root, "v"), "first");
    EXPECT_EQ(imp::ImportOptional<std::string>(root, "//v[@k='2']"), "second");
    EXPECT_EQ(imp::ImportOptional<int>(root, "v/@k"), 1);
    // The node Query finds is read as text by ReadValue, giving the nested element's text.
    EXPECT_EQ(imp::ReadValue<std::string>(imp::Query<glm::dvec3>(root, "w/v")), "nested");
    // The same query again on another element comes from the compiled cache.
    EXPECT_EQ(imp::ImportOptional<std::string>(root.child("w"), "v"), "nested");
}

TEST_F(XmlImportTest, TextIsUtf8AndMalformedTextIsTheReadersErrorForWideStrings)
{
    const auto root = Load("<p name=\"caf\xC3\xA9\"><cdata><![CDATA[a<b]]></cdata></p>");
    // The attribute's UTF-8 bytes become the wide string that Utf8ToWString makes of the same
    // bytes.
    EXPECT_EQ(imp::ImportOptional<std::wstring>(root, "@name"), ostrel::Utf8ToWString("caf\xC3\xA9"));
    EXPECT_EQ(imp::ImportOptional<std::string>(root, "cdata"), "a<b");

    // Each conversion error of a value becomes the reader's error naming the value.
    // A byte no UTF-8 has, a sequence cut short, an overlong form, an encoded surrogate.
    for (const char* bytes : {"\xFF", "ab\xC3", "\xC0\x80", "\xED\xA0\x80"}) {
        pugi::xml_document raw;
        raw.load_string("<p name=\"x\"><t>x</t></p>");
        // The bytes are set on nodes after parsing, so they reach the readers without any check by
        // the parser.
        raw.document_element().attribute("name").set_value(bytes);
        raw.document_element().child("t").text().set(bytes);
        // An attribute is named by its query and node ("@name, node=p"). An element's value is
        // named as its text node ("text(), node=t").
        for (const auto& [query, value] : {std::pair{"@name", "@name, node=p"}, std::pair{"t", "text(), node=t"}}) {
            try {
                imp::ImportOptional<std::wstring>(raw.document_element(), query);
                ADD_FAILURE() << bytes;
            } catch (const imp::PugiXmlImportException& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Xml ImportError: no UTF-8 text in ") + value);
            }
        }
        // The narrow reader passes the same bytes back unchanged, with no error.
        EXPECT_EQ(imp::ImportOptional<std::string>(raw.document_element(), "@name"), bytes);
    }
}

TEST(XmlImportReportTest, NoReportInstalledWritesNothingAndScopesNest)
{
    pugi::xml_document doc;
    doc.load_string("<p/>");
    // With no report installed, the missing @x still gives 0 and reaches no callback.
    EXPECT_EQ(imp::ImportOptional<double>(doc.document_element(), "@x"), 0.0);

    std::vector<std::string> outer;
    // This test has no fixture, so the pointer is set here for the nested reports.
    warnings = &outer;
    {
        imp::ScopedEmptyValueReport a(&RecordWarning);
        {
            // A report built with a null callback silences its scope, so "@y" is recorded nowhere.
            imp::ScopedEmptyValueReport none(nullptr);
            imp::ImportOptional<double>(doc.document_element(), "@y");
        }
        // After the inner scope ends, the outer report is in force again and records "@z".
        imp::ImportOptional<double>(doc.document_element(), "@z");
    }
    // After the outer scope ends, nothing is installed, so "@w" goes unreported.
    imp::ImportOptional<double>(doc.document_element(), "@w");
    warnings = nullptr;
    EXPECT_EQ(outer, std::vector<std::string>{"empty @z, node=p"});
}

}  // namespace
