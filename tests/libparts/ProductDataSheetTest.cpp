/*
 * Tests for the product-data-sheet reader and its helpers. Each parse writes an XML text to a file
 * in the fixture's temporary folder and calls ParseProductDataSheet. That call fills the ten
 * scalar out-values and the group list held by a Sheet. The test then checks which fields were
 * written, what the call returned, and which lines reached the Session Report through ReportLines.
 * Sheet's preset values act as markers: a field that still holds its preset was never written by
 * the parser. ReadProductAttrName, ShownSheetText and Utf8ToWideViaUniString are checked the same
 * way, against texts and files built here.
 */
#include "ModelFixture.hpp"
#include "libparts/ProductDataSheet.hpp"

namespace {

using tarvel::ParamGroup;
using tarvel::testing::WriteFile;

// Out-values for one parse, each preset to its own marker so that a test can tell a field the
// parser left alone from one it set, even when it set it to an empty text.
struct Sheet {
    std::wstring attr = L"default";
    std::string subtype = "sub";
    std::wstring id = L"id", group = L"group", model = L"model", section = L"section", culture = L"culture";
    std::string holeType = "hole";
    // The -1 presets make the 0 expected in the empty-values test prove that the parser wrote the
    // number, rather than that nothing was read.
    double width = -1, height = -1;
    std::vector<ParamGroup> groups;
};

class ProductDataSheetTest : public tarvel::testing::ModelFixture {
protected:
    // Every call writes to the same sheet.xml path, so the cases inside a loop reuse one file; s
    // keeps whatever the parser wrote, even when the call returns false.
    bool Parse(const std::string& xml, Sheet& s)
    {
        const auto path = Temp().Path() / "sheet.xml";
        WriteFile(path, xml);
        return tarvel::ParseProductDataSheet(path.string(), s.attr, s.subtype, s.id, s.group, s.model, s.section,
                                             s.culture, s.holeType, s.width, s.height, s.groups);
    }
    // The sheet has a UTF-8 declaration and the capitalised target, and AdditionalInformation is
    // its only section, so a parse of it adds no groups.
    static std::string Info(const std::string& parameters)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ProductDataSheet target=\"ARCHICAD\">"
               "<AdditionalInformation>" +
               parameters + "</AdditionalInformation></ProductDataSheet>";
    }
};

// Each scalar comes from the Parameter whose id names it. A number with trailing text keeps its
// leading digits and is reported once, so "6x" gives a height of 6 and one report line.
TEST_F(ProductDataSheetTest, ReadsTheTenValues)
{
    Sheet s;
    ASSERT_TRUE(Parse(Info("<Parameter id='archicad_productattr' value='Fenster A/B'/>"
                           "<Parameter id='archicad_productattr' value='second'/>"
                           "<Parameter id='archicad_subtype_gid' value='{4ABD0A6E-634B-4931-B3AA-9BEE01F35CDF}'/>"
                           "<Parameter id='catalog_productid' value='P-1'/>"
                           "<Parameter id='catalog_productgroup' value='G'/>"
                           "<Parameter id='catalog_modelfile' value='m.xml'/>"
                           "<Parameter id='catalog_section' value='12'/>"
                           "<Parameter id='catalog_culture' value='de-DE'/>"
                           "<Parameter id='archicad_hole_type' value='CIRCLE'/>"
                           "<Parameter id='archicad_hole_width' value='800'/>"
                           "<Parameter id='archicad_hole_height' value='6x'/>"),
                      s));
    EXPECT_EQ(s.attr, L"Fenster A/B");  // the first in document order
    EXPECT_EQ(s.subtype, "{4ABD0A6E-634B-4931-B3AA-9BEE01F35CDF}");
    EXPECT_EQ(s.id, L"P-1");
    EXPECT_EQ(s.group, L"G");
    EXPECT_EQ(s.model, L"m.xml");
    EXPECT_EQ(s.section, L"12");
    EXPECT_EQ(s.culture, L"de-DE");
    EXPECT_EQ(s.holeType, "CIRCLE");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 6);
    EXPECT_EQ(ReportLines(), std::vector<std::string>{"data sheet: not a plain number in archicad_hole_height: 6x"});
}

