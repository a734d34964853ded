// A name the catalogue chose (an artifact's, a zip archive entry's) reaches the Session
// Report on its one line when its CAD data cannot be loaded: on the palette's road,
// the browser dialog's and Modify product's, as the scripted user takes them.
#include "PaletteFixture.hpp"
#include "ZipMaker.hpp"

#include "ostrel/Text.hpp"
#include "standin/Elements.hpp"
#include "standin/LibParts.hpp"
#include "standin/Win.hpp"
#include "transfer/ClipboardMessage.hpp"

#include <algorithm>

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;

// Longer than the shortest CAD data, but its root is no geom: the load names the file.
constexpr const char* kNoCadData = "<other>no CAD data</other>";
constexpr const char* kForged = "GDL generation warning";

standin::PartParameter Text(const std::string& name, const std::string& ascii)
{
    standin::PartParameter parameter;
    parameter.name = name;
    parameter.text = std::u16string(ascii.begin(), ascii.end());
    return parameter;
}

struct ForgedName {
    const char* what;
    std::string name;   // as the catalogue gives it
    std::string shown;  // as its line shows it
};

// What would end the line and begin one of the catalogue's own, steer the terminal, or
// turn the text around. A zip entry's name may hold any of them. An address's last
// element holds no control of ASCII (those become "_" in the local name), and the
// loopback server answers none with a line separator: its rows turn the text around.
std::vector<ForgedName> EntryNames()
{
    // No ":", which an entry's name may not hold.
    return {
        {"line feed", "model\nGDL generation warning - forged line.xml",
         "model%0AGDL generation warning - forged line.xml"},
        {"carriage return", "model\r\nGDL generation warning - forged.xml",
         "model%0D%0AGDL generation warning - forged.xml"},
        {"escape", "model\x1B[2J\x1B]0;title\x07.xml", "model%1B[2J%1B]0;title%07.xml"},
        {"next line", "model\xC2\x85GDL generation warning - forged.xml",
         "model%C2%85GDL generation warning - forged.xml"},
        {"line separator", "model\xE2\x80\xA8GDL generation warning - forged.xml",
         "model%E2%80%A8GDL generation warning - forged.xml"},
        {"right-to-left override", "model\xE2\x80\xAElmx.xml", "model%E2%80%AElmx.xml"},
    };
}
std::vector<ForgedName> AddressNames()
{
    return {
        {"right-to-left override", "model\xE2\x80\xAElmx.xml", "model%E2%80%AElmx.xml"},
        {"right-to-left mark", "model\xE2\x80\x8Flmx.xml", "model%E2%80%8Flmx.xml"},
        {"right-to-left isolate", "model\xE2\x81\xA7lmx.xml", "model%E2%81%A7lmx.xml"},
    };
}

class OutsideTextLinesTest : public PaletteFixture {
protected:
    void SetUp() override
    {
        PaletteFixture::SetUp();
        ServeDoorProduct();
        StoreLibraries({{"doors-classic", "Classic Doors", "", Server().Url("/catalogue/doors-classic/")}});
    }

    standin::LibPartModule& Store() { return Host().Module<standin::LibPartModule>(); }
    standin::ElementModule& Elements() { return Host().Module<standin::ElementModule>(); }
    // How many times the user accepted a name.
    static long Accepted()
    {
        const auto steps = dg::Steps();
        return std::count(steps.begin(), steps.end(), "close " + Named(ids::LibpartName::Dialog) + " (accepted)");
    }

    // The door's message with its CAD data served at the path, under the name: as the
    // address's last element, or as the one entry of an archive.
    std::string ForgedProduct(const ForgedName& name, bool archive, int n)
    {
        const std::string folder = "/forged/" + std::to_string(n) + "/";
        const std::string path = archive ? folder + "cad.zip" : folder + name.name;
        Server().AddFile(path, archive ? MakeZip({{name.name, kNoCadData}}, true) : std::string(kNoCadData), "application/xml");
        std::string json = ProductJson("doors-classic");
        const std::string model = Server().Url("/products/door/model.xml");
        json.replace(json.find(model), model.size(), Server().Url(path));
        return Message(json);
    }

