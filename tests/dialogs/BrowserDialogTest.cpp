// The browser dialog on the palette's two roads, run by the scripted user against the
// loopback catalogue: a library button opens the catalogue, the user adds a product,
// and its download, name and saved part follow; "Modify product" posts a placed
// product's configuration to its configurator and puts the new part in its place.
#include "MisbehavingServer.hpp"
#include "PaletteFixture.hpp"

#include "standin/Elements.hpp"
#include "standin/LibParts.hpp"
#include "standin/Win.hpp"
#include "Main/ModifyProduct.hpp"
#include "controllers/BrowserController.hpp"
#include "dialogs/BrowserDialog.hpp"
#include "ostrel/Text.hpp"
#include "transfer/ClipboardMessage.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <map>
#include <thread>

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;
using standin::PartParameter;

// The alert that "Modify product" gives when the selection cannot be sent to a configurator, here
// for a refused base URL or a configuration value that cannot be carried.
constexpr const char* WrongSelection =
    "Wrong selection! You cannot modify the selected element(s) with Tarvel Add-On.";

// What the dialog shows.
struct Look {
    bool browser = false;
    bool message = false;
    bool bar = false;
    DG::Rect cancel;
    DG::Rect messageRect;
    DG::Rect barRect;
    DG::Rect browserRect;
    std::int32_t barValue = 0;
    std::int32_t barMax = 0;
};

Look LookOfDialog()
{
    Look look;
    look.browser = dg::FindItem(ids::Browser::Dialog, ids::Browser::Page)->visible;
    look.browserRect = dg::FindItem(ids::Browser::Dialog, ids::Browser::Page)->rect;
    look.message = dg::FindItem(ids::Browser::Dialog, ids::Browser::Message)->visible;
    look.messageRect = dg::FindItem(ids::Browser::Dialog, ids::Browser::Message)->rect;
    look.bar = dg::FindItem(ids::Browser::Dialog, ids::Browser::Bar)->visible;
    look.barRect = dg::FindItem(ids::Browser::Dialog, ids::Browser::Bar)->rect;
    look.barValue = dg::FindItem(ids::Browser::Dialog, ids::Browser::Bar)->value;
    look.barMax = dg::FindItem(ids::Browser::Dialog, ids::Browser::Bar)->max;
    look.cancel = dg::FindItem(ids::Browser::Dialog, ids::Browser::Cancel)->rect;
    return look;
}

// While browsing, Cancel sits at top -50, outside the client area; while downloading it moves to
// top 450 under the message and the bar. The two looks also differ in which of page, message and
// bar is visible.
bool Browsing(const Look& look) { return look.browser && !look.message && !look.bar && look.cancel.top == -50; }
bool Downloading(const Look& look) { return !look.browser && look.message && look.bar && look.cancel.top == 450; }

PartParameter Text(const std::string& name, const std::u16string& value)
{
    PartParameter p;
    p.name = name;
    p.text = value;
    return p;
}

// Each byte becomes one UTF-16 unit, so only ASCII text keeps its meaning.
std::u16string Units(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class BrowserDialogTest : public PaletteFixture {
protected:
    void SetUp() override
    {
        PaletteFixture::SetUp();
        // Each test starts with one library, whose catalogue lies on the loopback server.
        StoreLibraries({{"doors-classic", "Classic Doors", "", LibraryUrl()}});
    }

    std::string LibraryUrl() { return Server().Url("/catalogue/doors-classic/"); }
    // The product's semaphore answers "not ready" until Release.
    void Hold(const std::string& product) { Server().AddSemaphore(SemaphorePath(product), 1000000); }
    // Setting the count to zero ends the hold, so the product's download can finish.
    void Release(const std::string& product) { Server().AddSemaphore(SemaphorePath(product), 0); }
    static std::string SemaphorePath(const std::string& product)
    {
        return "/catalogue/doors-classic/products/" + product + "/ready";
    }

    // The library button of the palette, the fifth button after the four tools.
    void ClickLibraryButton()
    {
        const auto buttons = Buttons();
        // Four tool buttons, one for the single stored library, and one more; index 4 is the
        // library's button.
        ASSERT_EQ(buttons.size(), 6u);
        dg::User(ids::Toolbar::Dialog).Click(buttons[4].id);
        Act();
    }
    // On the catalogue page: the product's page, then its "add to project".
    static dg::DialogScript AddProduct(dg::DialogScript script, const std::string& product)
    {
        // The three steps are chained on the given script and returned, so that callers can append
        // further steps after "add to project".
        return script.Then(dg::FollowLink(ids::Browser::Page, "product-" + product))
            .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
            .Then(dg::PressElement(ids::Browser::Page, "add-to-project"));
    }
    static dg::DialogScript WaitForDownloadLook(dg::DialogScript script)
    {
        return script.Wait("the download shows", [] { return Downloading(LookOfDialog()); });
    }

    standin::LibPartModule& Store() { return Host().Module<standin::LibPartModule>(); }
    standin::ElementModule& Elements() { return Host().Module<standin::ElementModule>(); }
    // Counts recorded dialog steps that match the text exactly, such as "open <dialog>" or "close
    // <dialog> (accepted)".
    static long Count(const std::string& step)
    {
        const auto steps = dg::Steps();
        return std::count(steps.begin(), steps.end(), step);
    }
    // The forms posted to the library's configurator, in order.
    std::vector<std::vector<std::pair<std::string, std::string>>> ConfiguratorPosts()
    {
        // Only posts to the configurator's handler are kept, each decoded into its fields in the
        // order they were posted.
        std::vector<std::vector<std::pair<std::string, std::string>>> posts;
        for (const auto& request : Server().Requests())
            if (request.target == "/catalogue/doors-classic/tvHandler.aspx")
                posts.push_back(standin::services::FormFields(request.body));
        return posts;
    }
    // The palette opened and the door D-1 saved from the catalogue under the name.
    std::optional<standin::LibPart> SaveCatalogueDoor(const std::string& name)
    {
        OpenPalette();
        // The browser and name-dialog scripts are set up first; the library-button click opens the
        // dialogs that they drive.
        AddProduct(dg::User(ids::Browser::Dialog).Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page)),
                   "D-1");
        dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, name).Click(ids::LibpartName::Ok);
        ClickLibraryButton();
        // Returns no value when the download or save failed, which callers report with the
        // collected lines.
        return Store().FindByName(name);
    }
    // A placed door of the catalogue with these stored values, selected; the palette
    // opened on that selection.
    GS::Guid PlaceSelectedProduct(const std::u16string& baseUrl, const std::u16string& culture,
                                  const std::u16string& section, const std::u16string& group = u"Doors")
    {
        // The door is placed from library index 0 with the stored catalogue parameters. It is
        // selected before the palette is reopened, because the palette sees the selection only
        // when it opens.
        const GS::Guid guid = Elements().Place(
            HostInterface::ElemDoor, 0, 1, 2,
            {Text("tv_base_url", baseUrl), Text("tv_catalog_productid", u"D-1"),
             Text("tv_catalog_productgroup", group), Text("tv_catalog_modelfile", u"classic-door.tvm"),
             Text("tv_catalog_section", section), Text("tv_catalog_culture", culture)});
        Elements().Select({guid});
        ClosePalette();
        OpenPalette();
        return guid;
    }
};