// A wide text that is empty or has no value attribute keeps its marker. The subtype and the two
// numbers are written even when empty: the subtype becomes "" and each number becomes 0.
TEST_F(ProductDataSheetTest, EmptyOrMissingValuesKeepTheDefaultsExceptRawAndNumbers)
{
    Sheet s;
    ASSERT_TRUE(Parse(Info("<Parameter id='catalog_productid' value=''/>"
                           "<Parameter id='catalog_culture'/>"
                           "<Parameter id='archicad_subtype_gid' value=''/>"
                           "<Parameter id='archicad_hole_width' value=''/>"
                           "<Parameter id='archicad_hole_height' value='abc'/>"),
                      s));
    EXPECT_EQ(s.id, L"id");
    EXPECT_EQ(s.culture, L"culture");
    EXPECT_EQ(s.subtype, "");
    EXPECT_EQ(s.width, 0);  // an empty number is no number text that is not plain
    EXPECT_EQ(s.height, 0);
    // No archicad_hole_type parameter is in this sheet, so the marker stays.
    EXPECT_EQ(s.holeType, "hole");
    // Only "abc" is reported; the empty width becomes 0 with no report line.
    EXPECT_EQ(ReportLines(), std::vector<std::string>{"data sheet: not a plain number in archicad_hole_height: abc"});
}

