// The loopback catalogue's pages as the browser stand-in shows them, read by the
// add-on's own message, download and data-sheet code: the catalogue page, the product
// pages and their messages, and the configurator's handler page.
#include "BrowserEngine.hpp"
#include "CatalogueContent.hpp"
#include "TransferFixture.hpp"
#include "dialogs/AutoSubmitPage.hpp"
#include "libparts/ConfiguratorParams.hpp"
#include "libparts/ProductDataSheet.hpp"
#include "ostrel/Text.hpp"
#include "transfer/ClipboardMessage.hpp"
#include "transfer/Download.hpp"

#include <httplib.h>
#include <pugixml.hpp>

#include <fstream>
#include <iterator>

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;
using standin::browser::BrowserEngine;
using standin::browser::LoadState;
using Rows = std::vector<std::pair<std::string, std::string>>;

// What a product's artifacts say once downloaded.
struct Delivered {
    // The library id named by the decoded message.
    std::string catalogName;
    // The artifact types in the order the message lists them.
    std::vector<std::string> fileTypes;
    // Name and value pairs from the configPos nodes, in document order.
    Rows configuration;  // of the CAD data
    // Fields filled by ParseProductDataSheet from the product data sheet artifact.
    std::wstring name, productId, group, modelFile, section, culture;
    std::string subtype;
    // The hole sizes from the data sheet; they stay 0 if no data sheet is delivered.
    double holeWidth = 0, holeHeight = 0;
};

// SetUp builds the server and then serves whatever the virtual catalogue() returns, so derived
// fixtures change the content by overriding that method. The browser engine is built in place when
// the fixture is constructed.
class Catalogue : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        // Clearing first ensures that the message read later is the one this test's button press
        // wrote.
        ASSERT_TRUE(standin::win::ClearClipboard());
        server.emplace();
        standin::services::AddCatalogue(*server, catalogue());
    }
    void TearDown() override
    {
        // The engine is dropped before the server, so no page is still loading from a server that
        // has already gone.
        engine.reset();
        server.reset();
        TransferFixture::TearDown();
    }
    // The content served; tests change it before SetUp serves it.
    virtual standin::services::StandardCatalogue catalogue()
    {
        // The catalogue is built against *server, so its URLs point at this server's port.
        return standin::services::MakeStandardCatalogue(*server);
    }

    void Show(const std::string& url)
    {
        engine->LoadURL(url);
        // The wait is bounded at 10 s, and on failure the test reports the engine's own error
        // text.
        ASSERT_EQ(engine->WaitForLoad(10s), LoadState::Done) << engine->Error();
    }
    void Follow(const std::string& id)
    {
        // FollowLink returns empty text on success; otherwise it returns what went wrong.
        ASSERT_EQ(engine->FollowLink(id), "");
        ASSERT_EQ(engine->WaitForLoad(10s), LoadState::Done) << engine->Error();
    }

    // Presses "add to project" and takes the message as the add-on does: from the
    // clipboard, decoded, parsed, its artifacts downloaded and read.
    Delivered AddToProject()
    {
        Delivered delivered;
        // The button's handler writes the Base64 message to the clipboard, and
        // ReadClipboardMessage takes it back from there.
        EXPECT_EQ(engine->Press("add-to-project"), "");
        std::string payload;
        EXPECT_TRUE(ReadClipboardMessage(nullptr, payload));
        CatalogueArtifacts artifacts;
        // The payload is Base64; once decoded, it yields the artifacts to fetch and the catalogue
        // name.
        EXPECT_TRUE(ParseArtifactsMessage(Base64Decode(payload), artifacts, delivered.catalogName));
        delivered.fileTypes = artifacts.fileTypes;
        // RecordingView receives the download's progress and finish calls in place of the palette.
        RecordingView view;
        artifacts.view = &view;
        DownloadJob job(artifacts);
        EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
        const auto done = job.FinishedArtifacts();
        // With no finished artifacts, only the name and file types are set, so the caller's checks
        // on the other fields fail.
        if (!done)
            return delivered;
        // fileTypes and localPaths run in parallel, so index i names both the type and the file.
        for (std::size_t i = 0; i < done->fileTypes.size(); ++i) {
            const std::string& path = done->localPaths[i];
            if (done->fileTypes[i] == kCadFile) {
                pugi::xml_document cad;
                // The UTF-8 path is turned into a native path so that non-ASCII file names open.
                EXPECT_TRUE(cad.load_file(ostrel::Utf8StringToPath(path).c_str())) << path;
                // Only configPos nodes under /geom/tvConfiguration/configParams count, and their
                // order is kept.
                for (const auto& node : cad.select_nodes("/geom/tvConfiguration/configParams/configPos"))
                    delivered.configuration.emplace_back(node.node().attribute("name").value(),
                                                         node.node().attribute("value").value());
            } else if (done->fileTypes[i] == kProductDataSheet) {
                // holeType and groups are required by the parser's signature but are not checked.
                std::string holeType;
                std::vector<ParamGroup> groups;
                EXPECT_TRUE(ParseProductDataSheet(path, delivered.name, delivered.subtype, delivered.productId,
                                                  delivered.group, delivered.modelFile, delivered.section,
                                                  delivered.culture, holeType, delivered.holeWidth,
                                                  delivered.holeHeight, groups));
            }
        }
        return delivered;
    }

    // An optional lets SetUp create the server after the base fixture is ready and lets TearDown
    // drop it before the base tears down.
    std::optional<CatalogueServer> server;
    std::optional<BrowserEngine> engine{std::in_place};
};