    // The creation failed on the load, named on its one line; nothing was made.
    void ExpectTheLoadFailureOnItsLine(const ForgedName& name)
    {
        const auto lines = Report().Lines();
        ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0].rfind("Xml object geom not found in ", 0), 0u) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("\\" + name.shown)) << lines[0];
        EXPECT_EQ(lines[1], "Error while creating library part!");
        for (const std::string& line : lines) {
            EXPECT_EQ(ostrel::OneLineText(line), line);
            EXPECT_EQ(line.rfind(kForged, 0), std::string::npos) << line;
        }
        EXPECT_EQ(Report().Alerts(), std::vector<std::string>{"Error while creating library part!"});
        EXPECT_TRUE(Store().Parts().empty());
    }
};

// The palette's clipboard watcher takes the message; the user accepts the name.
TEST_F(OutsideTextLinesTest, OnThePalettesRoad)
{
    int n = 0;
    for (const bool archive : {true, false}) {
        for (const ForgedName& name : archive ? EntryNames() : AddressNames()) {
            SCOPED_TRACE(std::string(archive ? "zip entry: " : "address: ") + name.what);
            OpenPalette();
            Palette().StartClipboardWatcher();
            Report().Clear();
            const long accepted = Accepted();
            dg::User(ids::LibpartName::Dialog).Click(ids::LibpartName::Ok);
            ASSERT_TRUE(standin::win::SetClipboardBytes(ForgedProduct(name, archive, n++)));
            ASSERT_TRUE(dg::RunUntil("the name is accepted and the controller is idle again",
                                     [&] { return Accepted() == accepted + 1 && toolbarController.IsIdle(); }, 20s));
            ExpectTheLoadFailureOnItsLine(name);
            ClosePalette();
        }
    }
}

// The browser dialog takes the message from its page's clipboard; a new product
// (a library's button), or the placed one's configuration (Modify product).
TEST_F(OutsideTextLinesTest, OnTheBrowserDialogsRoads)
{
    int n = 0;
    for (const bool modify : {false, true}) {
        for (const bool archive : {true, false}) {
            for (const ForgedName& name : archive ? EntryNames() : AddressNames()) {
                SCOPED_TRACE(std::string(modify ? "Modify product, " : "a library's button, ") +
                             (archive ? "zip entry: " : "address: ") + name.what);
                if (modify) {
                    const GS::Guid placed = Elements().Place(
                        HostInterface::ElemDoor, 0, 1, 2,
                        {Text("tv_base_url", Server().Url("/catalogue/doors-classic/")),
                         Text("tv_catalog_productid", "D-1"), Text("tv_catalog_productgroup", "Doors")});
                    Elements().Select({placed});
                }
                OpenPalette();
                Report().Clear();
                const std::string message = ForgedProduct(name, archive, n++);
                dg::User(ids::Browser::Dialog)
                    .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
                    // Modify product first clears a message from before.
                    .Wait("the clipboard is looked at", [] { return !standin::win::ClipboardText().has_value(); })
                    .Do("the page hands the product over",
                        [&] { ASSERT_TRUE(standin::win::SetClipboardBytes(message)); });
                dg::User(ids::LibpartName::Dialog).Click(ids::LibpartName::Ok);
                if (modify) {
                    dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
                } else {
                    const auto buttons = Buttons();
                    ASSERT_EQ(buttons.size(), 6u);
                    dg::User(ids::Toolbar::Dialog).Click(buttons[4].id);
                }
                Act();
                ExpectTheLoadFailureOnItsLine(name);
                ClosePalette();
                Elements().Select({});
            }
        }
    }
}

}  // namespace
}  // namespace tarvel::testing