TEST_F(BrowserDialogTest, ALibraryButtonBrowsesTheCatalogueAndTheAddedProductBecomesASavedPart)
{
    OpenPalette();
    Palette().StartClipboardWatcher();
    // Holding the product keeps the download running long enough for its look to be captured;
    // Release in the script lets it finish.
    Hold("D-1");
    std::optional<dg::BrowserPage> catalogue;
    bool watcherHeldOff = false;
    std::optional<bool> idleForInactiveApp;
    std::vector<dg::FocusRecord> focus;
    Look browsing, downloading;
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page)).Do("look at the catalogue", [&] {
        catalogue = dg::FindBrowserPage(ids::Browser::Dialog, ids::Browser::Page);
        // While the dialog is open, this flag keeps the palette's clipboard watcher off the
        // dialog's message.
        watcherHeldOff = toolbarController.browserDialogOpen.load();
        idleForInactiveApp = dg::FindPanel(ids::Browser::Dialog)->idleForInactiveApp;
        focus = dg::FocusCalls();
        browsing = LookOfDialog();
    });
    AddProduct(script, "D-1");
    WaitForDownloadLook(script)
        .Do("look at the download", [&] { downloading = LookOfDialog(); })
        .Do("the product is ready", [&] { Release("D-1"); });
    std::string proposed;
    dg::User(ids::LibpartName::Dialog)
        .Do("read the proposed name",
            [&] { proposed = dg::FindItem(ids::LibpartName::Dialog, ids::LibpartName::Edit)->text; })
        .Type(ids::LibpartName::Edit, "Catalogue Door")
        .Click(ids::LibpartName::Ok);
    ClickLibraryButton();

    ASSERT_TRUE(catalogue);
    // The catalogue is opened at the library URL with the target_system query added.
    EXPECT_EQ(catalogue->url, LibraryUrl() + "?target_system=archicad");
    EXPECT_EQ(catalogue->title, "Classic Doors");
    EXPECT_TRUE(watcherHeldOff);
    EXPECT_EQ(idleForInactiveApp, false);
    EXPECT_EQ(focus, (std::vector<dg::FocusRecord>{{0, -1}}));
    EXPECT_FALSE(toolbarController.browserDialogOpen.load());
    EXPECT_TRUE(Browsing(browsing));
    EXPECT_TRUE(Downloading(downloading));
    EXPECT_EQ(downloading.barMax, 120);
    // The download look shows the bar at 44 out of 120 and Cancel moved to left 350.
    EXPECT_EQ(downloading.barValue, 44);
    EXPECT_EQ(downloading.cancel.left, 350);

    // The name dialog proposed the product's name; the part is saved, its tool chosen.
    EXPECT_EQ(proposed, "Classic Door10");
    EXPECT_EQ(Count("close " + Named(ids::Browser::Dialog) + " (accepted)"), 1);
    const auto part = Store().FindByName(std::string("Catalogue Door"));
    ASSERT_TRUE(part) << ::testing::PrintToString(Report().Lines());
    EXPECT_EQ(part->Parameter("tv_catalog_productid")->text, u"D-1");
    EXPECT_EQ(part->Parameter("tv_base_url")->text, Units(LibraryUrl()));
    EXPECT_EQ(Host().Module<standin::ToolModule>().ActiveTool(), HostInterface::ElemDoor);
    // The message was the dialog's: the palette's watcher made nothing of it.
    EXPECT_EQ(Store().Parts().size(), 1u);
    EXPECT_EQ(Count("open " + Named(ids::Progress::Dialog)), 0);
    // Only one live thread remains once the download worker has ended.
    EXPECT_TRUE(dg::RunUntil("the worker ends", [] { return standin::win::LiveThreads() == 1; }));
    EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
    EXPECT_TRUE(Host().CallsOffUiThread().empty());
}

// The dialog's two looks as pictures: the page while browsing; the text and a bar
// filled to 44 of 120 while downloading, the page hidden.
TEST_F(BrowserDialogTest, PicturesOfBrowsingAndDownloading)
{
    OpenPalette();
    Hold("D-1");
    // Both pictures go to the test's temporary folder and are read back after the dialogs close.
    const std::string browsingPicture = (Temp().Path() / "browsing.png").string();
    const std::string downloadingPicture = (Temp().Path() / "downloading.png").string();
    int left = 0;
    int top = 0;
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
        .Do("where the client area lies", [&] {
            // Pixel regions below are measured from the client area's corner, which is taken from
            // a rendered frame.
            const dg::Picture frame = dg::RenderPanel(ids::Browser::Dialog);
            left = frame.clientLeft;
            top = frame.clientTop;
        })
        .Picture(browsingPicture);
    AddProduct(script, "D-1");
    WaitForDownloadLook(script).Picture(downloadingPicture).CloseBox();
    ClickLibraryButton();

    const dg::Picture browsing = dg::ReadPng(browsingPicture);
    const dg::Picture downloading = dg::ReadPng(downloadingPicture);
    ASSERT_FALSE(browsing.Empty());
    ASSERT_FALSE(downloading.Empty());
    auto dark = [&](const dg::Picture& picture, int x, int y, int w, int h) {
        return DarkPixels(picture, left + x, top + y, w, h);
    };
    // Browsing: the address and the catalogue's text; nothing over the page's lower part.
    EXPECT_GT(dark(browsing, 0, 0, 400, 24), 20);
    EXPECT_GT(dark(browsing, 0, 24, 400, 60), 20);
    EXPECT_EQ(dark(browsing, 0, 330, 800, 100), 0);
    // Downloading: no page, the message, the bar a little over a third filled, Cancel.
    EXPECT_EQ(dark(downloading, 0, 0, 800, 300), 0);
    EXPECT_GT(dark(downloading, 50, 340, 700, 20), 20);
    // The bar runs from x 50 over 700 pixels. At 30 % (x 260) it is filled, since 44 / 120 is
    // about 37 %, and the filled colour has its second byte above its third.
    const std::uint32_t filled = downloading.At(left + 50 + 700 * 30 / 100, top + 392);
    EXPECT_GT(filled >> 8 & 0xFF, filled >> 16 & 0xFF) << std::hex << filled;
    // At 45 % (x 365) the bar is past the fill, so the pixel is exactly the unfilled colour.
    EXPECT_EQ(downloading.At(left + 50 + 700 * 45 / 100, top + 392), 0xFFE6E6E6u);
    // Cancel's 100 × 25 box at (350, 450) holds its label.
    EXPECT_GT(dark(downloading, 350, 450, 100, 25), 5);
}

