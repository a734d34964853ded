/*
 * Tests the builders that turn product data into a library part's GDL scripts and parameters. The
 * 2D and 3D scripts are chosen by the whole subtype text, and the 3D placement is derived from the
 * hole size. The UI script gives each named data-sheet group a page and ends with a fixed
 * information page. Sheet texts are escaped into single-line GDL string literals. Data-sheet ids
 * become part parameters only when they are valid GDL names that clash with nothing the part
 * already uses; the rest are skipped with one Session Report warning each. The last test collects
 * the words of scripts generated from seeded random CAD data and checks that none of them can
 * become a sheet parameter.
 */
#include "ModelFixture.hpp"
#include "RandomCad.hpp"
#include "db/TarvelDB.hpp"
#include "db/gdl/GdlGeneration.hpp"
#include "libparts/ProductScripts.hpp"
#include "ostrel/Text.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace {

using tarvel::ParamGroup;
using tarvel::ProductPartData;

// A fixed body passed to Make3DScript, so that its position among the generated placement lines
// can be matched exactly.
const std::string kBody = "body line\n";

// Sets only the subtype and hole fields; every other field of ProductPartData keeps its default.
ProductPartData Data(const std::string& subtype, const std::string& holeType = "", double w = 0, double h = 0)
{
    ProductPartData data;
    data.subtypeGid = subtype;
    data.holeType = holeType;
    data.holeWidth = w;
    data.holeHeight = h;
    return data;
}

// Windows and doors share the mirrored projection (mul2 1, -1 ... del 1); skylights and any other
// subtype text get the plain one. A window's subtype with a suffix also gets the plain one, which
// shows that the subtype is matched as a whole text, not by prefix.
TEST(ProductScriptsTest, TwoDScriptByOpeningSubtype)
{
    const std::string opening = "mul2 1, -1\nproject2 4, 270, 2\nhotspot2 0, 0\ndel 1\n";
    const std::string other = "project2 3, 270, 2\nhotspot2 0, 0\n";
    EXPECT_EQ(tarvel::Make2DScript(tarvel::WindowSubtype), opening);
    EXPECT_EQ(tarvel::Make2DScript(tarvel::DoorSubtype), opening);
    EXPECT_EQ(tarvel::Make2DScript(tarvel::SkylightSubtype), other);
    EXPECT_EQ(tarvel::Make2DScript(std::string(tarvel::WindowSubtype) + "-{00000000-0000-0000-0000-000000000000}"),
              other);
    EXPECT_EQ(tarvel::MakeMasterScript("m"), "m\n");
}

TEST(ProductScriptsTest, ThreeDScriptByOpeningSubtype)
{
    struct Case {
        const char* what;
        ProductPartData data;
        std::string script;
    };
    const std::string circle =
        "!------------\nhole_diameter=0.600000\nif SHELLBASE_MAT_REFERENCE > 0 then\n\tmaterial "
        "SHELLBASE_MAT_REFERENCE\nelse\n\tmaterial 1\nendif\nrotx ac_roofang\naddy (B-hole_diameter)/2\n"
        "wallniche 2, 1, 2 + 16,\n\t0, 0, 1, 0,\n\t0, hole_diameter/2, 979+16*1,\n\thole_diameter/2, 360, "
        "4079+16*1\ndel 2\n!------------\n";
    // Windows and doors are turned upright, shifted by half the width (0.9 gives 0.450000, 1.25
    // gives 0.625000) and mirrored, and del 3 undoes those three transforms after the body.
    // Skylights are rotated onto the roof angle and shifted back by half the height (0.5 gives
    // -0.250000). Only the round skylight of size 0.6 is preceded by the wallniche cut. The tiny
    // round one, width 0.001, gets no cut and is shifted by half its 0.4 height. Any other subtype
    // gets the body unchanged.
    const Case cases[] = {
        {"window", Data(tarvel::WindowSubtype, "", 0.9, 1.2), "rotx -90\naddx 0.450000\nmulx -1\n" + kBody + "del 3\n\n"},
        {"door", Data(tarvel::DoorSubtype, "", 1.25, 2), "rotx -90\naddx 0.625000\nmulx -1\n" + kBody + "del 3\n\n"},
        {"round skylight", Data(tarvel::SkylightSubtype, "CIRCLE", 0.6, 0.6),
         circle + "rotz -90\nroty ac_roofang\naddx -0.300000\n" + kBody + "del 3\n\n"},
        {"square skylight", Data(tarvel::SkylightSubtype, "RECT", 0.6, 0.5),
         "rotz -90\nroty ac_roofang\naddx -0.250000\n" + kBody + "del 3\n\n"},
        {"tiny round skylight", Data(tarvel::SkylightSubtype, "CIRCLE", 0.001, 0.4),
         "rotz -90\nroty ac_roofang\naddx -0.200000\n" + kBody + "del 3\n\n"},
        {"object", Data("{103E8D2C-8230-42E1-9597-46F84CCE28C0}", "CIRCLE", 0.6, 0.6), kBody},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvel::Make3DScript(c.data, kBody), c.script) << c.what;
}