TEST_F(Catalogue, ACataloguePageLeadsToAProductWhoseMessageDeliversIt)
{
    Show(server->Url("/catalogue/doors-classic/?target_system=archicad"));
    EXPECT_EQ(engine->Title(), "Classic Doors");
    // The ids come in document order: the product list first, then one link per product.
    EXPECT_EQ(engine->ElementIds(), (std::vector<std::string>{"products", "product-D-1", "product-D-2", "product-C-1"}));
    Follow("product-D-1");
    EXPECT_EQ(engine->Url(), server->Url("/catalogue/doors-classic/products/D-1.html"));
    EXPECT_EQ(engine->Title(), "Classic Door - Classic Doors");
    // The click copies the button's data-clipboard attribute, which holds the message.
    EXPECT_EQ(engine->FindElement("add-to-project")->Attribute("onclick"),
              "navigator.clipboard.writeText(this.dataset.clipboard)");

    const Delivered door = AddToProject();
    EXPECT_EQ(door.catalogName, "doors-classic");
    EXPECT_EQ(door.fileTypes, (std::vector<std::string>{kSemaphoreFile, kCadFile, kAttributeFile, kProductDataSheet}));
    EXPECT_EQ(server->CallCount("/catalogue/doors-classic/callback"), 1);
    // The semaphore was not ready at first.
    EXPECT_EQ(server->CallCount("/catalogue/doors-classic/products/D-1/ready"), 2);
    EXPECT_EQ(door.configuration, (Rows{{"width", "900"}, {"height", "2100"}, {"leaf", "oak veneer"}}));
    EXPECT_EQ(door.name, L"Classic Door");
    EXPECT_EQ(door.subtype, "{11E85B84-8DD1-491B-A2FE-337454A91545}");
    EXPECT_EQ(door.productId, L"D-1");
    EXPECT_EQ(door.group, L"Doors");
    EXPECT_EQ(door.modelFile, L"classic-door.tvm");
    EXPECT_EQ(door.section, L"12");
    EXPECT_EQ(door.culture, L"en-GB");
    EXPECT_EQ(door.holeWidth, 900);
    EXPECT_EQ(door.holeHeight, 2100);

    // Back to the catalogue and on to the object, which names no subtype.
    Follow("catalogue");
    EXPECT_EQ(engine->Url(), server->Url("/catalogue/doors-classic/"));
    // The cabinet is delivered by the same flow; since its data sheet names no subtype, the
    // subtype reads as empty.
    Follow("product-C-1");
    const Delivered cabinet = AddToProject();
    EXPECT_EQ(cabinet.name, L"Hall Cabinet");
    EXPECT_EQ(cabinet.subtype, "");
    EXPECT_EQ(cabinet.configuration, (Rows{{"width", "160"}, {"doors", "2"}}));
}