TEST_F(BrowserDialogTest, AfterACancelTheNextProductStillBecomesAPart)
{
    OpenPalette();
    // Only D-2 is held, so its download stays running until Cancel, while D-1 can finish.
    Hold("D-2");
    Look cancelled;
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page));
    AddProduct(script, "D-2");
    // After Cancel the dialog must be browsing again, and no thread may be left before the
    // catalogue link is followed.
    WaitForDownloadLook(script)
        .Click(ids::Browser::Cancel)
        .Do("look after the cancel", [&] { cancelled = LookOfDialog(); })
        .Wait("the cancelled worker ends", [] { return standin::win::LiveThreads() == 0; })
        .Then(dg::FollowLink(ids::Browser::Page, "catalogue"))
        .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page));
    AddProduct(script, "D-1");
    dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, "Second Door").Click(ids::LibpartName::Ok);
    ClickLibraryButton();

    EXPECT_TRUE(Browsing(cancelled));
    ASSERT_EQ(Store().Parts().size(), 1u) << ::testing::PrintToString(Report().Lines());
    const auto part = Store().FindByName(std::string("Second Door"));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Parameter("tv_catalog_productid")->text, u"D-1");
    // The cancelled product never reached the name dialog; only D-1 did.
    EXPECT_EQ(Count("open " + Named(ids::LibpartName::Dialog)), 1);
    EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
}

// A second "add to project" while a download runs waits on the clipboard; the
// completion removes it, so it starts nothing.
TEST_F(BrowserDialogTest, AMessageDuringADownloadIsRemovedWhenTheDownloadCompletes)
{
    OpenPalette();
    ServeDoorProduct();
    Hold("D-1");
    // A second product message, built like the ones the catalogue page hands over.
    const std::string second = Message(ProductJson("doors-classic"));
    std::optional<std::string> waiting;
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page));
    AddProduct(script, "D-1");
    // The second message is written while D-1 is held, so it arrives during the running download.
    WaitForDownloadLook(script)
        .Do("another product is added", [&] { ASSERT_TRUE(standin::win::SetClipboardBytes(second)); })
        .Do("look at the clipboard", [&] { waiting = standin::win::ClipboardText(); })
        .Do("the first product is ready", [&] { Release("D-1"); });
    dg::User(ids::LibpartName::Dialog).Click(ids::LibpartName::Ok);
    ClickLibraryButton();

    // While the download ran, the second message was left on the clipboard, not taken.
    EXPECT_EQ(waiting, second);
    EXPECT_EQ(Store().Parts().size(), 1u) << ::testing::PrintToString(Report().Lines());
    // After the completion the clipboard is empty or absent, and the second product's callback was
    // never requested.
    EXPECT_FALSE(standin::win::ClipboardText().has_value() && !standin::win::ClipboardText()->empty());
    // The second message was never taken: its callback was not asked.
    EXPECT_EQ(Server().CallCount("/callback"), 0);
}

TEST_F(BrowserDialogTest, AnInvalidMessageIsReportedAndTheDialogBrowsesOn)
{
    OpenPalette();
    Look afterAlert;
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
        .Do("a broken message on the clipboard",
            [] {
                // The message markers around a base64 text that is not JSON must give exactly one
                // alert, without ending the dialog.
                ASSERT_TRUE(standin::win::SetClipboardBytes(std::string(kMessageStart) + Base64Encode("not json") +
                                                            kMessageEnd));
            })
        .Wait("the alert", [&] { return !Report().Alerts().empty(); })
        .Do("look after the alert", [&] { afterAlert = LookOfDialog(); });
    AddProduct(script, "D-1");
    dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, "After Alert").Click(ids::LibpartName::Ok);
    ClickLibraryButton();

    EXPECT_EQ(Report().Alerts(), std::vector<std::string>{"ERROR: invalid token"});
    EXPECT_TRUE(Browsing(afterAlert));
    EXPECT_TRUE(Store().FindByName(std::string("After Alert")).has_value());
}

TEST_F(BrowserDialogTest, AFailedDownloadIsReportedOnceAndTheDialogBrowsesOn)
{
    OpenPalette();
    Look afterAlert;
    // The product's CAD data is not on the server: its 404 page is no artifact.
    const std::string json = "{\"Artifacts\":[{\"FileType\":\"CadFile\",\"SourceUrl\":\"" +
                             Server().Url("/catalogue/doors-classic/products/none/model.xml") + "\"}]}";
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
        .Do("a product whose CAD data is missing",
            [&] {
                ASSERT_TRUE(standin::win::SetClipboardBytes(std::string(kMessageStart) + Base64Encode(json) +
                                                            kMessageEnd));
            })
        .Wait("the alert", [&] { return !Report().Alerts().empty(); })
        .Do("look after the alert", [&] { afterAlert = LookOfDialog(); });
    AddProduct(script, "D-1");
    dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, "After Failure").Click(ids::LibpartName::Ok);
    ClickLibraryButton();

    // Exactly one alert for the failure, and the dialog keeps browsing.
    EXPECT_EQ(Report().Alerts(), std::vector<std::string>{"Error while downloading the product! Nothing was added."});
    EXPECT_TRUE(Browsing(afterAlert));
    // Only the second product became a part; the name was asked for it alone.
    ASSERT_EQ(Store().Parts().size(), 1u);
    EXPECT_TRUE(Store().FindByName(std::string("After Failure")).has_value());
    EXPECT_EQ(Count("open " + Named(ids::LibpartName::Dialog)), 1);
}

