// The product road without network: downloaded artifacts in the Temp folder become a
// saved library part with its tool selected, the part is placed, read back for the
// configurator, replaced by a second part as one undo step, and the undo restores it.
#include "ModelFixture.hpp"

#include "Main/Globals.hpp"
#include "db/TarvelDB.hpp"
#include "db/gdl/GdlGeneration.hpp"
#include "libparts/ConfiguratorParams.hpp"
#include "libparts/ElementReplacement.hpp"
#include "libparts/LibPartFromArtifacts.hpp"
#include "libparts/ProductScripts.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/Interop.hpp"

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>

namespace {

using namespace HostInterface;
using tarvel::testing::ReadFile;
using tarvel::testing::WriteFile;

// These subtype ids choose the part kind and the tool. A subtype of two ids joined by a hyphen,
// with kNoGuid second, keeps the tool of the first id but gives the part no opening sizes: a and b
// stay 1.0, as the cases below show.
const std::string kDoor = "{11E85B84-8DD1-491B-A2FE-337454A91545}";
const std::string kWindow = "{4ABD0A6E-634B-4931-B3AA-9BEE01F35CDF}";
const std::string kSkylight = "{0E0831DD-3766-4A60-BBE7-19A9537F76E3}";
const std::string kObject = "{103E8D2C-8230-42E1-9597-46F84CCE28C0}";
const std::string kNoGuid = "{00000000-0000-0000-0000-000000000000}";

// Builds a data sheet whose hole width and height are in millimetres (900 becomes 0.9). The hole
// type parameter appears only when holeType is not empty. archicad_productattr is what the name
// proposal is made from, and the catalog_* values come back as tv_catalog_* part parameters.
std::string Sheet(const std::string& productId, const std::string& subtype = kDoor, const std::string& holeType = "",
                  const std::string& width = "900", const std::string& height = "2100")
{
    // The empty branch is std::string() so that both branches of the conditional are std::string
    // and every + after it appends to a std::string.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<ProductDataSheet target=\"ARCHICAD\"><AdditionalInformation>" +
           (holeType.empty() ? std::string() : "<Parameter id=\"archicad_hole_type\" value=\"" + holeType + "\"/>") +
           "<Parameter id=\"archicad_productattr\" value=\"T\xc3\xbcr A/B\"/>"
           "<Parameter id=\"archicad_subtype_gid\" value=\"" +
           subtype +
           "\"/>"
           "<Parameter id=\"catalog_productid\" value=\"" +
           productId +
           "\"/>"
           "<Parameter id=\"catalog_productgroup\" value=\"doors\"/>"
           "<Parameter id=\"catalog_modelfile\" value=\"model&amp;1.xml\"/>"
           "<Parameter id=\"catalog_section\" value=\"12\"/>"
           "<Parameter id=\"catalog_culture\" value=\"de-DE\"/>"
           "<Parameter id=\"archicad_hole_width\" value=\"" +
           width + "\"/><Parameter id=\"archicad_hole_height\" value=\"" + height +
           "\"/>"
           "</AdditionalInformation><ParameterGroups>"
           "<ParamGroup id=\"g1\" name=\"Ma\xc3\x9f\x65\"><Parameter id=\"w\" name=\"Breite\" value=\"900 mm\"/></ParamGroup>"
           "<ParamGroup id=\"g2\"><Parameter id=\"finish\" name=\"Finish\" value=\"oak\"/>"
           "<Parameter id=\"tv_base_url\" name=\"x\" value=\"https://evil/\"/></ParamGroup>"
           "</ParameterGroups></ProductDataSheet>";
}

// Each test starts from the model fixture with the add-on globals initialized and a Temp folder
// that holds a copy of the example model as model.xml, a preview picture next to it as model.png,
// and the data sheet of product P-1 as sheet.xml.
class EndToEndTest : public tarvel::testing::ModelFixture {
protected:
    void SetUp() override
    {
        // FullDataPath is called only after the base fixture is set up and the add-on globals are
        // initialized.
        ModelFixture::SetUp();
        tarvel::InitializeAddOnGlobals();
        temp_ = ostrel::WStringToPath(tarvel::FullDataPath(tarvel::tempFolder));
        boost::filesystem::copy_file(boost::filesystem::path(TARVEL_EXAMPLES_DIR) / "table.xml", temp_ / "model.xml",
                                     boost::filesystem::copy_options::overwrite_existing);
        // Only the bytes read back from this file are compared with the preview section, so the
        // tests rely on no particular picture content.
        WriteFile(temp_ / "model.png", std::string("\x89PNG\r\n\x1a\n-preview", 17));
        WriteFile(temp_ / "sheet.xml", Sheet("P-1"));
    }

