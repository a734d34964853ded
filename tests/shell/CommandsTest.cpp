// The running add-on as the host drives it: menu commands, palette messages, project
// events and selection changes, then the clean-up.
#include "ShellFixture.hpp"

#include "DialogIds.hpp"
#include "DialogNames.hpp"
#include "Main/ShellCommands.hpp"
#include "controllers/SettingsController.hpp"
#include "ostrel/interop/HostApi.hpp"
#include "standin/Base.hpp"
#include "standin/Elements.hpp"
#include "standin/LibParts.hpp"
#include "transfer/ClipboardMessage.hpp"

#include <boost/filesystem/operations.hpp>

#include <thread>

namespace tarvel::testing {
namespace {

using namespace HostInterface;
using namespace std::chrono_literals;

// The fallback every help case below expects when help_url is missing, one character long, not a
// web link, a file path, not UTF-8, or inside a damaged settings file.
constexpr const char* kSupportSite = "https://support.tarvel.example/";

// Each test gets a started add-on and empty shell and report logs, so every assertion sees only
// what that test itself caused.
class CommandsTest : public ShellFixture {
protected:
    // The base fixture is set up before Start runs, and the logs are cleared after it, so anything
    // Start itself writes to the shell or report log is not counted against a test.
    void SetUp() override
    {
        ShellFixture::SetUp();
        Start();
        standin::win::ClearShellLog();
        Report().Clear();
    }

