// Texts from outside in the Session Report of the library-part creation: the name of a
// downloaded CAD file that cannot be loaded, and the data sheet's texts, each keep to
// their one line, whatever they hold.
#include "ModelFixture.hpp"

#include "Main/Globals.hpp"
#include "libparts/LibPartFromArtifacts.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/Interop.hpp"

#include <boost/filesystem/operations.hpp>

namespace {

using tarvel::testing::WriteFile;

constexpr const char* kForged = "GDL generation warning";

// Each kind of text that would end a line, begin one, steer the terminal, or turn the
// text around, as raw UTF-8 and as its line shows it.
struct Forged {
    const char* what;
    std::string text;
    std::string shown;
};
const Forged kForgedTexts[] = {
    {"line feed", "a\nGDL generation warning: forged line", "a%0AGDL generation warning: forged line"},
    {"carriage return", "a\r\nGDL generation warning: forged", "a%0D%0AGDL generation warning: forged"},
    {"escape", "a\x1B[2J\x1B]0;t\x07", "a%1B[2J%1B]0;t%07"},
    {"next line", "a\xC2\x85GDL generation warning: forged", "a%C2%85GDL generation warning: forged"},
    {"line separator", "a\xE2\x80\xA8GDL generation warning: forged", "a%E2%80%A8GDL generation warning: forged"},
    {"right-to-left override", "a\xE2\x80\xAEtxt.lmx", "a%E2%80%AEtxt.lmx"},
};

// The text as an XML attribute value: every byte beyond printable ASCII as a character
// reference, so that the file is UTF-8 and the value arrives as the text.
std::string Attribute(const std::string& text)
{
    const std::wstring wide = ostrel::Utf8ToWString(text);
    std::string value;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto unit = static_cast<unsigned>(wide[i]);
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '&' && unit != '<')
            value.push_back(static_cast<char>(unit));
        else
            value += "&#" + std::to_string(unit) + ";";
    }
    return value;
}

class OutsideTextLinesTest : public tarvel::testing::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        tarvel::InitializeAddOnGlobals();
        temp_ = ostrel::WStringToPath(tarvel::FullDataPath(tarvel::tempFolder));
        boost::filesystem::copy_file(boost::filesystem::path(TARVEL_EXAMPLES_DIR) / "table.xml", temp_ / "model.xml",
                                     boost::filesystem::copy_options::overwrite_existing);
    }

    tarvel::CatalogueArtifacts Artifacts(const std::string& cad, const std::string& sheet)
    {
        tarvel::CatalogueArtifacts artifacts;
        artifacts.fileTypes = {"CadFile", "ProductDataSheet"};
        artifacts.sourceUrls = {"https://c/", "https://d/"};
        artifacts.localPaths = {(temp_ / cad).string(), sheet.empty() ? std::string() : (temp_ / sheet).string()};
        return artifacts;
    }

    // Every line of the Session Report is one line, and none begins with forged text.
    void ExpectOneLineEach()
    {
        for (const std::string& line : ReportLines()) {
            EXPECT_EQ(ostrel::OneLineText(line), line);
            EXPECT_NE(line.rfind(kForged, 0), 0u) << line;
        }
    }

    boost::filesystem::path temp_;
};

// A CAD file that cannot be loaded is named in the creation's failure: as the
// download named it, on its one line.
TEST_F(OutsideTextLinesTest, ACadFileThatCannotBeLoadedIsNamedOnItsLine)
{
    for (const Forged& forged : kForgedTexts) {
        SCOPED_TRACE(forged.what);
        Report().Clear();
        const std::string name = "model " + forged.text + ".xml";
        WriteFile(temp_ / name, "<other>no CAD data</other>");
        EXPECT_EQ(tarvel::CreateLibraryPartFromArtifacts(Artifacts(name, ""), L"Part", false, L"u/"), 0);
        EXPECT_EQ(ReportLines(), std::vector<std::string>{"Xml object geom not found in " + (temp_ / "model ").string() +
                                                          forged.shown + ".xml"});
        ExpectOneLineEach();
        EXPECT_TRUE(Store().Parts().empty());
    }
}

// The data sheet's product name, its groups' names and its parameters' ids, names and
// values: the part is made, and whatever the sheet reports of them keeps to its line.
TEST_F(OutsideTextLinesTest, TheDataSheetsTextsKeepToTheirLines)
{
    int n = 0;
    for (const Forged& forged : kForgedTexts) {
        SCOPED_TRACE(forged.what);
        Report().Clear();
        const std::string text = Attribute(forged.text);
        WriteFile(temp_ / "sheet.xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProductDataSheet target=\"ARCHICAD\">"
                  "<AdditionalInformation><Parameter id=\"archicad_productattr\" value=\"" + text + "\"/>"
                  "<Parameter id=\"catalog_productid\" value=\"" + text + "\"/></AdditionalInformation>"
                  "<ParameterGroups>"
                  "<ParamGroup id=\"g1\" name=\"" + text + "\"><Parameter id=\"w\" name=\"" + text +
                      "\" value=\"" + text + "\"/></ParamGroup>"
                  "<ParamGroup id=\"g2\"><Parameter id=\"" + text + "\" name=\"" + text + "\" value=\"" + text +
                      "\"/><Parameter id=\"finish\" name=\"" + text + "\" value=\"" + text + "\"/></ParamGroup>"
                  "</ParameterGroups></ProductDataSheet>");
        const tarvel::CatalogueArtifacts artifacts = Artifacts("model.xml", "sheet.xml");
        const std::wstring proposal = tarvel::MakeUniqueLibraryPartName(artifacts);
        EXPECT_EQ(ostrel::OneLineText(ostrel::WStringToUtf8(proposal)), ostrel::WStringToUtf8(proposal));
        EXPECT_GE(tarvel::CreateLibraryPartFromArtifacts(artifacts, L"P" + std::to_wstring(n++), false, L"u/"), 1);
        EXPECT_EQ(ReportLines(), std::vector<std::string>{"product data sheet warning: parameter id \"" + forged.shown +
                                                          "\" is no GDL name, skipped"});
        ExpectOneLineEach();
    }
}

}  // namespace