    // The four vectors are parallel and describe one artifact per index. Index 1 is the CAD file
    // and index 3 the data sheet, and FailuresGiveZero edits index 1. Passing an empty sheet name
    // leaves the data sheet path empty, which gives a part without a data sheet. attr.xml is never
    // written.
    tarvel::CatalogueArtifacts Artifacts(const std::string& sheet = "sheet.xml")
    {
        tarvel::CatalogueArtifacts artifacts;
        artifacts.fileTypes = {"SemaphoreFile", "CadFile", "AttributeFile", "ProductDataSheet"};
        artifacts.sourceUrls = {"https://s/", "https://c/", "https://a/", "https://d/"};
        artifacts.localPaths = {"", (temp_ / "model.xml").string(), (temp_ / "attr.xml").string(),
                                sheet.empty() ? std::string() : (temp_ / sheet).string()};
        return artifacts;
    }

    // The Temp data folder. SetUp refills it, so each test sees the same files.
    boost::filesystem::path temp_;
};

TEST_F(EndToEndTest, ArtifactsBecomeAPlacedProductThatIsReplacedAndRestored)
{
    const tarvel::CatalogueArtifacts artifacts = Artifacts();
    // The proposal comes from archicad_productattr: the slash becomes an underscore and the
    // counter 10 is appended. After the reload at the end of the test, the counter is 11.
    const std::wstring name = tarvel::MakeUniqueLibraryPartName(artifacts);
    EXPECT_EQ(name, L"T\u00fcr A_B10");
    // false is not modify mode, so the new part's tool is selected and filled (compare the call
    // with true below). The last argument becomes tv_base_url and overrides the value the sheet
    // gives for that parameter.
    const std::int32_t index = tarvel::CreateLibraryPartFromArtifacts(artifacts, name, false, L"https://cat.example/lib/");
    // Zero is the failure result, so any valid index is at least 1.
    ASSERT_GE(index, 1);

    // The saved part, exactly.
    const auto part = Store().FindByIndex(index);
    ASSERT_TRUE(part);
    EXPECT_EQ(boost::filesystem::path(part->file).parent_path(),
              ostrel::WStringToPath(tarvel::FullDataPath(tarvel::libraryFolder)));
    EXPECT_EQ(part->parentId, kDoor);
    EXPECT_EQ(part->typeCode, LibPartDoor);
    // Exact comparison: 900 mm and 2100 mm give 0.9 and 2.1.
    EXPECT_EQ(part->a, 0.9);
    EXPECT_EQ(part->b, 2.1);
    // The same model is converted again here, so the master script and the 3D script of the saved
    // part can be checked against an independent generation.
    tarvel::TarvelDB database = tarvel::TarvelDB::LoadFromFile((temp_ / "model.xml").string());
    tarvel::GdlWriter writer;
    tarvel::GenerateGdlFromDatabase(database, writer);
    EXPECT_EQ(part->Script(SectMasterScript), writer.GetMasterScript() + "\n");
    EXPECT_EQ(part->Script(Sect2DScript), "mul2 1, -1\nproject2 4, 270, 2\nhotspot2 0, 0\ndel 1\n");
    // The door opening transform uses half the width, 0.9 / 2 = 0.450000 with six decimals, and
    // wraps the generated body. del 3 removes the three transforms.
    EXPECT_EQ(part->Script(Sect3DScript), "rotx -90\naddx 0.450000\nmulx -1\n" + writer.GetScript() + "del 3\n\n");
    // Page 1 is titled with the name of group g1, and its parameter w shows only as an output
    // field labelled "Breite:". The parameter w is not among the part parameters checked below.
    EXPECT_TRUE(part->Script(SectUIScript).starts_with(
              "UI_DIALOG ''\nUI_PAGE 1, -1, 'Ma\u00dfe'\nUI_STYLE 0, 0\nUI_OUTFIELD 'Breite:', 10, 10, 150, 19\nUI_STYLE 0, 1\n"))
        << part->Script(SectUIScript);
    EXPECT_NE(part->Script(SectUIScript).find("UI_PAGE 2, -1, 'Tarvel\u00ae Information'"), std::string::npos);
    ASSERT_NE(part->Section(SectPreviewPicture), nullptr);
    // The section is the MIME type, a NUL and the file bytes. The literal's length of 10 keeps the
    // NUL in the string.
    EXPECT_EQ(part->Section(SectPreviewPicture)->bytes, std::string("image/png\0", 10) + ReadFile(temp_ / "model.png"));
    EXPECT_EQ(part->Section(SectUIPicture), nullptr);  // no interface picture in the Images folder

    // The order is the g2 sheet parameters, then tv_catalog_* copies of the catalog_* values in
    // sheet order, then the configurator table last. No archicad_* value becomes a parameter.
    std::vector<std::string> names;
    for (const auto& p : part->parameters)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"finish", "tv_base_url", "tv_catalog_productid", "tv_catalog_productgroup",
                                               "tv_catalog_modelfile", "tv_catalog_section", "tv_catalog_culture",
                                               "tv_config_params"}));
    // The base URL argument wins over the value given in the sheet.
    EXPECT_EQ(part->Parameter("tv_base_url")->text, u"https://cat.example/lib/");
    EXPECT_EQ(part->Parameter("tv_catalog_productid")->text, u"P-1");
    // The configurator table has one row per configParams entry of the model and two columns
    // holding the name and the value as UTF-16 text.
    const auto* config = part->Parameter("tv_config_params");
    ASSERT_TRUE(config->IsTable());
    ASSERT_EQ(static_cast<std::size_t>(config->rows), database.configParams.size());
    EXPECT_EQ(config->columns, 2);
    EXPECT_EQ(config->Rows()[0],
              (std::vector<std::u16string>{ostrel::ac::interop::ToUniString(database.configParams[0]->name).Units(),
                                           ostrel::ac::interop::ToUniString(database.configParams[0]->value).Units()}));

    // The library folder is active and the door tool holds the part.
    EXPECT_EQ(Store().ActiveLibraries().size(), 1u);
    EXPECT_EQ(Tools().ActiveTool(), ElemDoor);
    EXPECT_EQ(Tools().Defaults(ElemDoor).openingLibIndex, index);
    EXPECT_EQ(Tools().Defaults(ElemDoor).a, 0.9);
    EXPECT_EQ(Tools().Defaults(ElemDoor).b, 2.1);

    // Placed and selected, it is read back for the configurator.
    const GS::Guid guid = Elements().PlacePart(ElemDoor, index);
    Elements().Select({guid});
    std::string url, xml, productId, group, section, culture;
    ASSERT_TRUE(tarvel::ReadSelectedProductParameters(url, xml, productId, group, section, culture));
    EXPECT_EQ(url, "https://cat.example/lib/");
    EXPECT_EQ(productId, "P-1");
    EXPECT_EQ(group, "doors");
    EXPECT_EQ(section, "12");
    EXPECT_EQ(culture, "de-DE");
    // The model file name is still escaped as in the sheet, and the configurator values follow in
    // a paramList with order="false".
    EXPECT_NE(xml.find("model=\"model&amp;1.xml\"><paramList order=\"false\"><param name=\""), std::string::npos) << xml;

    // A second configuration, made in modify mode, replaces the part as one undo step.
    WriteFile(temp_ / "sheet2.xml", Sheet("P-2"));
    // true is modify mode: the part is saved, but the tool keeps the first part, as the next lines
    // check.
    const std::int32_t second =
        tarvel::CreateLibraryPartFromArtifacts(Artifacts("sheet2.xml"), L"Second", true, L"https://cat.example/lib/");
    ASSERT_GT(second, index);
    EXPECT_EQ(Tools().Defaults(ElemDoor).openingLibIndex, index);  // modify mode leaves the tool
    // A copy is taken before the replacement, to be compared with the element after the undo.
    const auto before = *Elements().Element(guid);
    tarvel::ReplaceSelectedElementLibPart(second);
    const auto after = *Elements().Element(guid);
    EXPECT_EQ(after.LibIndex(), second);
    EXPECT_EQ(after.Parameter("tv_catalog_productid")->text, u"P-2");
    // The replacement is recorded as exactly one undo step with this name.
    EXPECT_EQ(Elements().UndoSteps(), std::vector<std::string>{"Tarvel Modify Element"});
    ASSERT_TRUE(Elements().Undo());
    const auto undone = *Elements().Element(guid);
    // Comparing the bytes of the whole record means that any field the undo fails to restore makes
    // this check fail.
    EXPECT_EQ(std::memcmp(&undone.record, &before.record, sizeof before.record), 0);
    EXPECT_EQ(undone.parameters, before.parameters);
    // Checks that no handle was left unreleased over the whole flow.
    EXPECT_EQ(LeakedHandles(), 0);

    // A later host finds both parts again and proposes past the first name.
    Start({ostrel::WStringToUtf8(tarvel::FullDataPath(tarvel::libraryFolder))});
    EXPECT_TRUE(Store().FindByName(u"Second"));
    // The first part still holds counter 10 after the restart, so the proposal moves to 11.
    EXPECT_EQ(tarvel::MakeUniqueLibraryPartName(artifacts), L"T\u00fcr A_B11");
}

