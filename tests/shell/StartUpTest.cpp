// The add-on loaded, checked, registered and initialised as the host does it: what it
// registers, where each failing registration ends the start, the data folders, the
// library list and the update switch.
#include "ShellFixture.hpp"

#include "Main/Globals.hpp"
#include "ostrel/interop/HostApi.hpp"
#include "standin/Base.hpp"
#include "standin/Dialogs.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvel::testing {
namespace {

using namespace HostInterface;

// The fixture gives each test a fresh loader, a fixed clock at UTC offset zero, and a changelog
// that offers no newer version, so no update alert appears unless a test serves another changelog.
class StartUpTest : public ShellFixture {};

// Identification fills in the environment record. Registration then adds five menus without
// handlers, and Start attaches their handlers, the palette and the two notifications.
TEST_F(StartUpTest, TheAddOnNamesItselfAndRegistersItsMenusPaletteAndNotifications)
{
    Identify();
    EXPECT_EQ(Loader().Environment().addOnName, GS::UniString("Tarvel"));
    EXPECT_EQ(Loader().Environment().addOnDescription, GS::UniString("Tarvel Add-on v1.28"));
    ASSERT_EQ(Loader().Register(), 0);

    struct Menu {
        std::int16_t menu, prompt;
        std::int32_t position, flags;
    };
    // Each row gives the menu resource id, the prompt resource id, the position and the flags, in
    // the order Register adds them. The fourth menu's first item also carries an icon id, which is
    // checked below.
    const Menu expected[] = {
        {32500, 32520, 0, 2}, {32504, 32524, 0, 0}, {32505, 32525, 0, 0}, {32506, 32526, 0, 1}, {32507, 32527, 12, 0},
    };
    auto menus = Registrations().Menus();
    ASSERT_EQ(menus.size(), std::size(expected));
    for (std::size_t i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(menus[i].menuList, expected[i].menu) << i;
        EXPECT_EQ(menus[i].promptList, expected[i].prompt) << i;
        EXPECT_EQ(menus[i].position, expected[i].position) << i;
        EXPECT_EQ(menus[i].flags, expected[i].flags) << i;
        // Registration only declares the menus, so every handler is still null here. After Start,
        // the same list must show a handler on each menu.
        EXPECT_EQ(menus[i].handler, nullptr) << i;
    }
    EXPECT_EQ(menus[0].items[0].text, u"Show toolbar");
    EXPECT_EQ(menus[3].items[0].iconId, 32508);

    // CallsOf counts from this index, so the calls Register made are left out and only Start's
    // calls are compared.
    const std::size_t before = Host().Calls().size();
    ASSERT_EQ(Loader().Start(), 0);
    // Handlers, palette and notifications in this order, before the library list.
    EXPECT_EQ(CallsOf({Slot::SetMenuCommandHandler, Slot::AddPaletteWindow, Slot::WatchProjectEvents,
                       Slot::WatchSelection},
                      before),
              (std::vector<Slot>{Slot::SetMenuCommandHandler, Slot::SetMenuCommandHandler, Slot::SetMenuCommandHandler,
                                 Slot::SetMenuCommandHandler, Slot::SetMenuCommandHandler, Slot::AddPaletteWindow,
                                 Slot::WatchProjectEvents, Slot::WatchSelection}));
    menus = Registrations().Menus();
    for (const auto& menu : menus)
        EXPECT_NE(menu.handler, nullptr) << menu.menuList;
    // Start registers exactly one palette, under the fixture's palette id and a fixed GUID, and
    // then only the first show command builds the dialog.
    const auto palettes = Registrations().Palettes();
    ASSERT_EQ(palettes.size(), 1u);
    EXPECT_EQ(palettes[0].referenceId, 0x0FE77916);
    EXPECT_EQ(palettes[0].flags, 1015);
    EXPECT_EQ(palettes[0].guid.ToString(), "835C2B73-CBA4-4179-84BA-2D907BC7E3BA");
    EXPECT_EQ(Registrations().ProjectEventMask(), 99);
    EXPECT_TRUE(Registrations().WatchesSelection());
    // No palette yet: the first show command makes it.
    EXPECT_EQ(toolbarDialog, nullptr);
    // An empty list means that none of the host calls made during the start came from a thread
    // other than the UI thread.
    EXPECT_TRUE(Host().CallsOffUiThread().empty());
}

// When Identify is called with another host argument, the add-on answers 0 and leaves both name
// and description empty. A Register call after that breaks the host's contract, and nothing gets
// registered.
TEST_F(StartUpTest, AnotherHostIsDeclinedAndItsRecordLeftAlone)
{
    Loader().ReadExports();
    Loader().Install();
    EXPECT_EQ(Loader().Identify(2), 0);
    EXPECT_EQ(Loader().Environment().addOnName, GS::UniString());
    EXPECT_EQ(Loader().Environment().addOnDescription, GS::UniString());
    EXPECT_THROW(Loader().Register(), standin::ContractError);
    EXPECT_TRUE(Registrations().Menus().empty());
}

// Each case arms one host slot to answer kRefused. The entry point that hits the failure must
// return exactly that code and stop, so nothing that comes after it runs.
TEST_F(StartUpTest, AFailingRegistrationEndsItsEntryPointWithItsCode)
{
    constexpr GSErrCode kRefused = static_cast<GSErrCode>(0x81060111u);
    struct Case {
        const char* what;
        Slot slot;
        int skip;
        bool inRegistration;
        std::size_t menus, handlers;
        bool palette, events, selection;
    };
    // skip is the number of calls to the slot that succeed before the refused one. With AddMenu
    // and skip 2, two menus are in and the third fails inside Register, so menus is 2. With
    // SetMenuCommandHandler and skip 2, all five menus exist and Start attaches two handlers
    // before it fails. In the later rows, each notification stays off once an earlier step has
    // failed.
    const Case cases[] = {
        {"the third menu", Slot::AddMenu, 2, true, 2, 0, false, false, false},
        {"the third menu handler", Slot::SetMenuCommandHandler, 2, false, 5, 2, false, false, false},
        {"the palette", Slot::AddPaletteWindow, 0, false, 5, 5, false, false, false},
        {"the project events", Slot::WatchProjectEvents, 0, false, 5, 5, true, false, false},
        {"the selection", Slot::WatchSelection, 0, false, 5, 5, true, true, false},
    };
    for (const Case& c : cases) {
        // A fresh add-on is loaded for each case. Removing the settings file lets its absence
        // afterwards prove that the library list was never written.
        Reload();
        boost::filesystem::remove(SettingsPath());
        // The changelog count keeps growing over all cases on one server, so each case compares
        // against its own starting value.
        const int changelogBefore = ChangelogRequests();
        Host().FailCall(c.slot, kRefused, c.skip);
        Identify();
        if (c.inRegistration) {
            EXPECT_EQ(Loader().Register(), kRefused) << c.what;
        } else {
            ASSERT_EQ(Loader().Register(), 0) << c.what;
            EXPECT_EQ(Loader().Start(), kRefused) << c.what;
        }
        const auto menus = Registrations().Menus();
        EXPECT_EQ(menus.size(), c.menus) << c.what;
        const auto handlers = std::count_if(menus.begin(), menus.end(), [](const auto& m) { return m.handler != nullptr; });
        EXPECT_EQ(static_cast<std::size_t>(handlers), c.handlers) << c.what;
        EXPECT_EQ(Registrations().Palettes().size(), c.palette ? 1u : 0u) << c.what;
        EXPECT_EQ(Registrations().ProjectEventMask().has_value(), c.events) << c.what;
        EXPECT_EQ(Registrations().WatchesSelection(), c.selection) << c.what;
        // Neither the library list nor the update check ran.
        EXPECT_FALSE(boost::filesystem::exists(SettingsPath())) << c.what;
        EXPECT_EQ(ChangelogRequests(), changelogBefore) << c.what;
        // The armed failure is dropped so that the next case arms only its own slot.
        Host().ClearFailures();
    }
}

// Both cases fail inside Start, after a successful Register. The add-on writes a text beginning
// with the load-failure line to standard error and answers ErrGeneral; TearDown also checks that
// no exception escaped to the host.
TEST_F(StartUpTest, AnExceptionInTheInitialisationIsWrittenOutAndAnswersTheGeneralError)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string written;
    };
    // The first case makes the special-location call fail, so the text also names the failing
    // call. The second case puts a plain file where the data root folder must be made, so only the
    // first line is compared.
    const Case cases[] = {
        {"no special location", [] { standin::base::FailSpecialLocation(static_cast<GSErrCode>(0x80010001u)); },
         "LOAD FAILED! \nError in GS call!\n"},
        {"a file where the data root goes",
         [this] {
             boost::filesystem::remove_all(SpecialFolder() / "Tarvel");
             WriteFile(SpecialFolder() / "Tarvel", "in the way");
         },
         "LOAD FAILED! \n"},
    };
    for (const Case& c : cases) {
        Reload();
        Identify();
        ASSERT_EQ(Loader().Register(), 0);
        c.arrange();
        ::testing::internal::CaptureStderr();
        const GSErrCode answer = Loader().Start();
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, ErrGeneral) << c.what;
        // rfind at position 0 succeeds only when the captured text starts with the expected text;
        // anything after that text is allowed.
        EXPECT_EQ(written.rfind(c.written, 0), 0u) << c.what << ": " << written;
    }
    // The file from the second case is removed so it cannot block the data root of later tests on
    // the same special folder.
    boost::filesystem::remove(SpecialFolder() / "Tarvel");
}