// The window's close box during a download: the dialog closes at once, the worker
// is let go and ends, and nothing is made of the product, not even later.
TEST_F(BrowserDialogTest, ClosingTheWindowDuringADownloadCreatesNothing)
{
    OpenPalette();
    Hold("D-1");
    auto script = dg::User(ids::Browser::Dialog);
    script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page));
    AddProduct(script, "D-1");
    // The close box is used while D-1 is held, so the download is still running when the dialog
    // closes.
    WaitForDownloadLook(script).CloseBox();
    ClickLibraryButton();

    EXPECT_EQ(Count("close " + Named(ids::Browser::Dialog) + " (cancelled)"), 1);
    EXPECT_FALSE(toolbarController.browserDialogOpen.load());
    // Releasing only after the close checks that a download finishing late makes no part. The wait
    // and the event pump give a late completion time to show itself.
    Release("D-1");
    EXPECT_TRUE(standin::win::WaitForAllThreads(5s));
    dg::PumpEvents(100ms);
    EXPECT_TRUE(Store().Parts().empty());
    EXPECT_EQ(Count("open " + Named(ids::LibpartName::Dialog)), 0);
    EXPECT_FALSE(standin::win::ClipboardText().has_value() && !standin::win::ClipboardText()->empty());
    EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
}

TEST_F(BrowserDialogTest, AResizeKeepsCancelCentredAndTheBarTheWidthLessItsMargins)
{
    OpenPalette();
    Look resized;
    dg::User(ids::Browser::Dialog)
        .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
        .Resize(600, 400)
        .Do("look", [&] { resized = LookOfDialog(); })
        .CloseBox();
    ClickLibraryButton();

    // Cancel is 100 wide, so centring it gives (600 − 100) / 2 = 250, as 350 is at the default
    // width of 800. While browsing it stays above the client area at -50.
    EXPECT_EQ(resized.cancel.left, 250);
    EXPECT_EQ(resized.cancel.top, -50);
    // The message and the bar keep 50-pixel margins on each side: 600 − 100 = 500, as 800 − 100 =
    // 700 before. The page fills the whole client area.
    EXPECT_EQ(resized.messageRect.GetWidth(), 500);
    EXPECT_EQ(resized.barRect.GetWidth(), 500);
    EXPECT_EQ(resized.browserRect.GetWidth(), 600);
    EXPECT_EQ(resized.browserRect.GetHeight(), 400);
}

// An address far longer than any fixed buffer loads whole.
TEST_F(BrowserDialogTest, ALongAddressLoadsWhole)
{
    // A path segment of 400 characters makes an address hundreds of characters long.
    const std::string path = "/catalogue/" + std::string(400, 'l') + "/";
    Server().AddFile(path, "<title>A long way</title>", "text/html");
    const std::string base = Server().Url(path);
    StoreLibraries({{"far", "Far", "", base}});
    OpenPalette();
    std::optional<dg::BrowserPage> page;
    dg::User(ids::Browser::Dialog)
        .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
        .Do("look", [&] { page = dg::FindBrowserPage(ids::Browser::Dialog, ids::Browser::Page); })
        .CloseBox();
    ClickLibraryButton();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, base + "?target_system=archicad");
    EXPECT_EQ(page->title, "A long way");
}

// A library's address from Settings.xml, or from the repository through the library
// dialog: a web one (the scheme in any case) opens its catalogue in the browser dialog;
// any other is dropped with one line naming the library, and its button says that the
// library has no web address instead of opening anything.
TEST_F(BrowserDialogTest, ALibraryButtonOpensOnlyAWebAddress)
{
    // The x position of the check column in the library list's rows.
    constexpr short CheckX = 140;
    const auto addresses = LibraryAddresses();
    const std::string opened = "open " + Named(ids::Browser::Dialog);
    // Both ways of getting a library are run, each from a closed palette and a cleared report.
    for (const bool fromRepository : {false, true}) {
        SCOPED_TRACE(fromRepository ? "from the repository" : "from Settings.xml");
        ClosePalette();
        Report().Clear();
        std::vector<StoredLibrary> stored;
        std::vector<standin::services::RepositoryLibrary> offered;
        std::vector<std::string> refused;
        for (const auto& a : addresses) {
            const std::string name = std::string("Library ") + a.what;
            stored.push_back({std::string("library-") + a.what, name, "", a.url});
            standin::services::RepositoryLibrary library;
            library.id = stored.back().id;
            library.names = {{"en-GB", name}};
            library.baseUrl = a.url;
            offered.push_back(library);
            // Each refused address is expected to give one report line naming its library.
            if (!a.kept)
                refused.push_back("Tarvel: the address given for the library \"" + name +
                                  "\" is no http or https address; it is not used.");
        }
        // On the repository road the settings start with no library. The libraries are chosen in
        // the library dialog, each ticked at its row, 2·(i + 1).
        if (fromRepository) {
            Server().AddFile(standin::services::kRepositoryPath,
                             standin::services::RepositoryJson({{"Maker", offered}}));
            StoreLibraries({});
            OpenPalette();
            // "Add library" (the first button after the tools), every library ticked.
            auto chooser = dg::User(ids::Library::Dialog);
            for (std::size_t i = 0; i < addresses.size(); ++i)
                chooser.Then(dg::ClickListRow(ids::Library::List, static_cast<short>(2 * (i + 1)), CheckX));
            chooser.Click(ids::Library::Ok);
            dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Libraries);
            Act();
            EXPECT_EQ(Report().Lines(), refused);
            // None of these schemes may reach the saved settings.
            for (const char* scheme : {"javascript:", "file:", "data:", "ftp:"})
                EXPECT_EQ(SettingsText().find(scheme), std::string::npos) << SettingsText();
            Report().Clear();
        } else {
            StoreLibraries(stored);
            OpenPalette();
        }

        const auto buttons = Buttons();
        // Four tools, one button per library (refused ones keep a button), and one more.
        ASSERT_EQ(buttons.size(), 4 + addresses.size() + 1);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const auto& a = addresses[i];
            SCOPED_TRACE(a.what);
            const long before = Count(opened);
            const std::size_t alerts = Report().Alerts().size();
            std::optional<dg::BrowserPage> page;
            // Only a kept address opens the dialog; the script waits until the page is neither
            // blank nor loading before it looks and closes.
            if (a.kept)
                dg::User(ids::Browser::Dialog)
                    .Wait("the page's load has ended",
                          [] {
                              const auto shown = dg::FindBrowserPage(ids::Browser::Dialog, ids::Browser::Page);
                              return shown && shown->state != "blank" && shown->state != "loading";
                          })
                    .Do("look at the page", [&] { page = dg::FindBrowserPage(ids::Browser::Dialog, ids::Browser::Page); })
                    .CloseBox();
            // Library i's button follows the four tool buttons.
            dg::User(ids::Toolbar::Dialog).Click(buttons[4 + i].id);
            Act();
            EXPECT_EQ(Count(opened), before + (a.kept ? 1 : 0));
            if (a.kept) {
                ASSERT_TRUE(page);
                ASSERT_FALSE(page->requests.empty());
                EXPECT_EQ(page->requests[0].url, a.url + "?target_system=archicad");
                // The address on port 1 of the loopback is not checked for its end state or title.
                if (a.url.find("127.0.0.1:1/") == std::string::npos) {
                    EXPECT_EQ(page->state, "done");
                    EXPECT_EQ(page->title, "Classic Doors");
                }
                EXPECT_EQ(Report().Alerts().size(), alerts);
            } else {
                // A refused address opens nothing and adds exactly one alert, naming the library.
                ASSERT_EQ(Report().Alerts().size(), alerts + 1);
                EXPECT_EQ(Report().Alerts().back(), "The catalogue of the library \"Library " + std::string(a.what) +
                                                         "\" cannot be opened: the library has no web address "
                                                         "(http or https).");
            }
        }
        EXPECT_FALSE(toolbarController.browserDialogOpen.load());
    }
}