TEST_F(EndToEndTest, WithoutADataSheetAnObjectWithTheCatalogueParameters)
{
    // The picture placed in the Images folder becomes the interface picture section of a part made
    // without a data sheet.
    WriteFile(ostrel::WStringToPath(tarvel::FullDataPath(tarvel::imagesFolder)) / "zavidede_cad_de.png", "ui-picture");
    const std::int32_t index = tarvel::CreateLibraryPartFromArtifacts(Artifacts(""), L"Plain", false, L"https://b/");
    ASSERT_GE(index, 1);
    const auto part = Store().FindByIndex(index);
    ASSERT_NE(part->Section(SectUIPicture), nullptr);
    // The expected bytes are 10 for the MIME type and its NUL plus 10 for the file content, 20 in
    // all.
    EXPECT_EQ(part->Section(SectUIPicture)->bytes, std::string("image/png\0ui-picture", 20));
    // Without a data sheet, the parent id is kObject and kNoGuid joined by a hyphen.
    EXPECT_EQ(part->parentId, "{103E8D2C-8230-42E1-9597-46F84CCE28C0}-{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(part->typeCode, LibPartObject);
    // Without a data sheet there are no hole sizes, so a and b stay 1.0.
    EXPECT_EQ(part->a, 1.0);
    EXPECT_EQ(part->b, 1.0);
    EXPECT_EQ(part->parameters.size(), 7u);
    EXPECT_EQ(Tools().ActiveTool(), ElemObject);
    EXPECT_EQ(Tools().Defaults(ElemObject).objectLibIndex, index);
    // With no product attribute, the proposal falls back to Tarvel_LibPart and the counter. 10 is
    // still free because the part here is named Plain.
    EXPECT_EQ(tarvel::MakeUniqueLibraryPartName(Artifacts("")), L"Tarvel_LibPart10");
}

// The proposal is a name the dialog would take as it stands: no blanks around, no
// control character, never the bare counter.
TEST_F(EndToEndTest, TheProposalMakesThePartNameOfTheDataSheetsName)
{
    struct Case {
        std::string attr;
        std::wstring proposal;
    };
    const Case cases[] = {
        {" Door&#9;X ", L"Door_X10"},
        {"&#10;Fenster Gr\xc3\xb6\xc3\x9f" "e&#13;&#10;", L"Fenster Gr\u00f6\u00df" L"e10"},
        {"   ", L"Tarvel_LibPart10"},
    };
    // Nothing is created inside this loop, so every case proposes counter 10.
    for (const Case& c : cases) {
        WriteFile(temp_ / "named.xml", "<ProductDataSheet target=\"ARCHICAD\"><AdditionalInformation>"
                                       "<Parameter id=\"archicad_productattr\" value=\"" +
                                           c.attr + "\"/></AdditionalInformation></ProductDataSheet>");
        EXPECT_EQ(tarvel::MakeUniqueLibraryPartName(Artifacts("named.xml")), c.proposal) << c.attr;
    }
}

TEST_F(EndToEndTest, ANewProductSwitchesTheToolOfItsKindWithItsSizes)
{
    struct Case {
        const char* what;
        std::string subtype;
        std::string holeType;
        std::int32_t partType;
        std::int32_t tool;
        double a, b;
    };
    // For a round skylight, both sizes come from the width (0.9, 0.9). A square skylight keeps the
    // height (0.9, 2.1). An object, and a window with two ids, get 1.0 for both.
    const Case cases[] = {
        {"door", kDoor, "", LibPartDoor, ElemDoor, 0.9, 2.1},
        {"window", kWindow, "", LibPartWindow, ElemWindow, 0.9, 2.1},
        {"round skylight", kSkylight, "CIRCLE", LibPartSkylight, ElemSkylight, 0.9, 0.9},
        {"square skylight", kSkylight, "RECT", LibPartSkylight, ElemSkylight, 0.9, 2.1},
        {"object", kObject, "", LibPartObject, ElemObject, 1.0, 1.0},
        // A window for the tool, but no opening: its sizes stay the part's own.
        {"window of two GUIDs", kWindow + "-" + kNoGuid, "", LibPartWindow, ElemWindow, 1.0, 1.0},
    };
    // n gives every part its own name, K0 to K5, so no case collides with an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(temp_ / "s.xml", Sheet("P", c.subtype, c.holeType));
        const std::int32_t index =
            tarvel::CreateLibraryPartFromArtifacts(Artifacts("s.xml"), L"K" + std::to_wstring(n++), false, L"u/");
        ASSERT_GE(index, 1);
        EXPECT_EQ(Store().FindByIndex(index)->typeCode, c.partType);
        EXPECT_EQ(Tools().ActiveTool(), c.tool);
        const ElementRecord defaults = Tools().Defaults(c.tool);
        const bool object = c.tool == ElemObject;
        // Only the index field matching the tool is set: objectLibIndex for an object,
        // openingLibIndex for the others. The other field stays 0.
        EXPECT_EQ(object ? defaults.objectLibIndex : defaults.openingLibIndex, index);
        EXPECT_EQ(object ? defaults.openingLibIndex : defaults.objectLibIndex, 0);
        EXPECT_DOUBLE_EQ(defaults.a, c.a);
        EXPECT_DOUBLE_EQ(defaults.b, c.b);
    }
    // The lamp tool is never a product's.
    EXPECT_EQ(Tools().Defaults(ElemLamp).objectLibIndex, 0);
}