TEST_F(Catalogue, EveryLibraryHasItsPagesAndEveryProductItsArtifacts)
{
    const auto content = catalogue();
    // Every library of both customer lists is shown, and every product of each library is
    // delivered.
    for (const auto* customers : {&content.customers, &content.nordicCustomers}) {
        for (const auto& customer : *customers) {
            for (const auto& library : customer.libraries) {
                // Each library page must first load with the target system query. Each product
                // then starts again from the plain base URL, because Follow leaves the engine on
                // the product page.
                Show(library.baseUrl + "?target_system=archicad");
                for (const auto& product : content.products.at(library.id)) {
                    SCOPED_TRACE(library.id + " " + product.id);
                    Show(library.baseUrl);
                    Follow("product-" + product.id);
                    const Delivered delivered = AddToProject();
                    EXPECT_EQ(delivered.catalogName, library.id);
                    // Every product delivers all four artifacts, as the door does above.
                    EXPECT_EQ(delivered.fileTypes.size(), 4u);
                    EXPECT_EQ(delivered.name, ostrel::Utf8ToWString(product.name));
                    EXPECT_EQ(delivered.subtype, product.subtypeGid);
                    EXPECT_FALSE(delivered.configuration.empty());
                }
            }
        }
    }
}

// The form "Modify product" posts for a placed product with this configuration.
Rows ModifyFields(const std::string& productId, const Rows& configuration, bool cultureAndSection)
{
    // These are the start options with GUI language, action, start type and the placed part's
    // language and model; the parameter list is appended after them.
    std::string xml = "<StartOptions><gui><common><guiLanguage value=\"en-GB\" /><action value=\"show\" />"
                      "<startType value=\"5\" /></common><part nLang=\"en-GB\" model=\"classic-door.tvm\">"
                      "<paramList order=\"false\">";
    for (const auto& [name, value] : configuration)
        xml += "<param name=\"" + XmlEscape(name) + "\" value=\"" + XmlEscape(value) + "\" />";
    xml += "</paramList></part></gui></StartOptions>";
    // There are seven fields, and XmlContent sits at index 3, where later tests replace or remove
    // it. pgid holds an ampersand that form encoding must carry intact.
    Rows fields{{"Vindle", "2"},          {"XMLEncoding", "Base64"}, {"QnADisplayType", "0"},
                {"XmlContent", Base64Encode(xml)}, {"target_system", "archicad"}, {"ArtikelNr", productId},
                {"pgid", "Doors & Frames"}};
    // The culture and section fields take the count to nine. When present, they override the
    // product's own culture and section (fr-FR and 44 instead of en-GB and 12).
    if (cultureAndSection) {
        fields.emplace_back("cul", "fr-FR");
        fields.emplace_back("mandant", "44");
    }
    return fields;
}