// Built on ModelFixture so that the warnings the parameter builders write can be read back through
// ReportLines.
class ProductUITest : public tarvel::testing::ModelFixture {};

// The fixed page that closes every UI script; page is its number, one past the last group page.
std::string InfoPage(int page)
{
    return "UI_PAGE " + std::to_string(page) +
           ", -1, 'Tarvel\u00ae Information'\nUI_PICT 'tarvel_logo.png', 10, 10\nUI_STYLE 2, 1\n"
           "UI_OUTFIELD 'Tarvel\u00ae', 100, 10, 250, 24\nUI_STYLE 0, 0\n"
           "UI_OUTFIELD 'ArchiCAD Add-On', 100, 35, 250, 19\nUI_OUTFIELD 'Version: 1.28', 100, 55, 250, 19\n"
           "UI_OUTFIELD 'Tarvel BIM Technology', 100, 75, 250, 19\nUI_STYLE 2, 1\n"
           "UI_OUTFIELD 'In order to modify this element,', 10, 140, 420, 24\n"
           "UI_OUTFIELD 'please click the Modify button on Tarvel\u00ae Toolbar.', 10, 165, 420, 24\n";
}

// With no groups, or only an unnamed one, the dialog holds the information page alone, as page 1.
// A named group shows at most twelve rows, one every 20 units from y = 10, so row 11 sits at y =
// 230 and p12 to p14 are not shown. The next group takes page 2 and the information page takes
// page 3.
TEST_F(ProductUITest, PagesForNamedGroupsThenTheInformationPage)
{
    EXPECT_EQ(tarvel::MakeUIScript({}), "UI_DIALOG ''\n" + InfoPage(1));
    EXPECT_EQ(tarvel::MakeUIScript({ParamGroup{L"", {L"a"}, {L"A"}, {L"1"}}}), "UI_DIALOG ''\n" + InfoPage(1));

    ParamGroup big{L"Ma\u00dfe", {}, {}, {}};
    for (int i = 0; i < 15; ++i) {
        big.ids.push_back(L"p" + std::to_wstring(i));
        big.names.push_back(L"N" + std::to_wstring(i));
        big.values.push_back(L"V" + std::to_wstring(i));
    }
    const std::string script = tarvel::MakeUIScript({big, ParamGroup{L"Two", {L"x"}, {L"X"}, {L"9"}}});
    std::string expected = "UI_DIALOG ''\nUI_PAGE 1, -1, 'Ma\u00dfe'\n";
    for (int j = 0; j < 12; ++j) {
        const std::string y = std::to_string(20 * j + 10);
        expected += "UI_STYLE 0, 0\nUI_OUTFIELD 'N" + std::to_string(j) + ":', 10, " + y +
                    ", 150, 19\nUI_STYLE 0, 1\nUI_OUTFIELD 'V" + std::to_string(j) + "', 200, " + y + ", 240, 19\n";
    }
    expected += "UI_PAGE 2, -1, 'Two'\nUI_STYLE 0, 0\nUI_OUTFIELD 'X:', 10, 10, 150, 19\nUI_STYLE 0, 1\n"
                "UI_OUTFIELD '9', 200, 10, 240, 19\n" +
                InfoPage(3);
    EXPECT_EQ(script, expected);
}