// The data root is removed first, so Start must create all three folders. It then writes the
// settings file with the switch on and the check time taken from the fixture's fixed clock in UTC.
TEST_F(StartUpTest, TheFirstStartMakesTheDataFoldersAndSwitchesTheUpdateCheckOn)
{
    boost::filesystem::remove_all(SpecialFolder() / "Tarvel");
    Start();
    for (const char* folder : {"Images", "Temp", "Tarvel Library"})
        EXPECT_TRUE(boost::filesystem::is_directory(DataRoot() / folder)) << folder;
    // No active library: nothing written for them; the check ran and was recorded.
    EXPECT_EQ(SettingsText(), "<?xml version=\"1.0\"?>\n<Settings>\n\t<Update AutoUpdateEnabled=\"yes\" "
                              "LastUpdateCheck=\"2023-11-14 22:13:20\" />\n</Settings>\n");
    // Exactly one changelog request is made: the first start checks once, and because the served
    // changelog offers nothing newer, no alert follows.
    EXPECT_EQ(ChangelogRequests(), 1);
    // libraryFolder holds the path below the special folder, not the full path that
    // LibraryFolderText builds.
    EXPECT_EQ(libraryFolder, L"\\Tarvel\\daVED\\ArchiCAD\\Tarvel Library");
}