// The user's own CAD data and data sheet served as a product's artifacts: the data
// sheet's product id names the product, taking the place of the one that had it.
class OwnArtifacts : public Catalogue {
protected:
    // The example CAD file is read as raw bytes. UseOwnArtifacts puts it and kSheet in place of
    // D-1's artifacts and returns the product id the sheet names.
    standin::services::StandardCatalogue catalogue() override
    {
        auto content = Catalogue::catalogue();
        std::ifstream in(std::string(TARVEL_EXAMPLES_DIR) + "/cabinet.xml", std::ios::binary);
        const std::string cad((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        productId = standin::services::UseOwnArtifacts(content, "doors-classic", "D-1", cad, kSheet);
        return content;
    }

    static constexpr const char* kSheet =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProductDataSheet target=\"ARCHICAD\"><AdditionalInformation>"
        "<Parameter id=\"archicad_productattr\" value=\"My Door\"/>"
        "<Parameter id=\"archicad_subtype_gid\" value=\"{11E85B84-8DD1-491B-A2FE-337454A91545}\"/>"
        "<Parameter id=\"catalog_productid\" value=\"D-2\"/>"
        "<Parameter id=\"catalog_productgroup\" value=\"Mine\"/>"
        "</AdditionalInformation></ProductDataSheet>";
    // Set while SetUp calls catalogue(), so it is ready before any test body runs.
    std::string productId;
};

TEST_F(OwnArtifacts, TheProductDeliversTheUsersFilesUnderTheDataSheetsProductId)
{
    EXPECT_EQ(productId, "D-2");
    Show(server->Url("/catalogue/doors-classic/"));
    // D-2 appears only once: D-1's entry now carries the sheet's id and takes the place of the
    // catalogue's own D-2.
    EXPECT_EQ(engine->ElementIds(), (std::vector<std::string>{"products", "product-D-2", "product-C-1"}));
    Follow("product-D-2");
    const Delivered mine = AddToProject();
    EXPECT_EQ(mine.name, L"My Door");
    EXPECT_EQ(mine.productId, L"D-2");
    EXPECT_EQ(mine.group, L"Mine");
    // The configuration comes from the user's CAD file, not from the catalogue's door.
    EXPECT_EQ(mine.configuration, (Rows{{"width", "160"}, {"doors", "2"}}));

    // The configurator knows it by that id and answers with the same files.
    engine->LoadHTML(dialogs::BuildAutoSubmitPage(server->Url("/catalogue/doors-classic/tvHandler.aspx"),
                                                  ModifyFields("D-2", {{"doors", "3"}}, false)));
    ASSERT_EQ(engine->WaitForLoad(10s), LoadState::Done) << engine->Error();
    const Delivered configured = AddToProject();
    EXPECT_EQ(configured.name, L"My Door");
    // The posted doors value replaces the delivered one, and width keeps the user's value.
    EXPECT_EQ(configured.configuration, (Rows{{"width", "160"}, {"doors", "3"}}));
}

// An unknown library or product throws invalid_argument. An empty CAD text with a sheet that has
// no product id keeps D-1.
TEST(OwnArtifactsOf, AProductTheCatalogueLacksIsRefused)
{
    CatalogueServer server;
    auto content = standin::services::MakeStandardCatalogue(server);
    EXPECT_THROW(standin::services::UseOwnArtifacts(content, "nowhere", "D-1", "<geom/>", ""), std::invalid_argument);
    EXPECT_THROW(standin::services::UseOwnArtifacts(content, "doors-classic", "X-1", "<geom/>", ""),
                 std::invalid_argument);
    // A data sheet without a product id keeps the product's own.
    EXPECT_EQ(standin::services::UseOwnArtifacts(content, "doors-classic", "D-1", "", "<ProductDataSheet/>"), "D-1");
}

// The runner's judgement of a user's data sheet against the add-on's own reading of the
// same bytes: what the add-on cannot read is named, and the name the runner gives the
// product is the one the add-on reads.
class UsersDataSheet : public HostFixture {
protected:
    // Each byte becomes two bytes, low byte first when little is set. This is correct only for
    // ASCII input.
    static std::string Utf16(const std::string& ascii, bool little)
    {
        std::string out;
        for (char c : ascii)
            out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    }
};

TEST_F(UsersDataSheet, IsJudgedAsTheAddOnReadsIt)
{
    const auto sheet = [](const std::string& name) {
        return "<ProductDataSheet target=\"ARCHICAD\"><AdditionalInformation><Parameter id=\"archicad_productattr\" "
               "value=\"" +
               name + "\"/></AdditionalInformation></ProductDataSheet>";
    };
    // A little-endian byte-order mark followed by the text; the cut-off case reuses it, one byte
    // short.
    const std::string marked16 = "\xFF\xFE" + Utf16(sheet("Door"), true);
    // The two Latin-1 rows read the same name as the UTF-8 rows. The other root and other target
    // rows still parse in the add-on, yet the runner names them. UTF-16 without its mark, UTF-16
    // cut within a unit, a picture and cut-short text all fail in both.
    struct Case {
        const char* what;
        std::string bytes;
        bool addOnReads;
        const char* problem;  // the start of what the runner says; empty: nothing
        std::string name;     // the product name both read
    } cases[] = {
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + sheet("T\xC3\xBCr"), true, "", "T\xC3\xBCr"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + sheet("T\xC3\xBCr"), true, "", "T\xC3\xBCr"},
        {"Latin-1, declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + sheet("T\xFCr"), true, "",
         "T\xC3\xBCr"},
        {"Latin-1, undeclared", sheet("T\xFCr"), true, "", "T\xC3\xBCr"},
        {"UTF-16 with its mark", marked16, true, "", "Door"},
        {"UTF-16 big-endian with its mark", "\xFE\xFF" + Utf16(sheet("Door"), false), true, "", "Door"},
        {"UTF-16 without its mark", Utf16(sheet("Door"), true), false, "it is UTF-16 without a byte-order mark", ""},
        {"UTF-16 big-endian without its mark", Utf16(sheet("Door"), false), false,
         "it is UTF-16 without a byte-order mark", ""},
        {"UTF-16 cut within a unit", marked16.substr(0, marked16.size() - 1), false, "it is UTF-16 cut off", ""},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, "it is no well-formed XML", ""},
        {"cut short", sheet("Door").substr(0, 40), false, "it is no well-formed XML", ""},
        {"another root", "<Sheet/>", true, "its root element is <Sheet>", ""},
        {"another target", "<ProductDataSheet target=\"REVIT\"/>", true, "its <ProductDataSheet> has the target", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = Temp().Path() / "sheet.xml";
        WriteFile(path, c.bytes);
        std::wstring name, id, group, model, section, culture;
        std::string subtype, holeType;
        double width = 0, height = 0;
        std::vector<ParamGroup> groups;
        EXPECT_EQ(ParseProductDataSheet(path.string(), name, subtype, id, group, model, section, culture, holeType,
                                        width, height, groups),
                  c.addOnReads);
        // Only the start of the runner's text is compared, so it may go on with details.
        const std::string problem = standin::services::DataSheetProblem(c.bytes);
        EXPECT_EQ(problem.substr(0, std::string(c.problem).size()), c.problem) << problem;
        // The problem text must be empty exactly when no problem is expected, so a readable sheet
        // gets no text at all.
        EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
        // The runner's value and the add-on's wide name, turned back into UTF-8, must match byte
        // for byte.
        EXPECT_EQ(standin::services::DataSheetValue(c.bytes, "archicad_productattr"), c.name);
        EXPECT_EQ(ostrel::WStringToUtf8(name), c.name);
    }
}

// Where a data sheet is broken is told as a byte of the user's file, whatever its
// encoding (the parser counts bytes of its own UTF-8 copy).
TEST_F(UsersDataSheet, WhereItIsBrokenIsAByteOfTheFile)
{
    // The comment holds four bytes above 0x7F before the mismatched close tag. UTF-8 writes each
    // of them as two bytes, so the close tag sits at a different byte offset in each encoding.
    const std::string text = "<ProductDataSheet target=\"ARCHICAD\"><!-- \xE9\xE9\xE9\xE9 --></Sheet>";
    const auto utf16 = [](const std::string& latin1, bool little) {
        std::string out;
        for (char c : latin1)
            out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    const auto latin1ToUtf8 = [](const std::string& latin1) {
        std::string out;
        for (char c : latin1) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                out += c;
            } else {
                // A byte at 0x80 or above becomes two bytes: 0xC0 joined with its top two bits,
                // then 0x80 joined with its low six bits. For example, 0xE9 becomes 0xC3 0xA9.
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string bytes;
        // "</" and "Sheet" as the file writes them: the parser stops at the name.
        std::string opener, name;
    } cases[] = {
        {"UTF-8", latin1ToUtf8(text), "</", "Sheet"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + latin1ToUtf8(text), "</", "Sheet"},
        {"Latin-1, declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text, "</", "Sheet"},
        {"Latin-1, undeclared", text, "</", "Sheet"},
        {"UTF-16 with its mark", "\xFF\xFE" + utf16(text, true), utf16("</", true), utf16("Sheet", true)},
        {"UTF-16 big-endian with its mark", "\xFE\xFF" + utf16(text, false), utf16("</", false),
         utf16("Sheet", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected byte is the offset of the first byte of the close tag's name in the file
        // itself. In UTF-16 every character takes two bytes, so that offset is about twice the
        // UTF-8 one.
        const std::size_t name = c.bytes.find(c.opener + c.name) + c.opener.size();
        EXPECT_EQ(standin::services::DataSheetProblem(c.bytes),
                  "it is no well-formed XML (Start-end tags mismatch at byte " + std::to_string(name) + ")");
    }
}

// Pages go out as they are, whatever the client accepts: compressing a page of a large
// configuration would take the web library seconds.
TEST_F(Catalogue, AnswersUncompressedWhateverTheClientAccepts)
{
    // Decompression is turned off so that any compressed body would show as is.
    httplib::Client client("127.0.0.1", server->Port());
    client.set_decompress(false);
    const httplib::Headers accepts{{"Accept-Encoding", "br, gzip, deflate"}};
    // A page, a model file, a missing product (404) and a GET on the handler (405) are all
    // checked, so error answers are covered too.
    for (const auto& [path, status] : {std::pair{"/catalogue/doors-classic/products/D-1.html", 200},
                                       std::pair{"/catalogue/doors-classic/products/D-1/model.xml", 200},
                                       std::pair{"/catalogue/doors-classic/products/X-9.html", 404},
                                       std::pair{"/catalogue/doors-classic/tvHandler.aspx", 405}}) {
        const auto answer = client.Get(path, accepts);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, status) << path;
        EXPECT_FALSE(answer->has_header("Content-Encoding")) << path;
        EXPECT_EQ(answer->get_header_value_count("Content-Type"), 1u) << path;
        // An uncompressed body has exactly one Content-Type, and its Content-Length equals the
        // body size.
        EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(answer->body.size())) << path;
    }
    const auto page = client.Get("/catalogue/doors-classic/products/D-1.html", accepts);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("id=\"add-to-project\""), std::string::npos);
}

// The configurator's bound is above the form of start options as large as the largest
// CAD data the add-on downloads: in Base64, where about one character in 32 is a '+'
// or '/' that the form encodes in three bytes.
TEST(ConfiguratorBound, TakesTheFormOfTheLargestCadData)
{
    // Base64 of n bytes takes (n+2)/3*4 characters; for example, 3 bytes give 4 and 4 bytes give
    // 8. A '+' or '/' adds two bytes in the form, and one in 32 characters gives 2/32, so
    // base64/16 covers the growth.
    const std::uint64_t base64 = (Deployment{}.maxZipBytes + 2) / 3 * 4;
    EXPECT_GE(standin::services::kLargestForm, base64 + base64 / 16);
}

class Configurator : public Catalogue {
protected:
    standin::services::StandardCatalogue catalogue() override
    {
        auto content = Catalogue::catalogue();
        // The user makes the door wider in the configurator.
        content.configuratorChoice = [](const std::string& productId, Rows& rows) {
            for (auto& [name, value] : rows)
                if (productId == "D-1" && name == "width")
                    value = "1400";
        };
        return content;
    }

    void Post(const Rows& fields)
    {
        // The auto-submit page posts the fields to the handler as a browser form would.
        engine->LoadHTML(dialogs::BuildAutoSubmitPage(server->Url("/catalogue/doors-classic/tvHandler.aspx"), fields));
        ASSERT_EQ(engine->WaitForLoad(10s), LoadState::Done) << engine->Error();
    }
};

TEST_F(Configurator, AnswersAPostedConfigurationWithItsProductPage)
{
    // The quote, ampersand and angle brackets must survive XML escaping, Base64 and form encoding,
    // and come back unchanged.
    const Rows placed{{"width", "900"}, {"height", "2100"}, {"leaf", "oak \"natural\" & <oiled>"}};
    for (bool cultureAndSection : {true, false}) {
        SCOPED_TRACE(cultureAndSection ? "nine fields" : "seven fields");
        const Rows fields = ModifyFields("D-1", placed, cultureAndSection);
        Post(fields);
        EXPECT_EQ(engine->Title(), "Classic Door - Classic Doors");
        const auto requests = server->Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().path, "/catalogue/doors-classic/tvHandler.aspx");
        // FormFields decodes the posted body back into rows, which must equal the sent fields in
        // order.
        EXPECT_EQ(standin::services::FormFields(requests.back().body), fields);

        const Delivered door = AddToProject();
        EXPECT_EQ(door.catalogName, "doors-classic");
        // The configurator's choice changes only the width; the escaped leaf value reads back as
        // placed.
        EXPECT_EQ(door.configuration, (Rows{{"width", "1400"}, placed[1], placed[2]}));
        EXPECT_EQ(door.productId, L"D-1");
        // The group comes from the posted pgid field, not from the product's own "Doors".
        EXPECT_EQ(door.group, L"Doors & Frames");
        EXPECT_EQ(door.culture, cultureAndSection ? L"fr-FR" : L"en-GB");
        EXPECT_EQ(door.section, cultureAndSection ? L"44" : L"12");
        EXPECT_EQ(door.name, L"Classic Door");
    }
    // Each post is a configuration of its own.
    EXPECT_EQ(server->CallCount("/catalogue/doors-classic/configured/1/model.xml"), 1);
    // The second post gets a configuration numbered 2, so the two posts never share a model file.
    EXPECT_EQ(server->CallCount("/catalogue/doors-classic/configured/2/model.xml"), 1);
}

TEST_F(Configurator, RefusesWhatIsNoConfiguratorForm)
{
    // Builds an urlencoded body by hand, so that bodies the browser would never send can also be
    // posted.
    auto form = [](const Rows& fields) {
        std::string body;
        for (const auto& [name, value] : fields)
            body += (body.empty() ? "" : "&") + standin::browser::FormUrlEncode(name) + "=" +
                    standin::browser::FormUrlEncode(value);
        return body;
    };
    Rows unknown = ModifyFields("X-9", {}, true);
    Rows broken = ModifyFields("D-1", {}, true);
    // Index 3 is XmlContent, and "!!!!" cannot be decoded as Base64.
    broken[3].second = "!!!!";
    Rows noXml = ModifyFields("D-1", {}, true);
    noXml.erase(noXml.begin() + 3);
    // The start options with this value of a width row, as bytes.
    const auto withValue = [](const std::string& value) {
        Rows fields = ModifyFields("D-1", {}, false);
        std::string xml = Base64Decode(fields[3].second);
        // The width parameter goes in just before the closing paramList, so only the value's bytes
        // vary between cases.
        xml.insert(xml.find("</paramList>"), "<param name=\"width\" value=\"" + value + "\" />");
        fields[3].second = Base64Encode(xml);
        return fields;
    };
    Rows illFormed = ModifyFields("D-1", {}, false);
    // The part element is never closed, so the decoded start options are not well-formed XML.
    illFormed[3].second = Base64Encode("<StartOptions><gui><part model=\"m\"></gui></StartOptions>");
    // A non-form content type gets 415. A missing, non-Base64 or ill-formed configuration gets
    // 400, as does a value that is not valid UTF-8 or holds a control byte. An unknown product
    // gets 404, a body over the server's bound gets 413, and valid multi-byte UTF-8 and the 12 KB
    // configuration get 200.
    struct Case {
        const char* what;
        const char* contentType;
        std::string body;
        int status;
    } cases[] = {
        {"a plain text form", "text/plain", "Vindle=2", 415},
        {"no configuration", "application/x-www-form-urlencoded", form(noXml), 400},
        {"configuration that is no Base64", "application/x-www-form-urlencoded", form(broken), 400},
        {"an unknown product", "application/x-www-form-urlencoded", form(unknown), 404},
        {"ill-formed XML", "application/x-www-form-urlencoded", form(illFormed), 400},
        {"a Latin-1 byte", "application/x-www-form-urlencoded", form(withValue("Oberfl\xE4" "che")), 400},
        {"a NUL byte", "application/x-www-form-urlencoded", form(withValue(std::string("1\0" "2", 3))), 400},
        {"a control byte", "application/x-www-form-urlencoded", form(withValue("a\x13" "b")), 400},
        {"an encoded surrogate", "application/x-www-form-urlencoded", form(withValue("\xED\xA0\xBD")), 400},
        {"an overlong form", "application/x-www-form-urlencoded", form(withValue("\xC0\xAF")), 400},
        {"a sequence cut short", "application/x-www-form-urlencoded", form(withValue("\xE2\x82")), 400},
        {"UTF-8 beyond ASCII", "application/x-www-form-urlencoded",
         form(withValue("\xC3\xA9 \xE2\x82\xAC \xC5\x81 Oberfl\xC3\xA4" "che \xF0\x9F\x98\x80")), 200},
        {"the configurator's form", "application/x-www-form-urlencoded", form(ModifyFields("D-1", {}, false)), 200},
        // Far beyond the web library's own bound for forms (8 KB).
        {"a configuration of 12 KB", "application/x-www-form-urlencoded",
         form(withValue(std::string(6 * 1024, 'x') + std::string(6 * 1024, 'y'))), 200},
        {"a form beyond the server's bound", "application/x-www-form-urlencoded", std::string(256 * 1024 + 1, 'x'),
         413},
    };
    // With a bound of 256 KB, the last case, at 256 KB plus one byte, is exactly one byte over and
    // gets 413.
    server->SetLargestForm(256 * 1024);
    httplib::Client client("127.0.0.1", server->Port());
    for (const Case& c : cases) {
        const auto answer = client.Post("/catalogue/doors-classic/tvHandler.aspx", c.body, c.contentType);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
    }
    // A refusal is recorded with its status and what it said, for the runner to name.
    const auto requests = server->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().status, 413);
    EXPECT_NE(requests.back().answer.find("larger than 256 KB"), std::string::npos) << requests.back().answer;
    EXPECT_EQ(requests[requests.size() - 2].status, 200);
    // The first request was the plain-text case, and its recorded answer names the form content
    // type it expected.
    EXPECT_EQ(requests.front().status, 415);
    EXPECT_NE(requests.front().answer.find("application/x-www-form-urlencoded"), std::string::npos);
    // The latest requests alone, without their bodies, as the runner looks at them.
    const auto latest = server->Requests(requests.size() - 2, false);
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].status, 200);
    EXPECT_EQ(latest[1].status, 413);
    EXPECT_EQ(latest[1].path, "/catalogue/doors-classic/tvHandler.aspx");
    EXPECT_TRUE(latest[0].body.empty());
    const auto get = client.Get("/catalogue/doors-classic/tvHandler.aspx");
    ASSERT_TRUE(get);
    // A GET on the handler is answered 405, because the handler takes only posts.
    EXPECT_EQ(get->status, 405);
}

}  // namespace
}  // namespace tarvel::testing