// Apostrophes, both plain and curly, become U+02BC and double quotes become U+02BA; a backslash is
// doubled. Tab, CR, LF, the other line breaks, C1 controls and bidirectional controls each become
// one blank. A text such as "', 0, 0, 1, 1\nUI_PAGE 9" therefore cannot close its literal or start
// a statement of its own.
TEST_F(ProductUITest, DataSheetTextsStayOneStringLiteral)
{
    struct Case {
        std::wstring text;
        std::string literal;
    };
    const Case cases[] = {
        {L"plain text 12", "plain text 12"},
        {L"it's", "it\u02bcs"},
        {L"', 0, 0, 1, 1\nUI_PAGE 9", "\u02bc, 0, 0, 1, 1 UI_PAGE 9"},
        {L"say \"hi\" \u2018x\u2019", "say \u02bahi\u02ba \u02bcx\u02bc"},
        {L"back\\", "back\\\\"},
        {L"tab\tcr\r", "tab cr "},
        // Line breaks beyond ASCII, C1 and bidirectional controls are blanks too.
        {L"a\u2028b\u2029c\u0085d\u0080\u009F", "a b c d  "},
        {L"\u202Eevil\u202C \u2066x\u2069\u202A\u202B\u202D\u200E\u200F\u061C", " evil   x" + std::string(7, ' ')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarvel::GdlStringText(c.text), c.literal);
        const std::string script = tarvel::MakeUIScript({ParamGroup{c.text, {L"id"}, {c.text}, {c.text}}});
        // The page title must be the first thing after the dialog line, so the escaped group name
        // cannot have added a statement before it.
        EXPECT_EQ(script.find("UI_PAGE 1, -1, '" + c.literal + "'\n"), std::string("UI_DIALOG ''\n").size());
        EXPECT_NE(script.find("UI_OUTFIELD '" + c.literal + ":', 10, 10, 150, 19\n"), std::string::npos);
    }
}

// However many named groups a sheet has, page numbers stay 16-bit without wrapping;
// groups past the last number get no page.
TEST_F(ProductUITest, PageNumbersNeverWrap)
{
    // 70000 groups is more than the 65535 page numbers a 16-bit number holds. Group pages stop at
    // 65534, the information page takes 65535, and the remaining groups are dropped.
    const std::vector<ParamGroup> groups(70000, ParamGroup{L"G", {}, {}, {}});
    const std::string script = tarvel::MakeUIScript(groups);
    EXPECT_NE(script.find("\nUI_PAGE 65534, -1, 'G'\nUI_PAGE 65535, -1, 'Tarvel\u00ae Information'\n"),
              std::string::npos);
    EXPECT_EQ(script.find("UI_PAGE 0,"), std::string::npos);
    EXPECT_EQ(script.find("UI_PAGE 65536"), std::string::npos);
}