// A well-formed file returns true whatever its root and target, but values are read only under a
// ProductDataSheet root whose target is written in capitals. The lowercase target and the Other
// root therefore both succeed yet leave id at its marker. A cut-off, empty or missing file returns
// false.
TEST_F(ProductDataSheetTest, OnlyTheArchicadTargetCountsAndBrokenFilesFail)
{
    struct Case {
        const char* xml;
        bool parsed;
    };
    const Case cases[] = {
        {"<ProductDataSheet target='archicad'><AdditionalInformation><Parameter id='catalog_productid' "
         "value='x'/></AdditionalInformation></ProductDataSheet>",
         true},
        {"<Other target='ARCHICAD'><AdditionalInformation><Parameter id='catalog_productid' "
         "value='x'/></AdditionalInformation></Other>",
         true},
        {"<ProductDataSheet target='ARCHICAD'><AdditionalInformation>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Sheet s;
        EXPECT_EQ(Parse(c.xml, s), c.parsed) << c.xml;
        EXPECT_EQ(s.id, L"id") << c.xml;
    }
    // A path with no file behind it fails the same way a broken file does.
    Sheet s;
    EXPECT_FALSE(tarvel::ParseProductDataSheet((Temp().Path() / "none.xml").string(), s.attr, s.subtype, s.id,
                                               s.group, s.model, s.section, s.culture, s.holeType, s.width,
                                               s.height, s.groups));
}

// Parsing appends groups after those already present and keeps document order. A parameter is read
// only when it is a direct child of its group and has a value attribute; an empty name is still
// kept. A group without an id keeps its place but gets no name and no parameters.
TEST_F(ProductDataSheetTest, GroupsKeepTheirOrderAndUsableChildren)
{
    Sheet s;
    // The group placed here beforehand proves that the parse appends rather than replaces, which
    // is why four groups are expected and not three.
    s.groups.push_back(ParamGroup{L"earlier", {}, {}, {}});
    ASSERT_TRUE(Parse("<ProductDataSheet target='ARCHICAD'><ParameterGroups>"
                      "<ParamGroup id='g1' name='Dimensions'>"
                      "<Parameter id='w' name='Width' value='900'/>"
                      "<Parameter id='h' name='Height'/>"
                      "<Parameter id='p1' name='' value='5'/>"
                      "<Other><Parameter id='deep' name='x' value='y'/></Other>"
                      "</ParamGroup>"
                      "<ParamGroup id='g2'><Parameter id='a' name='A' value='1'/></ParamGroup>"
                      "<ParamGroup name='NoId'/>"
                      "</ParameterGroups></ProductDataSheet>",
                      s));
    ASSERT_EQ(s.groups.size(), 4u);
    EXPECT_EQ(s.groups[1].name, L"Dimensions");
    // "h" has no value attribute and "deep" sits under Other rather than directly under the group,
    // so neither is read.
    EXPECT_EQ(s.groups[1].ids, (std::vector<std::wstring>{L"w", L"p1"}));
    EXPECT_EQ(s.groups[1].names, (std::vector<std::wstring>{L"Width", L""}));
    EXPECT_EQ(s.groups[1].values, (std::vector<std::wstring>{L"900", L"5"}));
    EXPECT_EQ(s.groups[2].name, L"");  // no name attribute
    EXPECT_EQ(s.groups[2].ids, std::vector<std::wstring>{L"a"});
    EXPECT_EQ(s.groups[3].name, L"");  // no id attribute
    EXPECT_TRUE(s.groups[3].ids.empty());
}

// The bytes of a text in UTF-16 with its byte-order mark.
std::string Utf16Bytes(const std::u16string& text, bool littleEndian)
{
    // The mark comes first, then each unit is split into its two bytes, high byte first for
    // big-endian. For example, u'A' (0x0041) becomes "\x41\x00" in little-endian order.
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// The same value goes into archicad_productattr and into a group's name, so that both the scalar
// path and the group path have to decode it.
std::u16string SheetWithProductAttr(const std::u16string& declaration, const std::u16string& value)
{
    return declaration +
           u"<ProductDataSheet target='ARCHICAD'><AdditionalInformation>"
           u"<Parameter id='archicad_productattr' value='" +
           value + u"'/></AdditionalInformation><ParameterGroups><ParamGroup id='g' name='" + value +
           u"'/></ParameterGroups></ProductDataSheet>";
}

// Every text arrives as the file holds it, by its byte-order mark, its declaration
// or, failing those, by whether its bytes are UTF-8 at all.
TEST_F(ProductDataSheetTest, TextsArriveInTheFilesOwnEncoding)
{
    struct Case {
        const char* what;
        std::string declaration;
        std::string value;
        std::wstring text;
    };
    const std::string utf8 = "<?xml version='1.0' encoding='UTF-8'?>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>";
    // The expected wide text holds U+1F600 as this surrogate pair, the same form the UTF-16 test
    // builds from its char16_t value.
    const std::wstring emoji{wchar_t(0xD83D), wchar_t(0xDE00)};
    // The order of evidence is mark, then declaration, then byte validity. "T\xc3\xbcr" declared
    // as Latin-1 gives four characters (T, Ã, ¼, r) instead of "Tür". Bytes that are not UTF-8
    // fall back to Latin-1 even when UTF-8 is declared, so "T\xfcr" still gives "Tür". Character
    // references decode under either encoding, and &#x1F600; becomes the two-unit emoji.
    const Case cases[] = {
        {"UTF-8 undeclared", "", "T\xc3\xbcr \xe2\x82\xac", L"T\u00fcr \u20ac"},
        {"UTF-8 declared", utf8, "T\xc3\xbcr \xe2\x82\xac", L"T\u00fcr \u20ac"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, "\xf0\x9f\x98\x80", emoji},
        {"Latin-1 declared", latin1, "Fenster Gr\xf6\xdf" "e", L"Fenster Gr\u00f6\u00df" L"e"},
        {"Latin-1 declared in capitals", "<?xml version='1.0' encoding = 'ISO-8859-1' ?>", "\xe9t\xe9",
         L"\u00e9t\u00e9"},
        {"Latin-1 declared holding UTF-8 bytes", latin1, "T\xc3\xbcr", L"T\u00c3\u00bcr"},
        // Latin-1 by any of its names, as the CAD data reads them.
        {"Latin-1 declared as ISO_8859-1 holding UTF-8 bytes", "<?xml version='1.0' encoding='ISO_8859-1'?>",
         "T\xc3\xbcr", L"T\u00c3\u00bcr"},
        {"Latin-1 declared as l1 holding UTF-8 bytes", "<?xml version='1.0' encoding='l1'?>", "T\xc3\xbcr",
         L"T\u00c3\u00bcr"},
        // The declaration's name in any case; its bytes would pass as UTF-8 too.
        {"Latin-1 declared in capitals holding UTF-8 bytes", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
         "T\xc3\xbcr", L"T\u00c3\u00bcr"},
        // The byte-order mark wins over the declaration.
        {"UTF-8 with its mark declared Latin-1", "\xEF\xBB\xBF" + latin1, "T\xc3\xbcr", L"T\u00fcr"},
        {"Latin-1 bytes undeclared", "", "T\xfcr", L"T\u00fcr"},
        {"Latin-1 bytes declared UTF-8", utf8, "T\xfcr \xa9", L"T\u00fcr \u00a9"},
        {"references in UTF-8", utf8, "&#233;&#8364;&#x1F600;", L"\u00e9\u20ac" + emoji},
        {"references in Latin-1", latin1, "&#233;&#8364;", L"\u00e9\u20ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = c.declaration +
                                "<ProductDataSheet target='ARCHICAD'><AdditionalInformation>"
                                "<Parameter id='catalog_productid' value='" +
                                c.value + "'/></AdditionalInformation></ProductDataSheet>";
        Sheet s;
        ASSERT_TRUE(Parse(xml, s));
        EXPECT_EQ(s.id, c.text);
    }
}

TEST_F(ProductDataSheetTest, Utf16WithItsByteOrderMarkIsReadAndBrokenUtf16IsNoSheet)
{
    const std::u16string declaration = u"<?xml version='1.0' encoding='UTF-16'?>\n";
    const std::u16string value = u"Fenster Gr\u00f6\u00dfe \u20ac \U0001F600";
    // The expected text is copied unit by unit from the UTF-16 value, so the emoji stays a
    // surrogate pair in it.
    const std::wstring text(value.begin(), value.end());
    const auto path = Temp().Path() / "sheet16.xml";
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        WriteFile(path, Utf16Bytes(SheetWithProductAttr(declaration, value), little));
        Sheet s;
        ASSERT_TRUE(tarvel::ParseProductDataSheet(path.string(), s.attr, s.subtype, s.id, s.group, s.model,
                                                  s.section, s.culture, s.holeType, s.width, s.height, s.groups));
        EXPECT_EQ(s.attr, text);
        ASSERT_EQ(s.groups.size(), 1u);
        EXPECT_EQ(s.groups[0].name, text);
        // ReadProductAttrName must agree with the full parser on the same UTF-16 file for each
        // byte order.
        std::wstring name = L"Tarvel_LibPart";
        tarvel::ReadProductAttrName(path.string(), name);
        EXPECT_EQ(name, text);
    }

    struct Broken {
        const char* what;
        std::string bytes;
    };
    // Unpaired surrogates in either byte order, and one extra "<" byte that leaves an odd byte
    // count and cuts the last unit in half.
    const Broken broken[] = {
        {"a lone lead surrogate",
         Utf16Bytes(SheetWithProductAttr(declaration, std::u16string(u"E") + char16_t(0xD800) + u"iche"), true)},
        {"a lone trail surrogate",
         Utf16Bytes(SheetWithProductAttr(declaration, std::u16string(u"E") + char16_t(0xDC00) + u"iche"), false)},
        {"cut inside a unit", Utf16Bytes(SheetWithProductAttr(declaration, u"Eiche"), true) + "<"},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        WriteFile(path, b.bytes);
        Sheet s;
        EXPECT_FALSE(tarvel::ParseProductDataSheet(path.string(), s.attr, s.subtype, s.id, s.group, s.model,
                                                   s.section, s.culture, s.holeType, s.width, s.height, s.groups));
        // A failed decode keeps nothing partly read: attr stays at its marker.
        EXPECT_EQ(s.attr, L"default");
        std::wstring name = L"kept";
        // The name reader also leaves the caller's text unchanged when the decode fails.
        tarvel::ReadProductAttrName(path.string(), name);
        EXPECT_EQ(name, L"kept");
    }
}

// ReadProductAttrName overwrites the name only with a non-empty product attribute; an empty value,
// a missing parameter, broken XML or a missing file all leave it unchanged.
TEST_F(ProductDataSheetTest, TheNameReaderReadsOnlyANonEmptyName)
{
    const auto path = Temp().Path() / "sheet.xml";
    struct Case {
        std::string xml;
        std::wstring name;
    };
    const Case cases[] = {
        {Info("<Parameter id='archicad_productattr' value='Dach\xc3\xa4'/>"), L"Dach\u00e4"},
        {Info("<Parameter id='archicad_productattr' value=''/>"), L"Tarvel_LibPart"},
        {Info(""), L"Tarvel_LibPart"},
        {"not xml <", L"Tarvel_LibPart"},
    };
    for (const auto& c : cases) {
        WriteFile(path, c.xml);
        // The name is reset for each case, so a value read in one case cannot carry over into the
        // next.
        std::wstring name = L"Tarvel_LibPart";
        tarvel::ReadProductAttrName(path.string(), name);
        EXPECT_EQ(name, c.name) << c.xml;
    }
    std::wstring name = L"kept";
    tarvel::ReadProductAttrName((Temp().Path() / "missing.xml").string(), name);
    EXPECT_EQ(name, L"kept");
}

// A text of the sheet stays one line in the Session Report and reads as it is stored.
TEST(ShownSheetTextTest, ControlsLineBreaksAndBidirectionalControlsAreEscapedAndALongTextCut)
{
    // Control characters, line breaks and bidirectional controls are shown as %XX, one uppercase
    // hex code per UTF-8 byte, while printable characters pass unchanged. Bytes that do not form a
    // character are each shown as bytes, so "\xc2\x0a" becomes %C2%0A. A text longer than
    // kShownSheetTextBytes is cut and gets "...". In the last case, the limit minus one plus the
    // two bytes of ü would exceed the limit by one, so the whole ü goes and the cut falls one byte
    // early.
    const std::pair<std::string, std::string> cases[] = {
        {"900", "900"},
        {"T\xc3\xbcr \xe2\x82\xac", "T\xc3\xbcr \xe2\x82\xac"},
        {"a\nb\rc\td\x7f", "a%0Ab%0Dc%09d%7F"},
        {"x\xc2\x85y\xc2\x9f", "x%C2%85y%C2%9F"},                                  // C1 controls
        {"\xe2\x80\xa8\xe2\x80\xa9", "%E2%80%A8%E2%80%A9"},                        // line and paragraph separators
        {"\xe2\x80\xae" "cba\xe2\x81\xa9\xd8\x9c\xe2\x80\x8f", "%E2%80%AEcba%E2%81%A9%D8%9C%E2%80%8F"},  // bidirectional
        // Broken bytes are shown as bytes; nothing is read past the end.
        {"\x80\x85 \xff \xc2\x0a \xe2\x80", "%80%85 %FF %C2%0A %E2%80"},
        {std::string(tarvel::kShownSheetTextBytes, 'x'), std::string(tarvel::kShownSheetTextBytes, 'x')},
        {std::string(tarvel::kShownSheetTextBytes + 1, 'x'), std::string(tarvel::kShownSheetTextBytes, 'x') + "..."},
        // Never cut inside a character.
        {std::string(tarvel::kShownSheetTextBytes - 1, 'x') + "\xc3\xbc", std::string(tarvel::kShownSheetTextBytes - 1, 'x') + "..."},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(tarvel::ShownSheetText(text), shown) << text;
}

// An empty input returns without touching the target, instead of clearing it. The invalid byte
// \xff becomes U+FFFD while the characters on either side stay.
TEST(TextConversionTest, AnEmptyTextLeavesTheTargetAndAMalformedByteIsAReplacement)
{
    std::wstring out = L"kept";
    tarvel::Utf8ToWideViaUniString("", out);
    EXPECT_EQ(out, L"kept");
    tarvel::Utf8ToWideViaUniString("a\xff" "b", out);
    EXPECT_EQ(out, L"a\uFFFDb");
}

}  // namespace