TEST_F(StartUpTest, TheStartRemovesTheTemporaryFilesOfKilledSettingsWrites)
{
    // A write killed before its rename leaves its temporary file, and its lock dies
    // with it. A file whose lock is held belongs to a write under way (of another host
    // process on the same data root); files that only look alike are the user's.
    namespace fs = boost::filesystem;
    fs::create_directories(DataRoot());
    // Each pair is a file name and whether it survives. Only a name of the form
    // lowercase-hex-dash-lowercase-hex before ".tmp" whose lock is free gets removed. A word in
    // place of the hex, uppercase hex, another suffix or another base name never matches, and
    // "0000-ffff" matches but is locked below.
    const std::pair<const char*, bool> files[] = {
        {"Settings.xml.1a2b-3c4d.tmp", false}, {"Settings.xml.keep.tmp", true}, {"Settings.xml.1A2B-3C4D.tmp", true},
        {"Settings.xml.bad", true},            {"Other.xml.1a2b-3c4d.tmp", true}, {"Settings.xml.0000-ffff.tmp", true},
    };
    for (const auto& [name, kept] : files)
        WriteFile(DataRoot() / name, "<Settings");
    // flock takes an exclusive lock on the open descriptor, the same way a write in progress
    // would. The lock is held through Start and released only by close.
    const int underWay = ::open((DataRoot() / "Settings.xml.0000-ffff.tmp").c_str(), O_RDONLY);
    ASSERT_GE(underWay, 0);
    ASSERT_EQ(::flock(underWay, LOCK_EX), 0);
    Start();
    ::close(underWay);
    for (const auto& [name, kept] : files)
        EXPECT_EQ(fs::exists(DataRoot() / name), kept) << name;
}