TEST_F(EndToEndTest, ARoundSkylightCutsItsHoleAndCarriesTheEdgeTypes)
{
    WriteFile(temp_ / "s.xml", Sheet("P", kSkylight, "CIRCLE"));
    const std::int32_t index = tarvel::CreateLibraryPartFromArtifacts(Artifacts("s.xml"), L"Sky", false, L"u/");
    ASSERT_GE(index, 1);
    const auto part = Store().FindByIndex(index);
    const std::string script = part->Script(Sect3DScript);
    // A round hole first sets hole_diameter from the width, here 0.9 m written with six decimals.
    EXPECT_TRUE(script.starts_with("!------------\nhole_diameter=0.900000\n")) << script;
    // The hole is cut with a wallniche centred at (B - hole_diameter)/2. The skylight's own
    // transform follows: turns by -90 and by the roof angle, then a shift of minus half the width,
    // 0.450000.
    EXPECT_NE(script.find("addy (B-hole_diameter)/2\nwallniche 2, 1, 2 + 16,\n\t0, 0, 1, 0,\n"
                          "\t0, hole_diameter/2, 979+16*1,\n\thole_diameter/2, 360, 4079+16*1\ndel 2\n"
                          "!------------\nrotz -90\nroty ac_roofang\naddx -0.450000\n"),
              std::string::npos)
        << script;
    // Unlike the door script, the skylight 2D script has no mirroring and no del.
    EXPECT_EQ(part->Script(Sect2DScript), "project2 3, 270, 2\nhotspot2 0, 0\n");

    struct Edge {
        const char* name;
        std::u16string description;
    };
    // Both edge type parameters are integers with the value 1 and flag B.
    for (const Edge& e : {Edge{"AC_edge_upper_type", u"Upper Edge Type"}, Edge{"AC_edge_lower_type", u"Lower Edge Type"}}) {
        const standin::PartParameter* p = part->Parameter(e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->typeCode, ParamInteger) << e.name;
        EXPECT_EQ(p->description, e.description) << e.name;
        EXPECT_EQ(p->number, 1.0) << e.name;
        EXPECT_EQ(p->flags, ParamFlagB) << e.name;
    }
}