    // Keeps only the file of each shell request since the last ClearShellLog, in order. Tests
    // compare whole vectors, so both the count and the order of opens matter.
    std::vector<std::string> ShellFiles()
    {
        std::vector<std::string> files;
        for (const auto& request : standin::win::ShellLog())
            files.push_back(request.file);
        return files;
    }
    std::vector<std::string> ActiveLibraries() { return Host().Module<standin::LibPartModule>().ActiveLibraries(); }
    // What the palette was asked since the last look.
    std::vector<std::string> TakePaletteLog() { return std::exchange(paletteLog, {}); }
};

// Each case starts from its own settings file, or none, and must open exactly one target.
TEST_F(CommandsTest, HelpOpensTheHelpUrlOrElseTheSupportSite)
{
    struct Case {
        const char* what;
        std::optional<std::string> settings;
        std::vector<std::string> opened;
    };
    // Only a help_url that is well-formed UTF-8 and a web link is opened. Every other case falls
    // back to the support site.
    const Case cases[] = {
        {"no settings file", std::nullopt, {kSupportSite}},
        {"no help_url", "<Settings/>", {kSupportSite}},
        {"a help_url of one character", "<Settings help_url=\"x\"/>", {kSupportSite}},
        {"a help_url", "<Settings help_url=\"https://help.example/start\"/>", {"https://help.example/start"}},
        // Not a web link: the user still gets help.
        {"a help_url that is no link", "<Settings help_url=\"tarvel-help:start\"/>", {kSupportSite}},
        {"a help_url that is a file", "<Settings help_url=\"C:\\Windows\\notepad.exe\"/>", {kSupportSite}},
        {"a help_url that is no UTF-8", "<Settings help_url=\"http://h\xFF/\"/>", {kSupportSite}},
        {"a damaged file", "<Settings help_url=\"https://help.example/\"><Upd", {kSupportSite}},
    };
    for (const Case& c : cases) {
        // The file is removed every time, so a nullopt case really has no settings and never reads
        // the previous case's file.
        boost::filesystem::remove(SettingsPath());
        if (c.settings)
            WriteSettings(*c.settings);
        // Clearing the log for each case lets a one-element expectation prove the command opened
        // exactly one thing.
        standin::win::ClearShellLog();
        EXPECT_EQ(Registrations().ChooseMenu(32505), GSErrCode{0}) << c.what;
        EXPECT_EQ(ShellFiles(), c.opened) << c.what;
    }
    // Only the last request's verb is checked. After the loop, that request belongs to the
    // damaged-file case.
    EXPECT_EQ(standin::win::ShellLog().back().verb, "open");
}

TEST_F(CommandsTest, AboutAndSettingsRunTheirDialogsAndEveryCommandForgetsTheDialogRectangles)
{
    // The reset count is taken as a baseline because the fixture may already have reset
    // rectangles. Three commands follow, so the count must grow by exactly three, one per command.
    const int resets = standin::dg::DialogRectangleResets();
    // Clicks are queued before the menu is chosen because the dialog consumes them while the
    // command runs. PendingActions of zero afterwards shows that every queued click was used.
    standin::dg::User(ids::About::Dialog).Click(ids::About::Close);
    ASSERT_EQ(Registrations().ChooseMenu(32506), GSErrCode{0});
    EXPECT_EQ(standin::dg::PendingActions(ids::About::Dialog), 0u);
    EXPECT_EQ(standin::dg::Steps().back(), "close " + Named(ids::About::Dialog) + " (cancelled)");
    // Settings: the user switches the update check off and confirms.
    standin::dg::User(ids::Settings::Dialog).Click(ids::Settings::AutoUpdate).Click(ids::Settings::Ok);
    ASSERT_EQ(Registrations().ChooseMenu(32504), GSErrCode{0});
    EXPECT_EQ(standin::dg::PendingActions(ids::Settings::Dialog), 0u);
    EXPECT_EQ(standin::dg::Steps().back(), "close " + Named(ids::Settings::Dialog) + " (accepted)");
    std::string enabled;
    // The setting is read back through SettingsController, so the dialog's choice must have been
    // stored, not only shown.
    EXPECT_TRUE(SettingsController().GetAttribute(L"AutoUpdateEnabled", enabled));
    EXPECT_EQ(enabled, "no");
    ASSERT_EQ(Registrations().ChooseMenu(32505), GSErrCode{0});
    EXPECT_EQ(standin::dg::DialogRectangleResets(), resets + 3);
}

TEST_F(CommandsTest, ACommandRunsOnlyWithTheLibraryFolderAmongTheActiveLibraries)
{
    // After the first run, the list holds the library folder and nothing else.
    ASSERT_EQ(Registrations().ChooseMenu(32505), GSErrCode{0});
    EXPECT_EQ(ActiveLibraries(), std::vector<std::string>{LibraryFolderText()});
    // Once there, the list is left alone.
    const std::size_t sets = Host().CallCount(Slot::SetLibraryList);
    ASSERT_EQ(Registrations().ChooseMenu(32505), GSErrCode{0});
    EXPECT_EQ(Host().CallCount(Slot::SetLibraryList), sets);
    // Both runs opened something, and the log was last cleared in SetUp, so the two opens
    // accumulate.
    EXPECT_EQ(ShellFiles().size(), 2u);

    // An unusable folder stops the command with an alert and the general error.
    boost::filesystem::remove_all(DataRoot() / "Tarvel Library");
    standin::win::ClearShellLog();
    // With the folder gone from disk, the command returns ErrGeneral, raises one alert and opens
    // nothing.
    EXPECT_EQ(Registrations().ChooseMenu(32505), ErrGeneral);
    EXPECT_EQ(Report().Alerts(), std::vector<std::string>{"Failed to load Tarvel Library!"});
    EXPECT_TRUE(ShellFiles().empty());

    // A host that cannot give its list: the command runs all the same.
    Host().FailCall(Slot::GetLibraryList, ErrGeneral);
    // The folder is still missing, yet a failed list read lets the command through to the help
    // target. The log was cleared above and the failed run added nothing, so the one entry comes
    // from this run.
    EXPECT_EQ(Registrations().ChooseMenu(32505), GSErrCode{0});
    EXPECT_EQ(ShellFiles(), std::vector<std::string>{kSupportSite});
}

TEST_F(CommandsTest, ShowToolbarMakesOnePaletteWithOneWatcherAndBringsItToTheFront)
{
    // One active library in settings must reach the toolbar controller when the palette is shown.
    WriteSettings("<Settings><ActiveLibraries><Library id=\"doors-classic\" name=\"Classic Doors\"/></ActiveLibraries>"
                  "</Settings>");
    ASSERT_EQ(Registrations().ChooseMenu(32507), GSErrCode{0});
    ASSERT_NE(Palette(), nullptr);
    // A single palette registration under one fixed identifier.
    EXPECT_EQ(paletteGuids, std::vector<std::string>{"835C2B73-CBA4-4179-84BA-2D907BC7E3BA"});
    // The watcher is asked before the palette is shown.
    EXPECT_EQ(TakePaletteLog(), (std::vector<std::string>{"watch", "show"}));
    ASSERT_EQ(toolbarController.activeLibraries.size(), 1u);
    EXPECT_EQ(toolbarController.activeLibraries[0]->id, L"doors-classic");

    // Again, from either menu and from the open message: the same palette, its
    // libraries reloaded, the watcher asked again, and still one watcher.
    WriteSettings("<Settings><ActiveLibraries/></Settings>");
    // Showing again rereads the settings, so the now empty list clears the controller's libraries.
    ASSERT_EQ(Registrations().ChooseMenu(32500), GSErrCode{0});
    EXPECT_TRUE(toolbarController.activeLibraries.empty());
    ASSERT_EQ(Registrations().ChooseMenu(32500), GSErrCode{0});
    ASSERT_TRUE(Registrations().SendPaletteMessage(kPaletteId, PaletteOpen).delivered);
    // Still one registration after three more opens through the menus and the open message.
    EXPECT_EQ(paletteGuids.size(), 1u);
    EXPECT_EQ(TakePaletteLog(), (std::vector<std::string>{"watch", "show", "watch", "show", "watch", "show"}));
    // One live thread after three watch requests means the watcher thread is not duplicated.
    EXPECT_EQ(standin::win::LiveThreads(), 1);
}

TEST_F(CommandsTest, AnExceptionInACommandIsWrittenOutAndTheCommandEndsNormally)
{
    // Makes showing the palette throw, so the command's exception handling is exercised.
    throwOnShow = true;
    ::testing::internal::CaptureStderr();
    const auto answer = Registrations().ChooseMenu(32500);
    const std::string written = ::testing::internal::GetCapturedStderr();
    // The exception does not reach the host. The command still answers 0.
    EXPECT_EQ(answer, GSErrCode{0});
    // The text keeps to its line.
    EXPECT_EQ(written, "LOAD FAILED! \npalette failure: C:\\Temp\\mo%0Adel%1B[2J%E2%80%A8.xml\n");
    // The palette made stays the one palette.
    EXPECT_NE(Palette(), nullptr);
}

TEST_F(CommandsTest, PaletteMessagesReachThePaletteOnceItExists)
{
    struct Case {
        std::int32_t message;
        std::vector<std::string> asked;
    };
    // A message outside the known set, here 8, asks the palette nothing.
    const Case cases[] = {
        {PaletteCloseRequest, {"stop watcher", "close request", "close"}},
        {PaletteHide, {"hide"}},
        {PaletteShow, {"show window"}},
        {PaletteDisableItems, {"disable items"}},
        {PaletteEnableItems, {"enable items"}},
        {PaletteIsVisible, {}},
        {8, {}},
    };
    // Before the palette exists nothing happens, and the byte stays as it was.
    for (const Case& c : cases) {
        // Before the palette exists, every message is still delivered and answered with 0, and no
        // byte is written.
        const auto delivery = Registrations().SendPaletteMessage(kPaletteId, c.message);
        EXPECT_TRUE(delivery.delivered) << c.message;
        EXPECT_EQ(delivery.answer, GSErrCode{0}) << c.message;
        EXPECT_EQ(delivery.byte, standin::PaletteDelivery::kUntouchedByte) << c.message;
    }
    EXPECT_EQ(Palette(), nullptr);

    // Open makes it, shows it and makes the library folder active.
    ASSERT_TRUE(Registrations().SendPaletteMessage(kPaletteId, PaletteOpen).delivered);
    ASSERT_NE(Palette(), nullptr);
    EXPECT_EQ(TakePaletteLog(), (std::vector<std::string>{"watch", "show"}));
    EXPECT_EQ(ActiveLibraries(), std::vector<std::string>{LibraryFolderText()});

    // Each case first shows the palette and drains the log, so it starts from a visible palette
    // and its expectation holds only that message's own requests.
    for (const Case& c : cases) {
        Registrations().SendPaletteMessage(kPaletteId, PaletteShow);
        TakePaletteLog();
        const auto delivery = Registrations().SendPaletteMessage(kPaletteId, c.message);
        EXPECT_EQ(TakePaletteLog(), c.asked) << c.message;
        // Only PaletteIsVisible writes the byte: 1 here after a show, and 0 below after a hide.
        EXPECT_EQ(delivery.byte, c.message == PaletteIsVisible ? 1 : standin::PaletteDelivery::kUntouchedByte)
            << c.message;
    }
    Registrations().SendPaletteMessage(kPaletteId, PaletteHide);
    EXPECT_EQ(Registrations().SendPaletteMessage(kPaletteId, PaletteIsVisible).byte, 0);
}

TEST_F(CommandsTest, ProjectEventsOfTheMaskCloseThePalette)
{
    // Before the palette exists: delivered, nothing to close.
    EXPECT_EQ(Registrations().FireProjectEvent(ProjectOpen), GSErrCode{0});
    ASSERT_EQ(Registrations().ChooseMenu(32500), GSErrCode{0});
    TakePaletteLog();
    // Each of these four events yields a close request followed by a close.
    for (std::int32_t event : {ProjectNew, ProjectOpen, ProjectClose, ProjectQuit}) {
        EXPECT_EQ(Registrations().FireProjectEvent(event), GSErrCode{0}) << event;
        EXPECT_EQ(TakePaletteLog(), (std::vector<std::string>{"close request", "close"})) << event;
    }
    // An empty answer means the event is outside the watched mask, so the add-on is never asked
    // and the palette log stays empty.
    for (std::int32_t event : {ProjectSave, ProjectSaveAs, ProjectPublish})
        EXPECT_FALSE(Registrations().FireProjectEvent(event).has_value()) << event;
    EXPECT_TRUE(TakePaletteLog().empty());
}

TEST_F(CommandsTest, TheModifyToolFollowsWhetherOneProductIsSelected)
{
    auto& elements = Host().Module<standin::ElementModule>();
    standin::PartParameter url;
    url.name = "tv_base_url";
    url.text = u"https://catalogue.example/";
    standin::PartParameter other;
    other.name = "tv_base_url2";
    other.text = u"x";
    // The object lists another parameter before tv_base_url, so the lookup must search past the
    // first entry.
    const GS::Guid object = elements.Place(ElemObject, 1, 1, 1, {other, url});
    const GS::Guid door = elements.Place(ElemDoor, 1, 1, 1, {url});
    const GS::Guid window = elements.Place(ElemWindow, 1, 1, 1, {url});
    const GS::Guid lamp = elements.Place(ElemLamp, 1, 1, 1, {url});
    const GS::Guid skylight = elements.Place(ElemSkylight, 1, 1, 1, {url});
    const GS::Guid wall = elements.Place(ElemWall, 0, 1, 1, {url});
    const GS::Guid plain = elements.Place(ElemObject, 1, 1, 1, {other});
    // The false argument places the object that the table calls "without parameters".
    const GS::Guid bare = elements.Place(ElemObject, 1, 1, 1, {url}, false);
    const GS::Guid locked = elements.Place(ElemObject, 1, 1, 1, {url});
    elements.SetEditable(locked, false);
    const GS::Guid empty = elements.Place(ElemObject, 1, 1, 1, {});
    standin::PartParameter shouting = url;
    shouting.name = "TV_BASE_URL";
    // The same name in capitals must not count, so the name match is case-sensitive.
    const GS::Guid upper = elements.Place(ElemObject, 1, 1, 1, {shouting});

    ASSERT_EQ(Registrations().ChooseMenu(32500), GSErrCode{0});
    struct Case {
        const char* what;
        std::vector<GS::Guid> selection;
        bool product;
    };
    const Case cases[] = {
        {"an object", {object}, true},
        {"a door", {door}, true},
        {"a window", {window}, true},
        {"a lamp", {lamp}, true},
        {"a skylight", {skylight}, true},
        {"nothing", {}, false},
        {"two products", {object, door}, false},
        {"a wall", {wall}, false},
        {"an object of another kind", {plain}, false},
        {"an object without parameters", {bare}, false},
        {"an object that cannot be edited", {locked}, false},
        {"an object with no parameter", {empty}, false},
        {"the name in capitals", {upper}, false},
    };
    // Live handle count kept as a baseline, to show every selection and parameter read is
    // released.
    const auto handles = standin::base::LiveHandles();
    for (const Case& c : cases) {
        TakePaletteLog();
        elements.Select(c.selection);
        // Each selection change must send exactly one modify on or off to the palette.
        EXPECT_EQ(TakePaletteLog(), std::vector<std::string>{c.product ? "modify on" : "modify off"}) << c.what;
        elements.Select(c.selection);
        // The same selection is applied again, then the answer is read directly through
        // SelectionHoldsProduct.
        EXPECT_EQ(SelectionHoldsProduct(), c.product) << c.what;
    }
    // Every selection outline and parameter list read was given back.
    EXPECT_EQ(standin::base::LiveHandles(), handles);

    // A selection the host cannot read counts as none.
    elements.Select({object});
    // A failed memo read, and then a failed selection read, each make the answer false without
    // leaking handles.
    Host().FailCall(Slot::ReadElementMemo, ErrGeneral);
    EXPECT_FALSE(SelectionHoldsProduct());
    Host().FailCall(Slot::ReadSelection, ErrGeneral);
    EXPECT_FALSE(SelectionHoldsProduct());
    EXPECT_EQ(standin::base::LiveHandles(), handles);
}

TEST_F(CommandsTest, TheCleanUpBeforeAnyPaletteEndsTheEventsAndThePaletteRegistration)
{
    // The call log is indexed from this point so only the calls made by Stop are compared.
    const std::size_t before = Host().Calls().size();
    EXPECT_EQ(Loader().Stop(), GSErrCode{0});
    std::vector<Slot> slots;
    const auto calls = Host().Calls();
    for (std::size_t i = before; i < calls.size(); ++i)
        slots.push_back(calls[i].slot);
    // With no palette, Stop makes exactly these two host calls, in this order.
    EXPECT_EQ(slots, (std::vector<Slot>{Slot::WatchProjectEvents, Slot::RemovePaletteWindow}));
    EXPECT_FALSE(Registrations().ProjectEventMask().has_value());
    EXPECT_TRUE(Registrations().Palettes().empty());
}

TEST_F(CommandsTest, TheCleanUpClosesThePaletteAndEndsEveryThreadBeforeItReturns)
{
    ASSERT_EQ(Registrations().ChooseMenu(32500), GSErrCode{0});
    // A product whose artifacts are never ready: its worker waits for the semaphore.
    Server().AddSemaphore("/never", 1000000);
    // A message with a callback, a catalog and two artifacts, the semaphore first, so the worker
    // blocks before it fetches the model.
    const std::string json = "{\"CallbackUrl\":\"" + Server().Url("/callback") +
                             "\",\"CatalogName\":\"doors-classic\",\"Artifacts\":["
                             "{\"FileType\":\"SemaphoreFile\",\"SourceUrl\":\"" +
                             Server().Url("/never") + "\"},{\"FileType\":\"CadFile\",\"SourceUrl\":\"" +
                             Server().Url("/model.xml") + "\"}]}";
    Server().AddCallback("/callback");
    // The message is framed by the start and end markers around Base64 text. The palette's watcher
    // picks it up from the clipboard.
    ASSERT_TRUE(standin::win::SetClipboardBytes(std::string(kMessageStart) + Base64Encode(json) + kMessageEnd));
    // One 20-second deadline bounds both waits, so a hang fails the test instead of blocking it.
    const auto end = std::chrono::steady_clock::now() + 20s;
    // Busy comes before the worker's thread exists: wait for both.
    while ((!toolbarController.downloadBusy || standin::win::LiveThreads() < 2) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(toolbarController.downloadBusy);
    // The controller turns busy just before it makes the worker.
    while (standin::win::LiveThreads() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    // Two live threads: the watcher and the download worker.
    EXPECT_EQ(standin::win::LiveThreads(), 2);
    TakePaletteLog();

    // Stop must end both threads, including the one still waiting on the semaphore, before it
    // returns.
    EXPECT_EQ(Loader().Stop(), GSErrCode{0});
    // Nothing of the add-on runs once the clean-up has returned.
    EXPECT_EQ(standin::win::LiveThreads(), 0);
    // The palette gets the normal close sequence and then a close marked as the clean-up.
    EXPECT_EQ(TakePaletteLog(), (std::vector<std::string>{"close request", "close", "close (clean-up)"}));
    EXPECT_FALSE(toolbarController.downloadBusy);
    EXPECT_TRUE(Registrations().Palettes().empty());
    // After Stop, neither project events nor palette messages are delivered.
    EXPECT_FALSE(Registrations().FireProjectEvent(ProjectClose).has_value());
    EXPECT_FALSE(Registrations().SendPaletteMessage(kPaletteId, PaletteOpen).delivered);
    // The palette is gone with the clean-up: nothing of it is left for the unload.
    EXPECT_EQ(Palette(), nullptr);
}

}  // namespace
}  // namespace tarvel::testing