// Whoever asks the browser dialog for a page: an address that is no web address never
// reaches the browser, neither as the page nor as the target of a posted form. The
// dialog says so and ends at once, without showing.
TEST_F(BrowserDialogTest, TheBrowserIsHandedNoAddressButAWebOne)
{
    const std::string opened = "open " + Named(ids::Browser::Dialog);
    auto addresses = LibraryAddresses();
    // The empty address is refused as well.
    addresses.push_back({"none", "", false});
    for (const auto& a : addresses) {
        if (a.kept)
            continue;
        for (const bool form : {false, true}) {
            SCOPED_TRACE(std::string(a.what) + (form ? " with a form" : ""));
            Report().Clear();
            // The controller is built directly, first for the catalogue page and then for a form
            // post to the configurator path with one field, so no palette check comes before it.
            BrowserController controller(ostrel::Utf8ToWString(a.url), form ? kConfiguratorPath : kCatalogueBrowserPath,
                                         form);
            if (form)
                controller.AddFormField("Vindle", "2");
            const long before = Count(opened);
            bool accepted = true;
            {
                // The page is inspected right after the dialog is constructed, before Invoke, and
                // has made no request. The scope destroys the dialog before the checks.
                dialogs::DGBrowserDialog dialog(controller);
                const auto page = dg::FindBrowserPage(ids::Browser::Dialog, ids::Browser::Page);
                ASSERT_TRUE(page);
                EXPECT_TRUE(page->requests.empty());
                accepted = dialog.Invoke();
            }
            // Invoke returns false, no "open" step is recorded, and exactly one alert explains
            // why.
            EXPECT_FALSE(accepted);
            EXPECT_EQ(Count(opened), before);
            EXPECT_EQ(Report().Alerts(), std::vector<std::string>{
                                             "This page cannot be opened: its address is no web address (http or https)."});
        }
    }
}

// The placed product goes to its configurator, which hands back a product of another
// configuration; the element gets the new part in one undo step.
TEST_F(BrowserDialogTest, ModifyProductReplacesThePlacedProductWithTheReconfiguredOne)
{
    auto catalogue = Catalogue();
    // The loopback configurator changes only the width row, to 1400, in the product that it hands
    // back.
    catalogue.configuratorChoice = [](const std::string&, std::vector<std::pair<std::string, std::string>>& rows) {
        for (auto& [name, value] : rows)
            if (name == "width")
                value = "1400";
    };
    standin::services::AddCatalogue(Server(), catalogue);
    // The product as the catalogue road saved it, placed and selected.
    const auto placed = SaveCatalogueDoor("Placed Door");
    ASSERT_TRUE(placed) << ::testing::PrintToString(Report().Lines());
    // The saved part is placed but not yet selected, so Modify is disabled; it becomes enabled
    // after selecting and reopening the palette.
    const GS::Guid guid = Elements().PlacePart(HostInterface::ElemDoor, placed->index);
    const standin::PlacedElement before = *Elements().Element(guid);
    EXPECT_FALSE(dg::FindItem(ids::Toolbar::Dialog, ids::Toolbar::Modify)->enabled);
    Elements().Select({guid});
    ClosePalette();
    OpenPalette();
    EXPECT_TRUE(dg::FindItem(ids::Toolbar::Dialog, ids::Toolbar::Modify)->enabled);

    std::optional<dg::BrowserPage> configurator;
    // The scripts capture the configurator page and answer with "add to project"; the Modify click
    // that opens the dialog comes after them.
    dg::User(ids::Browser::Dialog)
        .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
        .Do("look at the configured product",
            [&] { configurator = dg::FindBrowserPage(ids::Browser::Dialog, ids::Browser::Page); })
        .Then(dg::PressElement(ids::Browser::Page, "add-to-project"));
    dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, "Wide Door").Click(ids::LibpartName::Ok);
    dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
    Act();

    // The auto-submitting page posted the placed product's configuration.
    ASSERT_TRUE(configurator);
    EXPECT_EQ(configurator->url, LibraryUrl() + "tvHandler.aspx");
    EXPECT_EQ(configurator->title, "Classic Door - Classic Doors");
    const auto posts = ConfiguratorPosts();
    ASSERT_EQ(posts.size(), 1u);
    const auto& fields = posts[0];
    // Nine fields in a fixed order. XmlContent (index 3) is compared separately after base64
    // decoding, because its text is not fixed.
    ASSERT_EQ(fields.size(), 9u);
    const std::pair<std::string, std::string> expected[] = {
        {"Vindle", "2"},       {"XMLEncoding", "Base64"}, {"QnADisplayType", "0"}, {"XmlContent", ""},
        {"target_system", "archicad"}, {"ArtikelNr", "D-1"}, {"pgid", "Doors"}, {"cul", "en-GB"}, {"mandant", "12"}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].first, expected[i].first);
        if (i != 3) {
            EXPECT_EQ(fields[i].second, expected[i].second) << fields[i].first;
        }
    }
    const std::string xml = Base64Decode(fields[3].second);
    EXPECT_NE(xml.find("model=\"classic-door.tvm\""), std::string::npos) << xml;
    // The posted XML carries the placed product's width of 900, not the 1400 that the configurator
    // returns.
    EXPECT_NE(xml.find("<param name=\"width\" value=\"900\" />"), std::string::npos) << xml;

    // The new part has the configurator's width; the element has the new part.
    const auto wide = Store().FindByName(std::string("Wide Door"));
    ASSERT_TRUE(wide) << ::testing::PrintToString(Report().Lines());
    const standin::PlacedElement after = *Elements().Element(guid);
    // The element now uses the new part, and its configuration rows hold width 1400.
    EXPECT_EQ(after.LibIndex(), wide->index);
    const auto rows = after.Parameter("tv_config_params")->Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::u16string>{u"width", u"1400"}), rows.end());
    EXPECT_EQ(Elements().UndoSteps(), std::vector<std::string>{"Tarvel Modify Element"});
    EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
    // Undo gives the element its old part and parameters back.
    ASSERT_TRUE(Elements().Undo());
    const standin::PlacedElement undone = *Elements().Element(guid);
    EXPECT_EQ(undone.LibIndex(), placed->index);
    EXPECT_EQ(undone.parameters, before.parameters);
    EXPECT_FALSE(toolbarController.browserDialogOpen.load());
}