TEST_F(EndToEndTest, ALaterCadFileWithoutADotKeepsTheEarlierPreview)
{
    boost::filesystem::create_directories(temp_ / "unpacked.d");
    // model and unpacked.d/model have no dot in their file names, while second.xml has one. All
    // three are copies of the same CAD data.
    for (const char* copy : {"model", "unpacked.d/model", "second.xml"})
        boost::filesystem::copy_file(temp_ / "model.xml", temp_ / copy,
                                     boost::filesystem::copy_options::overwrite_existing);
    WriteFile(temp_ / "second.png", "\x89PNG-second");
    const std::string first = ReadFile(temp_ / "model.png");
    struct Case {
        const char* later;
        std::string preview;
    };
    // A second CAD file without an extension in its file name keeps the preview found for the
    // first one. A dot in a directory name does not count. second.xml brings its own second.png.
    const Case cases[] = {{"model", first}, {"unpacked.d/model", first}, {"second.xml", "\x89PNG-second"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.later);
        tarvel::CatalogueArtifacts artifacts = Artifacts();
        // The later CAD file is appended after the four standard artifacts, so it comes last.
        artifacts.fileTypes.push_back("CadFile");
        artifacts.sourceUrls.push_back("https://c2/");
        artifacts.localPaths.push_back((temp_ / c.later).string());
        // Modify mode, so the tool stays untouched while L0 to L2 are saved.
        const std::int32_t index =
            tarvel::CreateLibraryPartFromArtifacts(artifacts, L"L" + std::to_wstring(n++), true, L"u/");
        ASSERT_GE(index, 1);
        const auto part = Store().FindByIndex(index);
        ASSERT_NE(part->Section(SectPreviewPicture), nullptr);
        EXPECT_EQ(part->Section(SectPreviewPicture)->bytes, std::string("image/png\0", 10) + c.preview);
    }
}