// The stored entry that the repository knows takes the repository's name, logo, URL and
// description. The entry the repository lacks keeps its stored fields. Both are written back
// marked as in the menu.
TEST_F(StartUpTest, StoredLibrariesAreMergedWithTheRepositoryAndWrittenBackAllInTheMenu)
{
    // With the switch set to "no", the update check stays out, so the written settings reflect
    // only the merge of the library list.
    WriteSettings("<Settings><Update AutoUpdateEnabled=\"no\"/><ActiveLibraries>"
                  "<Library id=\"windows-alu\" name=\"old\" logo=\"\" url=\"\" description=\"\" is_in_menu=\"false\"/>"
                  "<Library id=\"gone\" name=\"Gone\" logo=\"\" url=\"http://gone.example/\" description=\"\" is_in_menu=\"false\"/>"
                  "</ActiveLibraries></Settings>");
    Start();
    const std::string text = SettingsText();
    EXPECT_NE(text.find("<Library id=\"windows-alu\" name=\"Aluminium Windows\" logo=\"windows-alu.jpg\" url=\"" +
                        Server().Url("/catalogue/windows-alu/") +
                        "\" description=\"Windows and frames\" is_in_menu=\"true\" />"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<Library id=\"gone\" name=\"Gone\" logo=\"\" url=\"http://gone.example/\" description=\"\" "
                        "is_in_menu=\"true\" />"),
              std::string::npos)
        << text;
    // Libraries the user did not choose stay out.
    EXPECT_EQ(text.find("doors-classic"), std::string::npos);
}

// The changelog served here lists a newer version, so Start raises the update alert. The answer 1
// presses "Later" and 2 presses "Update now".
TEST_F(StartUpTest, ANewerVersionIsOfferedAndUpdateNowInstallsOnlyATrustedInstaller)
{
    const std::string installer = Catalogue().installer;
    // The installer comes from a separate TLS server. Its authority is trusted only through the
    // deployment's testTrustedAuthorities, so the download must pass verification.
    CatalogueServer installerServer(CatalogueServer::Kind::AuthorityTls);
    installerServer.AddFile(standin::services::kInstallerPath, installer);
    Deployment deployment = CurrentDeployment();
    deployment.installerServer = installerServer.Url("");
    deployment.testTrustedAuthorities = installerServer.AuthorityPem();
    // A TLS handshake in a sanitizer build on a busy machine takes its time.
    deployment.connectTimeout = std::chrono::seconds(10);
    ScopedDeployment scoped(deployment);
    Server().AddFile(standin::services::kChangelogPath, standin::services::ChangelogXml({"1.27", "1.29"}),
                     "application/xml");
    const std::string installerPath = SpecialFolder().string() + "\\Tarvel\\daVED\\ArchiCAD\\Temp\\installer.exe";

    struct Case {
        const char* what;
        short answer;
        bool signed_;
        std::vector<std::string> opened;
        std::vector<std::string> alerts;
    };
    // Answering Later downloads and opens nothing. Update now with trusted content opens the
    // installer saved in Temp. When the content is unsigned, the installer is still downloaded
    // once, but it is not opened and the failure is alerted.
    const Case cases[] = {
        {"later", 1, true, {}, {}},
        {"update now", 2, true, {installerPath}, {}},
        {"update now, unsigned", 2, false, {},
         {"ERROR: the update could not be downloaded or verified. Nothing was installed."}},
    };
    for (const Case& c : cases) {
        Reload();
        // Trust and the shell log are cleared so that one case's trusted bytes or opened files
        // cannot carry over into the next.
        standin::win::ClearTrust();
        standin::win::ClearShellLog();
        if (c.signed_)
            standin::win::TrustSignedContent(installer);
        const int requests = installerServer.CallCount(standin::services::kInstallerPath);
        Report().Clear();
        // The answer is set before Start, because the alert is raised and answered inside Start.
        standin::dg::AnswerAlert(c.answer);
        Start();
        const auto alert = standin::dg::Alerts().back();
        EXPECT_EQ(alert.type, -3) << c.what;
        EXPECT_EQ(alert.title, "Software Update") << c.what;
        EXPECT_EQ(alert.largeText, "New Update for Tarvel AddOn") << c.what;
        EXPECT_EQ(alert.smallText, "Do You want download and install the new version of Tarvel Add-On?") << c.what;
        EXPECT_EQ(alert.buttons[0], "Later") << c.what;
        EXPECT_EQ(alert.buttons[1], "Update now") << c.what;
        // The third button's text is empty because the alert offers only two choices.
        EXPECT_EQ(alert.buttons[2], "") << c.what;
        std::vector<std::string> opened;
        for (const auto& request : standin::win::ShellLog())
            opened.push_back(request.file);
        EXPECT_EQ(opened, c.opened) << c.what;
        // The count is cumulative over the cases. Both update-now cases fetch the installer
        // exactly once, and Later fetches nothing.
        EXPECT_EQ(installerServer.CallCount(standin::services::kInstallerPath) - requests, c.answer == 2 ? 1 : 0)
            << c.what;
        EXPECT_EQ(Report().Alerts(), c.alerts) << c.what;
    }
    standin::win::ClearTrust();
}