// The user selects something else while the configurator shows: the new part is
// saved, but it goes to no element but the configured one, and only while that one
// is still the selection; otherwise one alert says so.
TEST_F(BrowserDialogTest, ModifyProductReplacesOnlyTheConfiguredElementWhileItIsSelected)
{
    const auto placed = SaveCatalogueDoor("Placed Door");
    ASSERT_TRUE(placed) << ::testing::PrintToString(Report().Lines());
    // The one alert expected in every case where the selection has changed.
    constexpr const char* SelectionChanged =
        "The element you configured is no longer selected, or no longer exists: no element was changed. Its new "
        "library part is saved in the library.";
    enum class Then { KeepIt, SelectOther, SelectBoth, SelectNothing };
    const struct {
        const char* what;
        Then then;
        bool replaced;
    } cases[] = {
        {"still selected", Then::KeepIt, true},
        {"another selected", Then::SelectOther, false},
        {"both selected", Then::SelectBoth, false},
        {"nothing selected", Then::SelectNothing, false},
    };
    // n gives each case's part its own name, so that FindByName finds that case's part.
    int n = 0;
    for (const auto& c : cases) {
        Report().Clear();
        // Each case places two fresh doors of the same part and selects only the first.
        const GS::Guid configured = Elements().PlacePart(HostInterface::ElemDoor, placed->index);
        const GS::Guid other = Elements().PlacePart(HostInterface::ElemDoor, placed->index);
        Elements().Select({configured});
        ClosePalette();
        OpenPalette();
        const std::string name = "Modified " + std::to_string(++n);
        dg::User(ids::Browser::Dialog)
            .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
            .Do("the user selects in the plan", [&] {
                if (c.then == Then::SelectOther)
                    Elements().Select({other});
                else if (c.then == Then::SelectBoth)
                    Elements().Select({configured, other});
                else if (c.then == Then::SelectNothing)
                    Elements().Select({});
            })
            .Then(dg::PressElement(ids::Browser::Page, "add-to-project"));
        dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, name).Click(ids::LibpartName::Ok);
        dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
        Act();

        const auto created = Store().FindByName(name);
        ASSERT_TRUE(created) << c.what << ::testing::PrintToString(Report().Lines());
        // Only the KeepIt case moves the configured element to the new part; the other door never
        // changes.
        EXPECT_EQ(Elements().Element(configured)->LibIndex(), c.replaced ? created->index : placed->index) << c.what;
        EXPECT_EQ(Elements().Element(other)->LibIndex(), placed->index) << c.what;
        EXPECT_EQ(Report().Alerts(), c.replaced ? std::vector<std::string>{} : std::vector<std::string>{SelectionChanged})
            << c.what;
    }
    // After all four cases there is one undo step, from the KeepIt case.
    EXPECT_EQ(Elements().UndoSteps(), std::vector<std::string>{"Tarvel Modify Element"});
}

// The culture and the section are posted only when longer than one byte; a visit that
// brings no product back changes nothing. The administrator's copy of the start
// options is written only for AdminMode=true.
TEST_F(BrowserDialogTest, ModifyProductPostsCultureAndSectionOnlyWhenGiven)
{
    // With the clock and the UTC offset fixed, the administrator's copy gets a known file name.
    standin::win::SetClock(1767225600 + 3723);  // 2026-01-01 01:02:03 UTC
    standin::win::SetUtcOffset(0);
    // "de-DE" and "12" are longer than one byte, so cul and mandant are posted. An empty culture
    // and the one-byte "A" are omitted. Only "AdminMode=true" in exactly that case writes the
    // copy; "TRUE" does not.
    const struct {
        const char* culture;
        const char* section;
        const char* dataCfg;
        std::vector<std::string> names;
        bool adminCopy;
    } cases[] = {
        {"de-DE", "12", "AdminMode=TRUE\n",
         {"Vindle", "XMLEncoding", "QnADisplayType", "XmlContent", "target_system", "ArtikelNr", "pgid", "cul",
          "mandant"},
         false},
        {"", "A", "AdminMode=true\n",
         {"Vindle", "XMLEncoding", "QnADisplayType", "XmlContent", "target_system", "ArtikelNr", "pgid"},
         true},
    };
    const boost::filesystem::path copy = TempFolder() / "ModifyElement_20260101010203.xml";
    std::size_t posted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // Removing the copy first makes the existence check below reflect only this case.
        boost::filesystem::remove(copy);
        WriteFile(AddOnFolder() / "data.cfg", c.dataCfg);
        const GS::Guid guid = PlaceSelectedProduct(Units(LibraryUrl()), Units(c.culture), Units(c.section));
        // The browser is closed without an answer, so the element keeps library index 0 and no
        // undo step is made.
        dg::User(ids::Browser::Dialog).Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page)).CloseBox();
        dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
        Act();

        const auto posts = ConfiguratorPosts();
        // Posts build up on the server over the cases, so the count rises by one per case.
        ASSERT_EQ(posts.size(), ++posted);
        std::vector<std::string> names;
        for (const auto& [name, value] : posts.back())
            names.push_back(name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(Elements().Element(guid)->LibIndex(), 0);
        EXPECT_TRUE(Elements().UndoSteps().empty());
        ASSERT_EQ(boost::filesystem::exists(copy), c.adminCopy);
        if (c.adminCopy) {
            // The copy holds the same XML as the posted XmlContent, decoded.
            EXPECT_EQ(ReadFile(copy), Base64Decode(posts.back()[3].second));
        }
    }
    EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
    // The fixed clock and offset are cleared, so later tests see real time.
    standin::win::SetClock(std::nullopt);
    standin::win::SetUtcOffset(std::nullopt);
}