// Sheet parameters come first in sheet order. tv_base_url, TV_Config_Params (a clash in any case),
// the second colour, the empty id and ac_edge_upper_type are skipped. The skylight's two edge
// parameters follow, then the seven catalogue parameters. tv_base_url takes data.baseUrl, not the
// sheet's value. The unnamed group still supplies parameters but gets no UI page; only the named
// group does.
TEST_F(ProductUITest, ParameterListOrderAndShadowingNames)
{
    ProductPartData data = Data(tarvel::SkylightSubtype);
    data.baseUrl = L"https://cat.example/lib/";
    data.productId = L"P1";
    data.culture = L"de-DE";
    data.configRows = {{L"Width", L"900"}, {L"Height", L"1200"}};
    data.groups = {ParamGroup{L"", {L"colour", L"tv_base_url", L"TV_Config_Params", L"colour", L"", L"ac_edge_upper_type"},
                              {L"Colour", L"evil", L"evil", L"again", L"noname", L"evil"},
                              {L"red", L"https://evil/", L"x", L"blue", L"v", L"0"}},
                   ParamGroup{L"Named", {L"shown"}, {L"Shown"}, {L"1"}}};
    tarvel::LibPartSpec spec;
    tarvel::AddProductParametersAndUI(spec, data);
    std::vector<std::string> names;
    for (const auto& p : spec.parameters)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"colour", "AC_edge_upper_type", "AC_edge_lower_type", "tv_base_url",
                                               "tv_catalog_productid", "tv_catalog_productgroup",
                                               "tv_catalog_modelfile", "tv_catalog_section", "tv_catalog_culture",
                                               "tv_config_params"}));
    EXPECT_EQ(spec.parameters[0].stringValue, L"red");
    EXPECT_EQ(spec.parameters[0].description, L"Colour");
    EXPECT_FALSE(spec.parameters[0].flagB);
    for (const auto& [i, description] : {std::pair{1, L"Upper Edge Type"}, std::pair{2, L"Lower Edge Type"}}) {
        EXPECT_EQ(spec.parameters[i].kind, 0) << i;
        EXPECT_EQ(spec.parameters[i].numericValue, 1.0) << i;
        EXPECT_EQ(spec.parameters[i].description, description) << i;
        EXPECT_TRUE(spec.parameters[i].flagB) << i;
    }
    EXPECT_EQ(spec.parameters[3].stringValue, L"https://cat.example/lib/");
    EXPECT_EQ(spec.parameters[3].description, L"tv_base_url");
    EXPECT_TRUE(spec.parameters[3].flagB);
    EXPECT_EQ(spec.parameters[9].arrayValue, data.configRows);
    EXPECT_NE(spec.uiScript.find("UI_PAGE 1, -1, 'Named'"), std::string::npos);
}

// An id the part cannot hold as it stands, or one that would stand in for a parameter
// the part already has, is skipped with one warning; the rest keep their order.
TEST_F(ProductUITest, DataSheetIdsThatAreNoGdlNameOrThePartsOwnAreSkippedWithAWarning)
{
    struct Case {
        std::wstring id;
        const char* warning;  // null: the parameter is made
    };
    const std::string longest(31, 'w');
    const Case cases[] = {
        {L"colour", nullptr},
        {L"_Colour_2", nullptr},
        {std::wstring(longest.begin(), longest.end()), nullptr},
        {L"x y", "is no GDL name"},
        {L"", "is no GDL name"},
        {L"2nd", "is no GDL name"},
        {L"door-width", "is no GDL name"},
        {L"H\u00f6he", "is no GDL name"},
        {L"line\nbreak", "is no GDL name"},
        {std::wstring(32, L'w'), "is no GDL name"},
        {L"A", "is one of the library part's own parameters"},
        {L"b", "is one of the library part's own parameters"},
        {L"ZZYZX", "is one of the library part's own parameters"},
        {L"AC_ROOFANG", "is one of the library part's own parameters"},
        {L"shellbase_mat_reference", "is one of the library part's own parameters"},
        {L"tv_catalog_culture", "is one of the library part's own parameters"},
        {L"AC_edge_lower_type", "is one of the library part's own parameters"},
        // Words GDL reserves, keywords of the part's own scripts, and the host's globals.
        {L"END", "is one of the library part's own parameters"},
        {L"if", "is one of the library part's own parameters"},
        {L"Mod", "is one of the library part's own parameters"},
        {L"prism_", "is one of the library part's own parameters"},
        {L"AddGroup", "is one of the library part's own parameters"},
        {L"ui_outfield", "is one of the library part's own parameters"},
        {L"Glob_Scale", "is one of the library part's own parameters"},
        {L"SYMB_POS_X", "is one of the library part's own parameters"},
        {L"glob_", "is one of the library part's own parameters"},
        // Variables of a fixed name that the part's own scripts set or dimension.
        {L"HOLE_DIAMETER", "is one of the library part's own parameters"},
        {L"tmp_C4D_ChCol_Color", "is one of the library part's own parameters"},
        {L"tmp_c4d_shnoise_color1_5", "is one of the library part's own parameters"},
        {L"TMP_C4D_SHNOISE_RELATIVESCALE_5", "is one of the library part's own parameters"},
        // Look-alikes are names.
        {L"ENDING", nullptr},
        {L"IFC", nullptr},
        {L"GLOBAL", nullptr},
        {L"my_glob_x", nullptr},
        {L"SYMB", nullptr},
        {L"prism", nullptr},
        {L"COLOUR", "repeats an earlier parameter"},
    };
    ParamGroup group;
    std::vector<std::string> made;
    std::vector<std::string> warnings;
    for (const Case& c : cases) {
        group.ids.push_back(c.id);
        group.names.push_back(L"N");
        group.values.push_back(L"V");
        const std::string id = ostrel::WStringToUtf8(c.id);
        if (c.warning == nullptr)
            made.push_back(id);
        else
            warnings.push_back("product data sheet warning: parameter id \"" +
                               (id == "line\nbreak" ? std::string("line%0Abreak") : id) + "\" " + c.warning +
                               ", skipped");
    }
    ProductPartData data = Data(tarvel::WindowSubtype);
    data.groups = {group};
    tarvel::LibPartSpec spec;
    tarvel::AddProductParametersAndUI(spec, data);
    std::vector<std::string> names;
    for (const auto& p : spec.parameters)
        names.push_back(p.name);
    // Made parameters lead the list in their case order; the list is cut to their count before
    // comparing, then checked to hold exactly seven more for this window subtype.
    names.resize(made.size());
    EXPECT_EQ(names, made);
    EXPECT_EQ(spec.parameters.size(), made.size() + 7);
    EXPECT_EQ(ReportLines(), warnings);
}