// Start-up's requests past their bound: each leaves one line naming the bound and the
// address, before what its failure led to; no alert but the library list's own.
TEST_F(StartUpTest, EachRequestPastItsBoundIsNamedInOneLine)
{
    // Builds the one line expected for a transfer from the given path that was stopped at the
    // 1024-byte bound.
    auto line = [this](const std::string& path) {
        return "Tarvel: the transfer from " + Server().Url(path) + " was stopped: the answer is larger than 1024 bytes.";
    };
    Server().AddFile(standin::services::kProfilesPath, "{}", "application/json");
    // The logo is 1025 bytes, one byte over the picture bound that the logo case sets below.
    Server().AddFile("/logos/large.png", std::string(1025, 'p'), "image/png");
    standin::services::RepositoryLibrary library;
    library.id = "doors-a";
    library.logo = Server().Url("/logos/large.png");
    // 1024 spaces plus the two tags take the changelog past the 1024-byte text bound.
    const std::string largeChangelog = "<changelog>" + std::string(1024, ' ') + "</changelog>";
    // In the first case the repository is 1026 bytes, over the text bound: its line, then the
    // library-list failure, then the changelog's line are written, and only the library-list
    // failure is alerted. In the second case the repository fits but the logo is over the picture
    // bound, and the switch is off, so the changelog is never fetched.
    const struct {
        const char* what;
        bool smallTexts;  // else small pictures
        std::string repository;
        std::string changelog;
        std::vector<std::string> lines;
        std::vector<std::string> alerts;
        // No update check follows the library list.
        bool noUpdateCheck;
    } cases[] = {
        {"the repository and the changelog", true, "{" + std::string(1024, ' ') + "}", largeChangelog,
         {line(standin::services::kRepositoryPath), kRepositoryFailure, line(standin::services::kChangelogPath)},
         {kRepositoryFailure}, false},
        {"a logo", false, standin::services::RepositoryJson({{"Maker", {library}}}), largeChangelog,
         {line("/logos/large.png")}, {}, true},
    };
    for (const auto& c : cases) {
        Reload();
        Report().Clear();
        Deployment deployment = CurrentDeployment();
        (c.smallTexts ? deployment.maxTextBytes : deployment.maxPictureBytes) = 1024;
        const ScopedDeployment small(deployment);
        Server().AddFile(standin::services::kRepositoryPath, c.repository, "application/json");
        Server().AddFile(standin::services::kChangelogPath, c.changelog, "application/xml");
        // "<Settings/>" leaves the update check to run in the first case, while the logo case
        // turns it off explicitly.
        WriteSettings(c.noUpdateCheck ? "<Settings><Update AutoUpdateEnabled=\"no\"/></Settings>" : "<Settings/>");
        Start();
        EXPECT_EQ(Report().Lines(), c.lines) << c.what;
        EXPECT_EQ(Report().Alerts(), c.alerts) << c.what;
    }
}