// The form's texts arrive as the placed product holds them, beyond ASCII too (read
// as the host's default code, the page would post them changed).
TEST_F(BrowserDialogTest, ModifyProductPostsTextsBeyondAsciiUnchanged)
{
    const GS::Guid guid =
        PlaceSelectedProduct(Units(LibraryUrl()), u"de-AT", u"S\u00fcd", u"T\u00fcren & Tore \u20ac \U0001F6AA");
    dg::User(ids::Browser::Dialog).Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page)).CloseBox();
    dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
    Act();
    const auto posts = ConfiguratorPosts();
    ASSERT_EQ(posts.size(), 1u);
    const std::map<std::string, std::string> fields(posts[0].begin(), posts[0].end());
    // pgid carries the stored group and mandant the stored section, as the UTF-8 of the stored
    // UTF-16 text.
    EXPECT_EQ(fields.at("pgid"), "T\xC3\xBCren & Tore \xE2\x82\xAC \xF0\x9F\x9A\xAA");
    EXPECT_EQ(fields.at("mandant"), "S\xC3\xBC" "d");
    EXPECT_EQ(fields.at("cul"), "de-AT");
    EXPECT_EQ(fields.at("ArtikelNr"), "D-1");
    EXPECT_EQ(Elements().Element(guid)->LibIndex(), 0);
    EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
}

// A catalogue message already on the clipboard when "Modify product" opens the
// configurator is no answer of it: it is cleared, as a finished download clears its
// own, and never taken for the selected element; the configurator's own answer is.
TEST_F(BrowserDialogTest, ModifyProductClearsAWaitingMessageAndTakesOnlyTheConfiguratorsAnswer)
{
    ServeDoorProduct();
    const auto placed = SaveCatalogueDoor("Placed Door");
    ASSERT_TRUE(placed) << ::testing::PrintToString(Report().Lines());
    // A product message that is already waiting, placed on the clipboard before each Modify.
    const std::string stale = Message(ProductJson("doors-classic"));
    const struct {
        const char* what;
        bool answered;
        // Another program holds the clipboard when the configurator opens, until its page shows.
        bool held;
    } cases[] = {
        {"closed without an answer", false, false},
        {"the configurator answers", true, false},
        {"the clipboard held at the start", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool answered = c.answered;
        // The unanswered case shares the first answered case's name, so a part found under that
        // name can only come from an answer.
        const std::string name = std::string("Answered Door ") + (c.held ? "2" : "1");
        const std::size_t parts = Store().Parts().size();
        const GS::Guid guid = Elements().PlacePart(HostInterface::ElemDoor, placed->index);
        Elements().Select({guid});
        ClosePalette();
        OpenPalette();
        ASSERT_TRUE(standin::win::SetClipboardBytes(stale));
        if (c.held) {
            // While held, the clipboard cannot be cleared. The script lets go once the page shows
            // and then waits until the clipboard has been cleared.
            ASSERT_TRUE(standin::win::HoldClipboard(true));
        }
        std::optional<std::string> onThePage;
        auto script = dg::User(ids::Browser::Dialog)
                          .Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
                          .Do("the other program lets go",
                              [&] {
                                  if (c.held) {
                                      ASSERT_TRUE(standin::win::HoldClipboard(false));
                                  }
                              })
                          .Wait("the clipboard is looked at",
                                [] { return !standin::win::ClipboardText().has_value(); })
                          .Do("look at the clipboard", [&] { onThePage = standin::win::ClipboardText(); });
        if (answered) {
            script.Then(dg::PressElement(ids::Browser::Page, "add-to-project"));
            dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, name).Click(ids::LibpartName::Ok);
        } else {
            script.CloseBox();
        }
        dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
        Act();

        // Once looked at, the clipboard is absent or empty, so the stale message was dropped.
        EXPECT_FALSE(onThePage.has_value() && !onThePage->empty()) << *onThePage;
        // The waiting message's product was never asked for.
        EXPECT_EQ(Server().CallCount("/callback"), 0);
        for (const auto& request : Server().Requests())
            EXPECT_EQ(request.target.rfind("/products/door/", 0), std::string::npos) << request.target;
        const auto answer = Store().FindByName(name);
        EXPECT_EQ(answer.has_value(), answered);
        // The element changes only when the configurator answered and the part was saved.
        EXPECT_EQ(Elements().Element(guid)->LibIndex(), answered && answer ? answer->index : placed->index);
        EXPECT_EQ(Store().Parts().size(), parts + (answered ? 1 : 0));
        EXPECT_TRUE(Report().Lines().empty()) << ::testing::PrintToString(Report().Lines());
    }
}

// The check of the stored base URL, after its conversion to UTF-8.
TEST(ConfiguratorBaseUrlTest, HttpOrHttpsInAnyCaseAndUtf8)
{
    // The scheme matches in any case and may be followed by UTF-8 in the host. A single slash,
    // another scheme, no scheme, an empty text or a Latin-1 byte that is not valid UTF-8 are
    // refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://catalogue.example/", true},
        {"http://catalogue.example/", true},
        {"HTTPS://catalogue.example/", true},
        {"Http://catalogue.example/", true},
        {"https://caf\xC3\xA9.example/", true},
        {"https://\xC5\x81odz.example/", true},
        {"ftp://catalogue.example/", false},
        {"https:/catalogue.example/", false},
        {"catalogue.example/", false},
        {"javascript:alert(1)//", false},
        {"", false},
        {"https://caf\xE9.example/", false},  // Latin-1, no UTF-8
    };
    for (const auto& [url, accepted] : cases)
        EXPECT_EQ(IsConfiguratorBaseUrl(url), accepted) << url;
}

TEST_F(BrowserDialogTest, ModifyProductRefusesABaseUrlTheConfiguratorCannotBeReachedAt)
{
    // The last one holds a lone surrogate, which names no character.
    const std::u16string urls[] = {u"ftp://catalogue.example/", u"catalogue.example/", u"javascript:alert(1)//",
                                   u"https://catalogue.example/\xD800/"};
    for (const std::u16string& url : urls) {
        // Each UTF-16 unit is narrowed to one char only to label the trace.
        SCOPED_TRACE(std::string(url.begin(), url.end()));
        const GS::Guid guid = PlaceSelectedProduct(url, u"en-GB", u"12");
        // Modify is enabled even for these addresses; the refusal comes only on the click, with
        // WrongSelection and no dialog.
        ASSERT_TRUE(dg::FindItem(ids::Toolbar::Dialog, ids::Toolbar::Modify)->enabled);
        const std::size_t alerts = Report().Alerts().size();
        dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
        Act();
        ASSERT_EQ(Report().Alerts().size(), alerts + 1);
        EXPECT_EQ(Report().Alerts().back(), WrongSelection);
        EXPECT_EQ(Elements().Element(guid)->LibIndex(), 0);
    }
    EXPECT_EQ(Count("open " + Named(ids::Browser::Dialog)), 0);
    EXPECT_TRUE(ConfiguratorPosts().empty());
    EXPECT_FALSE(toolbarController.browserDialogOpen.load());
}