TEST_F(EndToEndTest, OpeningSizesByHoleType)
{
    struct Case {
        std::string subtype;
        std::string holeType;
        double width, height;
        double a, b;
    };
    const std::string window = "{4ABD0A6E-634B-4931-B3AA-9BEE01F35CDF}";
    // Only the upper-case CIRCLE makes both sizes the width. "circle" keeps the height (0.8, 0.6),
    // a 1 mm width gives 0.001, and a subtype of two ids gives 1.0 and 1.0.
    const Case cases[] = {
        {window, "CIRCLE", 800, 600, 0.8, 0.8},
        {window, "circle", 800, 600, 0.8, 0.6},
        {window, "CIRCLE", 1, 600, 0.001, 0.6},
        {window + "-{00000000-0000-0000-0000-000000000000}", "CIRCLE", 800, 600, 1.0, 1.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // std::to_string of a double writes six decimals, so the sheet holds for example
        // 800.000000.
        WriteFile(temp_ / "s.xml", Sheet("P", c.subtype, c.holeType, std::to_string(c.width), std::to_string(c.height)));
        const std::int32_t index =
            tarvel::CreateLibraryPartFromArtifacts(Artifacts("s.xml"), L"W" + std::to_wstring(n++), true, L"u/");
        ASSERT_GE(index, 1);
        const auto part = Store().FindByIndex(index);
        EXPECT_DOUBLE_EQ(part->a, c.a) << c.holeType << c.width;
        EXPECT_DOUBLE_EQ(part->b, c.b) << c.holeType << c.width;
    }
    EXPECT_EQ(Tools().ActiveTool(), 0);  // modify mode never switches the tool
}

// A size that is no plain number keeps its number reading where that is a size and is
// taken as missing where it is not, either way with one warning; no script holds an
// infinity, a not-a-number or a doubled sign.
TEST_F(EndToEndTest, DataSheetSizesThatAreNoPlainNumbers)
{
    struct Case {
        std::string text;     // the width and the height in the sheet
        double millimetres;   // what is made of it: 0 where it is taken as missing
        const char* warning;  // null: none
    };
    const char* notPlain = "not a plain number";
    const char* negative = "a negative size";
    // Readings of a leading number keep that number with a warning: "1200,5" gives 1200, "2100mm"
    // gives 2100, and "9&#10;00" gives 9. A negative size becomes 0 with its own warning even when
    // a unit follows. An overflow such as "1e400" or "-1e400", inf and nan become 0 with the
    // not-plain warning. "-0" is 0 with no warning.
    const Case cases[] = {
        {"900", 900, nullptr},         {"inf", 0, notPlain},          {"nan", 0, notPlain},
        {"1e400", 0, notPlain},        {"1200,5", 1200, notPlain},    {"2100mm", 2100, notPlain},
        {"-2.5", 0, negative},         {"-0", 0, nullptr},            {"-1e400", 0, notPlain},
        {"-2.5mm", 0, negative},       {"9&#10;00", 9, notPlain},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each text is used as both width and height, once for a door and once for a round
        // skylight.
        for (const bool door : {true, false}) {
            SCOPED_TRACE(c.text + (door ? " on a door" : " on a round skylight"));
            Report().Clear();
            WriteFile(temp_ / "s.xml", Sheet("P", door ? kDoor : kSkylight, door ? "" : "CIRCLE", c.text, c.text));
            const std::int32_t index =
                tarvel::CreateLibraryPartFromArtifacts(Artifacts("s.xml"), L"N" + std::to_wstring(n++), true, L"u/");
            ASSERT_GE(index, 1);
            const auto part = Store().FindByIndex(index);
            const double metres = c.millimetres / 1000;
            // Half the size in FixedNumber's format, as the opening transform writes it. For 0.9
            // m, that is 0.450000.
            const std::string half = tarvel::FixedNumber(metres / 2);
            const std::string opening = door ? "rotx -90\naddx " + half + "\nmulx -1\n"
                                             : "rotz -90\nroty ac_roofang\naddx -" + half + "\n";
            const std::string script = part->Script(Sect3DScript);
            // The hole part leads the skylight script only for sizes above 0.001 m. The sizes here
            // are either 0 or at least 0.009 m, so only the 0 cases start with the opening
            // transform.
            if (!door && metres > 0.001)
                EXPECT_TRUE(script.starts_with("!------------\nhole_diameter=" + tarvel::FixedNumber(metres) + "\n"))
                    << script;
            else
                EXPECT_TRUE(script.starts_with(opening)) << script;
            EXPECT_NE(script.find(opening), std::string::npos) << script;
            // A negated half written after a minus sign would show up as "--" followed by a digit,
            // and an overflow as inf or nan.
            EXPECT_FALSE(std::regex_search(script, std::regex("inf|nan|--[0-9]", std::regex::icase))) << script;
            EXPECT_EQ(part->a, metres);
            EXPECT_EQ(part->b, metres);
            // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked on its own: "-0" must
            // be stored as a positive zero.
            EXPECT_FALSE(std::signbit(part->a) || std::signbit(part->b));

            std::vector<std::string> warnings;
            if (c.warning != nullptr) {
                // In the warning, the newline of the sheet text is shown percent-encoded.
                const std::string shown = c.text == "9&#10;00" ? "9%0A00" : c.text;
                // There is one warning per size parameter, width first, each ending with the text
                // as shown.
                for (const char* id : {"archicad_hole_width", "archicad_hole_height"})
                    warnings.push_back(std::string("data sheet: ") + c.warning + " in " + id + ": " + shown);
            }
            std::vector<std::string> said;
            // Only the data sheet lines are compared. Any other report line is ignored.
            for (const std::string& line : Report().Lines())
                if (line.starts_with("data sheet: "))
                    said.push_back(line);
            EXPECT_EQ(said, warnings);
        }
    }
}

// Every failure gives 0 and saves nothing; what the user needs to know of its cause
// is in the Session Report (each line begins with its text here).
TEST_F(EndToEndTest, FailuresGiveZero)
{
    const std::string alert =
        "An error has occured while reading the database! See 'Session Report' for further details!";
    // The intact example model, cut or altered by the cases below.
    const std::string model = ReadFile(boost::filesystem::path(TARVEL_EXAMPLES_DIR) / "table.xml");
    // Assemblies nested deeper than the generation goes: read whole, then refused.
    std::string deep = "<geom><part id=\"P\" name=\"p\" materialref=\"\" type=\"geom\"><geometry><solid_sphere>"
                       "<bool_op op=\"union\" simple=\"0\"/><style3D colRed=\"1\" colGreen=\"2\" colBlue=\"3\" "
                       "layer=\"4\"/><point3D name=\"center\" x=\"0\" y=\"0\" z=\"0\"/><radius value=\"1\"/>"
                       "</solid_sphere></geometry></part>";
    // 300 assemblies, each the only component of the next one, with the first holding part P.
    for (int i = 0; i < 300; ++i)
        deep += "<assembly id=\"A" + std::to_string(i) + "\" name=\"a\" materialref=\"\"><component instance_of=\"" +
                (i == 0 ? std::string("P") : "A" + std::to_string(i - 1)) + "\" materialref=\"\"/></assembly>";
    deep += "<author value=\"a\"/><format unit=\"mm\"/></geom>";
    struct Case {
        const char* what;
        std::function<void(tarvel::CatalogueArtifacts&)> prepare;
        std::vector<std::string> report;
    };
    // An empty report list means that the case must leave the Session Report empty.
    const Case cases[] = {
        {"no CAD file", [](auto& a) { a.fileTypes[1] = "Other"; }, {}},
        {"CAD path empty", [](auto& a) { a.localPaths[1].clear(); }, {}},
        {"broken data sheet", [&](auto&) { WriteFile(temp_ / "sheet.xml", "<ProductDataSheet"); }, {}},
        {"short CAD file", [&](auto&) { WriteFile(temp_ / "model.xml", "<geom/>"); }, {}},
        {"vanished CAD file", [&](auto&) { boost::filesystem::remove(temp_ / "model.xml"); }, {}},
        {"no geom element", [&](auto&) { WriteFile(temp_ / "model.xml", "<other></other>"); },
         {"Xml object geom not found in "}},
        {"CAD file cut short", [&](auto&) { WriteFile(temp_ / "model.xml", model.substr(0, model.size() * 2 / 3)); },
         {"Xml ImportError: the CAD data is not well-formed XML: ", alert}},
        {"CAD value no UTF-8",
         [&](auto&) {
             std::string latin1 = model;
             // 15 is the length of <author value=", so the byte goes at the start of the attribute
             // value.
             latin1.insert(latin1.find("<author value=\"") + 15, "\xE9");
             WriteFile(temp_ / "model.xml", latin1);
         },
         {"Xml ImportError: the CAD data is not well-formed XML: a byte sequence that is no UTF-8 at offset ", alert}},
        {"CAD required value missing",
         [&](auto&) {
             WriteFile(temp_ / "model.xml", "<geom><materialsList><material id=\"m\" name=\"M\"/></materialsList></geom>");
         },
         {"Xml ImportError: ", alert}},
        {"generation stopped", [&](auto&) { WriteFile(temp_ / "model.xml", deep); },
         {"GDL generation stopped: assemblies nested deeper than "}},
        {"library folder not writeable", [](auto&) { standin::base::ForceFoldersNotWriteable(true); }, {}},
        {"library folder missing",
         [](auto&) { boost::filesystem::remove_all(ostrel::WStringToPath(tarvel::FullDataPath(tarvel::libraryFolder))); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh SetUp, which rewrites the Temp files, and ends with
        // TearDown. The SetUp after the loop leaves the fixture set up for the TearDown the
        // framework runs after the body.
        SetUp();
        tarvel::CatalogueArtifacts artifacts = Artifacts();
        c.prepare(artifacts);
        EXPECT_EQ(tarvel::CreateLibraryPartFromArtifacts(artifacts, L"Part", false, L"u/"), 0);
        // BeginLibPart is never called, so no part is started and nothing is saved.
        EXPECT_EQ(Host().CallCount(Slot::BeginLibPart), 0u);
        EXPECT_EQ(Tools().ActiveTool(), 0);
        const auto lines = Report().Lines();
        ASSERT_EQ(lines.size(), c.report.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.report[i], 0), 0u) << lines[i];
        // There is exactly one alert when the last expected report line is the alert text, and no
        // alert otherwise.
        EXPECT_EQ(Report().Alerts().size(), c.report.empty() || c.report.back() != alert ? 0u : 1u);
        standin::base::ForceFoldersNotWriteable(false);
        TearDown();
    }
    SetUp();
    // An empty name (the proposal when every name is taken) creates nothing.
    EXPECT_EQ(tarvel::CreateLibraryPartFromArtifacts(Artifacts(), L"", false, L"u/"), 0);
    EXPECT_EQ(Tools().ActiveTool(), 0);
}

}  // namespace