// "Update now" while the installer trickles or never ends: the start ends within the
// installer's bound, nothing of it is left in Temp, and the failure is said once.
TEST_F(StartUpTest, UpdateNowEndsWithinTheInstallersBoundAndLeavesNothing)
{
    using namespace std::chrono_literals;
    constexpr const char* kFailure = "ERROR: the update could not be downloaded or verified. Nothing was installed.";
    // A changelog listing a newer version makes Start raise the alert, and AnswerAlert(2) below
    // presses "Update now".
    Server().AddFile(standin::services::kChangelogPath, standin::services::ChangelogXml({"1.29"}), "application/xml");
    const struct {
        const char* what;
        std::function<void(CatalogueServer&)> serve;
    } cases[] = {
        // Five bytes a second, 40 s for the whole.
        {"a trickle", [](CatalogueServer& server) { server.AddTrickle(standin::services::kInstallerPath, 200, 200ms); }},
        {"an endless body", [](CatalogueServer& server) { server.AddEndless(standin::services::kInstallerPath, 40s); }},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh TLS server, so the installer call count starts at zero.
        CatalogueServer installerServer(CatalogueServer::Kind::AuthorityTls);
        c.serve(installerServer);
        Deployment deployment = CurrentDeployment();
        deployment.installerServer = installerServer.Url("");
        deployment.testTrustedAuthorities = installerServer.AuthorityPem();
        deployment.connectTimeout = 10s;
        // The 2 s total time is the bound under test. The huge size limit and the 600 s stall time
        // keep the other bounds from ending the transfer first, so the line names the time bound.
        deployment.installerTotalTime = 2s;
        deployment.maxZipBytes = std::uint64_t{1} << 40;
        deployment.stallTime = 600s;
        ScopedDeployment scoped(deployment);
        Reload();
        Report().Clear();
        standin::win::ClearShellLog();
        standin::dg::AnswerAlert(2);
        const auto start = std::chrono::steady_clock::now();
        Start();
        // The bound and room for a TLS handshake in a sanitizer build.
        EXPECT_LT(std::chrono::steady_clock::now() - start, deployment.installerTotalTime + 4s) << c.what;
        // One request only: the add-on does not retry a transfer it has stopped.
        EXPECT_EQ(installerServer.CallCount(standin::services::kInstallerPath), 1) << c.what;
        // The partly received installer has been deleted from Temp, so the folder holds no files.
        EXPECT_TRUE(FileNames(SpecialFolder() / "Tarvel" / "daVED" / "ArchiCAD" / "Temp").empty()) << c.what;
        EXPECT_TRUE(standin::win::ShellLog().empty()) << c.what;
        EXPECT_EQ(Report().Alerts(), std::vector<std::string>{kFailure}) << c.what;
        // A single line names the bound in whole seconds, and the failure text follows once in
        // both the lines and the alerts.
        EXPECT_EQ(Report().Lines(),
                  (std::vector<std::string>{"Tarvel: the transfer from " +
                                                installerServer.Url(standin::services::kInstallerPath) +
                                                " was stopped: it took longer than 2 s.",
                                            kFailure}))
            << c.what;
    }
}

// Only the exact value "yes" turns the check on. "no", a differently cased "Yes" and an empty
// value all make no changelog request and leave LastUpdateCheck as "old".
TEST_F(StartUpTest, AnUpdateSwitchOtherThanYesAsksNothing)
{
    for (const char* value : {"no", "Yes", ""}) {
        Reload();
        const std::string settings =
            std::string("<Settings><Update AutoUpdateEnabled=\"") + value + "\" LastUpdateCheck=\"old\"/></Settings>";
        WriteSettings(settings);
        const int before = ChangelogRequests();
        Start();
        EXPECT_EQ(ChangelogRequests(), before) << value;
        EXPECT_NE(SettingsText().find("LastUpdateCheck=\"old\""), std::string::npos) << value;
    }
}

}  // namespace
}  // namespace tarvel::testing