// A configuration value the start options cannot carry is no configuration to send.
TEST_F(BrowserDialogTest, ModifyProductRefusesAConfigurationValueXmlCannotCarry)
{
    PartParameter config;
    config.name = "tv_config_params";
    config.tableFlag = HostInterface::ParamIsTable;
    config.rows = 1;
    config.columns = 2;
    // A 1 × 2 table row whose value holds U+FFFF, a character that XML cannot carry.
    config.cells = {u"Width", u"900\uFFFF"};
    const GS::Guid guid = Elements().Place(
        HostInterface::ElemDoor, 0, 1, 2,
        {Text("tv_base_url", Units(LibraryUrl())), Text("tv_catalog_productid", u"D-1"), config});
    Elements().Select({guid});
    OpenPalette();
    ASSERT_TRUE(dg::FindItem(ids::Toolbar::Dialog, ids::Toolbar::Modify)->enabled);
    dg::User(ids::Toolbar::Dialog).Click(ids::Toolbar::Modify);
    Act();
    EXPECT_EQ(Report().Alerts(), std::vector<std::string>{WrongSelection});
    EXPECT_EQ(Count("open " + Named(ids::Browser::Dialog)), 0);
    EXPECT_TRUE(ConfiguratorPosts().empty());
    EXPECT_EQ(Elements().Element(guid)->LibIndex(), 0);
}

// The user cancels a download whose CAD data stalls or never ends and at once adds
// the next product, with files of the same names: the next one becomes its part.
TEST_F(BrowserDialogTest, AfterACancelledStalledOrEndlessDownloadTheNextProductBecomesItsPart)
{
    Deployment patient = CurrentDeployment();
    // Raising the stall time to 600 s and the download size bound to 2^40 bytes keeps both bounds
    // from ending the download before Cancel.
    patient.stallTime = std::chrono::seconds(600);
    patient.maxZipBytes = std::uint64_t{1} << 40;
    const ScopedDeployment scoped(patient);
    MisbehavingServer misbehaving;
    ServeDoorProduct();
    // A count of zero makes the door product ready at once.
    Server().AddSemaphore("/products/door/now", 0);
    OpenPalette();
    for (const auto way : {MisbehavingServer::Way::StallAfterHeaders, MisbehavingServer::Way::EndlessChunked}) {
        const char* what = MisbehavingServer::Name(way);
        const std::string name = std::string("Door after ") + what;
        std::string first = ProductJson("doors-classic", "/products/door/now");
        const std::string model = Server().Url("/products/door/model.xml");
        // The product's model address is swapped for the misbehaving server's address, so that its
        // CAD data stalls or never ends.
        first.replace(first.find(model), model.size(), misbehaving.Url(way, "model.xml"));
        // The request count from before lets the script press Cancel only after the CAD data has
        // actually been requested.
        const int requests = misbehaving.Requests();
        auto script = dg::User(ids::Browser::Dialog);
        script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
            .Do("the page hands over the first product",
                [&] { ASSERT_TRUE(standin::win::SetClipboardBytes(Message(first))); })
            .Wait("its CAD data is asked for", [&] { return misbehaving.Requests() > requests; })
            .Click(ids::Browser::Cancel);
        AddProduct(script, "D-1");
        dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, name).Click(ids::LibpartName::Ok);
        ClickLibraryButton();

        const auto part = Store().FindByName(name);
        ASSERT_TRUE(part) << what << ::testing::PrintToString(Report().Lines());
        EXPECT_EQ(part->Parameter("tv_catalog_productid")->text, u"D-1") << what;
        EXPECT_TRUE(Report().Lines().empty()) << what << ::testing::PrintToString(Report().Lines());
    }
    // One part per way, D-1 each time; nothing came from the cancelled downloads.
    EXPECT_EQ(Store().Parts().size(), 2u);
}

// A product whose CAD data stalls, trickles or never ends, left to run: it ends on its
// bound, one line names the bound before the download's alert, the dialog browses on,
// nothing of it stays in Temp, and the next product becomes its part.
TEST_F(BrowserDialogTest, AStalledTricklingOrEndlessDownloadEndsOnItsBoundAndTheNextProductBecomesItsPart)
{
    MisbehavingServer misbehaving(1500ms);
    ServeDoorProduct();
    Server().AddSemaphore("/products/door/now", 0);
    const std::string failure = "Error while downloading the product! Nothing was added.";
    OpenPalette();
    // Each case runs under its own bounded deployment, whose bound ends the download with the
    // reason c.why.
    for (const auto& c : BoundedMisbehaviours()) {
        const char* what = MisbehavingServer::Name(c.way);
        const ScopedDeployment bounded(Bounded(c));
        Report().Clear();
        const std::string address = misbehaving.Url(c.way, "model.xml");
        const std::string first = DoorJsonWithCadDataAt("/products/door/now", address);
        const std::size_t parts = Store().Parts().size();
        std::vector<std::string> lines;
        Look afterAlert;
        std::size_t left = 0;
        auto script = dg::User(ids::Browser::Dialog);
        script.Then(dg::WaitForPage(ids::Browser::Dialog, ids::Browser::Page))
            .Do("the page hands over the first product",
                [&] { ASSERT_TRUE(standin::win::SetClipboardBytes(Message(first))); })
            .Wait("the failure is said", [&] { return !Report().Alerts().empty(); }, 20s)
            .Do("look after the alert", [&] {
                lines = Report().Lines();
                afterAlert = LookOfDialog();
                // Temp is counted at the moment of the alert, before the next product adds its own
                // files.
                left = FileNames(DataRoot() / "Temp").size();
            });
        AddProduct(script, "D-1");
        const std::string name = std::string("Door after ") + what;
        dg::User(ids::LibpartName::Dialog).Type(ids::LibpartName::Edit, name).Click(ids::LibpartName::Ok);
        ClickLibraryButton();

        // One line names the address and the bound that stopped it, and the download's failure
        // line follows it.
        EXPECT_EQ(lines, (std::vector<std::string>{"Tarvel: the transfer from " + address + " was stopped: " + c.why + ".",
                                                   failure}))
            << what;
        EXPECT_TRUE(Browsing(afterAlert)) << what;
        // Nothing of it is left in Temp; finished products' folders may be.
        EXPECT_LE(left, parts) << what;
        const auto part = Store().FindByName(name);
        ASSERT_TRUE(part) << what << ::testing::PrintToString(Report().Lines());
        EXPECT_EQ(part->Parameter("tv_catalog_productid")->text, u"D-1") << what;
        EXPECT_EQ(Report().Alerts(), std::vector<std::string>{failure}) << what;
    }
    // One part is added per case, so the total equals the number of bounded cases.
    EXPECT_EQ(Store().Parts().size(), 3u);
}

}  // namespace
}  // namespace tarvel::testing