// The words of a GDL text outside its strings and comments, in capitals, and among
// them those the text assigns to or dimensions: its own variables.
void ScriptWords(const std::string& script, std::set<std::string>& used, std::set<std::string>& defined)
{
    // A small tokenizer. It skips "!" comments up to the newline, skips quoted strings up to the
    // closing quote, and skips numbers with their exponent, so "1e5" yields no word "E5". A run of
    // letters, digits and underscores is one word, upper-cased. The word counts as defined when
    // the next token, after an optional [index], is a single "=" rather than "==", or when the
    // word before it is DIM. So "a[2] = 1" defines A, while "if a == b" defines nothing.
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string previous;
    std::size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        if (c == '!') {
            // With no newline left, find returns npos and the min clamps i to the end, which stops
            // the loop.
            i = std::min(script.find('\n', i), script.size());
        } else if (c == '"' || c == '\'') {
            // An unclosed string clamps to the last index, so the +1 ends the scan at the string's
            // end.
            i = std::min(script.find(c, i + 1), script.size() - 1) + 1;
        } else if (digit(c) || c == '.') {
            while (i < script.size() && (digit(script[i]) || script[i] == '.'))
                ++i;
            if (i + 1 < script.size() && (script[i] == 'e' || script[i] == 'E') &&
                (digit(script[i + 1]) || script[i + 1] == '-' || script[i + 1] == '+'))
                for (i += 2; i < script.size() && digit(script[i]); ++i) {
                }
        } else if (letter(c)) {
            std::size_t end = i;
            while (end < script.size() && (letter(script[end]) || digit(script[end])))
                ++end;
            std::string word = script.substr(i, end - i);
            for (char& w : word)
                w = static_cast<char>(std::toupper(static_cast<unsigned char>(w)));
            std::size_t next = script.find_first_not_of(" \t", end);
            if (next != std::string::npos && script[next] == '[')
                next = script.find_first_not_of(" \t", script.find(']', next) + 1);
            if ((next != std::string::npos && script[next] == '=' && script.compare(next, 2, "==") != 0) ||
                previous == "DIM")
                defined.insert(word);
            used.insert(word);
            previous = word;
            i = end;
        } else {
            ++i;
        }
    }
}

// No data-sheet id takes a word of the part's own scripts that they do not define
// themselves (a statement, a keyword, a function, a name the host gives): scripts of
// seeded CAD data of every kind and of every subtype.
TEST_F(ProductUITest, NoDataSheetIdTakesAWordOfThePartsOwnScripts)
{
    std::set<std::string> used;
    std::set<std::string> defined;
    const std::string subtypes[] = {tarvel::WindowSubtype, tarvel::DoorSubtype, tarvel::SkylightSubtype,
                                    "{103E8D2C-8230-42E1-9597-46F84CCE28C0}"};
    int generated = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const boost::filesystem::path file = Temp().Path() / "random.xml";
        {
            std::ofstream out(file.string(), std::ios::binary);
            out << tarvel::testing::RandomCad(seed);
        }
        tarvel::GdlWriter writer;
        try {
            const tarvel::TarvelDB database = tarvel::TarvelDB::LoadFromFile(file.string());
            tarvel::GenerateGdlFromDatabase(database, writer);
        } catch (const std::exception&) {
            // Data the generation stops at makes no part.
            continue;
        }
        ++generated;
        ScriptWords(tarvel::MakeMasterScript(writer.GetMasterScript()), used, defined);
        for (const std::string& subtype : subtypes) {
            ScriptWords(tarvel::Make2DScript(subtype), used, defined);
            ScriptWords(tarvel::Make3DScript(Data(subtype, "CIRCLE", 0.6, 0.6), writer.GetScript()), used, defined);
        }
    }
    ASSERT_GT(generated, 20);
    ScriptWords(tarvel::MakeUIScript({ParamGroup{L"Named", {L"a"}, {L"A"}, {L"1"}}}), used, defined);

    ParamGroup sheet;
    for (const std::string& word : used)
        if (defined.count(word) == 0) {
            sheet.ids.push_back(ostrel::Utf8ToWString(word));
            sheet.names.push_back(L"N");
            sheet.values.push_back(L"V");
        }
    // The statements of every solid, group and material, and the interface's.
    for (const char* word : {"PRISM_", "REVOLVE", "CYLIND", "ADDGROUP", "ISECTGROUP", "SUBGROUP", "PLACEGROUP",
                             "XFORM", "DEFINE", "WALLNICHE", "UI_OUTFIELD"})
        EXPECT_NE(std::find(sheet.ids.begin(), sheet.ids.end(), ostrel::Utf8ToWString(word)), sheet.ids.end()) << word;
    Report().Clear();
    tarvel::LibPartSpec spec;
    tarvel::AddDataSheetParameters(spec, {sheet});
    for (const auto& parameter : spec.parameters)
        ADD_FAILURE() << parameter.name << " is a word of the part's own scripts";
    EXPECT_EQ(ReportLines().size(), sheet.ids.size());
}

// An object subtype with a suffix and no groups gets only the seven catalogue parameters. The base
// URL comes first and is taken from data, the five catalogue texts are empty, and the
// configuration array is empty.
TEST_F(ProductUITest, APartWithoutDataSheetHasTheSevenCatalogueParameters)
{
    ProductPartData data = Data("{103E8D2C-8230-42E1-9597-46F84CCE28C0}-{00000000-0000-0000-0000-000000000000}");
    data.baseUrl = L"https://cat.example/";
    tarvel::LibPartSpec spec;
    tarvel::AddProductParametersAndUI(spec, data);
    ASSERT_EQ(spec.parameters.size(), 7u);
    EXPECT_EQ(spec.parameters[0].name, "tv_base_url");
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_TRUE(spec.parameters[i].stringValue.empty());
    EXPECT_EQ(spec.parameters[6].name, "tv_config_params");
    EXPECT_TRUE(spec.parameters[6].arrayValue.empty());
}

}  // namespace
