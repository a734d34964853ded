// The library list: Settings.xml merged with the repository, the repository's and the
// profile file's failures, values of the wrong kind, logos, activation and write-back.
#include "ControllerFixture.hpp"
#include "MisbehavingServer.hpp"

#include "controllers/LibraryController.hpp"
#include "ostrel/Text.hpp"
#include "transfer/Http.hpp"

#include <optional>

namespace tarvel::testing {
namespace {

using standin::services::ProfilesJson;
using standin::services::RepositoryJson;

// Collects the lines a RepositoryContext reports, each with whether it was an alert, apart from
// the host's report.
struct Reports {
    std::vector<std::pair<std::string, bool>> lines;
    ReportLine Sink()
    {
        // The sink captures this, so a Reports must outlive every context built from it; the
        // fixture member does.
        return [this](const std::string& text, bool alert) { lines.emplace_back(text, alert); };
    }
};

// Adds to the controller fixture a one-line summary per library, and contexts whose reports go to
// reports_.
class LibraryTest : public ControllerFixture {
protected:
    // One line per library: id|name|logo|url|description|in menu|active.
    std::vector<std::string> Summary(const std::vector<std::shared_ptr<Library>>& libraries)
    {
        std::vector<std::string> lines;
        for (const auto& library : libraries) {
            std::string url = ostrel::WStringToUtf8(library->url);
            // Addresses on the test server become "~" plus their path, so the expected lines do
            // not depend on the port.
            const std::string base = Server().Url("");
            // rfind from position 0 matches a prefix only.
            if (url.rfind(base, 0) == 0)
                url = "~" + url.substr(base.size());
            lines.push_back(ostrel::WStringToUtf8(library->id) + "|" + ostrel::WStringToUtf8(library->name) + "|" +
                            ostrel::WStringToUtf8(library->logo) + "|" + url + "|" +
                            ostrel::WStringToUtf8(library->description) + "|" + (library->is_in_menu ? "menu" : "-") +
                            "|" + (library->active ? "active" : "-"));
        }
        return lines;
    }
    RepositoryContext Context(const std::string& culture, const std::string& profile = "TARVEL")
    {
        // The context carries culture and profile to the controller; TARVEL is the profile unless
        // a test names another.
        return RepositoryContext{culture, profile, reports_.Sink()};
    }

    Reports reports_;
};

TEST_F(LibraryTest, StoredLibrariesMergedWithTheRepositoryInTwoCultures)
{
    // Stored: windows-alu (active) and gone (active, in the menu). The repository adds
    // doors-classic and skylights, both inactive.
    WriteSettings(kStoredLibraries);
    struct Case {
        std::string culture;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"en-GB",
         {"windows-alu|Aluminium Windows|windows-alu.jpg|~/catalogue/windows-alu/|Windows and frames|-|active",
          "gone|Gone|gone.png|http://gone/|Gone d|menu|active",
          "doors-classic|Classic Doors|doors-classic.png|~/catalogue/doors-classic/|Wooden doors|-|-",
          "skylights||skylights.png|~/catalogue/skylights/||-|-"}},
        {"de-DE",
         {"windows-alu|Aluminiumfenster|windows-alu.jpg|~/catalogue/windows-alu/|Fenster und Rahmen|-|active",
          "gone|Gone|gone.png|http://gone/|Gone d|menu|active",
          "doors-classic|Klassische T\xc3\xbcren|doors-classic.png|~/catalogue/doors-classic/|Holzt\xc3\xbcren|-|-",
          "skylights|Dachfenster|skylights.png|~/catalogue/skylights/|Dachfenster aller Art|-|-"}},
    };
    for (const Case& c : cases) {
        // A stored library that the repository also lists takes the repository's name, logo,
        // address and description but keeps its own flags. Libraries known only to the repository
        // follow, and their texts are empty where the culture has none, as for skylights in en-GB.
        LibraryController controller(true, Context(c.culture));
        EXPECT_EQ(Summary(controller.Libraries()), c.expected) << c.culture;
    }
    // Neither culture reported a line.
    EXPECT_TRUE(reports_.lines.empty());
    // The logos are the served pictures, PNG and JPEG, each stored once.
    const StandardCatalogue catalogue = Catalogue();
    EXPECT_EQ(ReadFile(ImagesFolder() / "doors-classic.png"), catalogue.logos.at("/logos/doors-classic.png"));
    EXPECT_EQ(ReadFile(ImagesFolder() / "windows-alu.jpg"), catalogue.logos.at("/logos/windows-alu.jpg"));
    // Three files, although the list was built twice.
    EXPECT_EQ(FileNames(ImagesFolder()), (std::vector<std::string>{"doors-classic.png", "skylights.png", "windows-alu.jpg"}));

    // Offline, only the stored libraries.
    LibraryController offline(false);
    // Offline, the stored values stand, old name and address included, because neither online list
    // was written back.
    EXPECT_EQ(Summary(offline.Libraries()),
              (std::vector<std::string>{"windows-alu|Old name|old.png|http://old/|Old|-|active",
                                        "gone|Gone|gone.png|http://gone/|Gone d|menu|active"}));
}

TEST_F(LibraryTest, TheHostGivesCultureProfileAndReport)
{
    // The profile line is read with blanks around "=".
    WriteFile(AddOnFolder() / "data.cfg", "AdminMode=0\nprofile = NORDIC\n");
    // Without a context, the culture, the profile and the report come from the host.
    LibraryController controller(true);
    EXPECT_EQ(Summary(controller.Libraries()),
              std::vector<std::string>{
                  "nordic-doors|Nordic Doors|nordic-doors.jpg|~/catalogue/nordic-doors/|Doors of the north|-|-"});

    // Without a repository server the host's report gets the alert and the list is empty.
    UseServers("http://127.0.0.1:" + std::to_string(UnusedPort()), Server().Url(""));
    WriteSettings(kStoredLibraries);
    LibraryController failed(true);
    EXPECT_TRUE(failed.Libraries().empty());
    // With no context sink, the alert goes to the host's report, and the stored libraries are not
    // listed either.
    EXPECT_EQ(Report().Alerts(), std::vector<std::string>{kRepositoryFailure});
}

TEST_F(LibraryTest, AnUnreadableRepositoryEmptiesTheListWithOneAlert)
{
    WriteSettings(kStoredLibraries);
    // 1001 nested arrays inside the repository object.
    const std::string deep = "{\"repository\":" + std::string(1001, '[') + std::string(1001, ']') + "}";
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    // Each case replaces the repository answer and builds a fresh controller; all but the error
    // page must fail the whole list.
    const Case cases[] = {
        {"error page", 500, "{\"repository\":{\"customers\":[]}}"},  // the body of an error still counts
        {"not an object", 200, "[{\"repository\":{}}]"},
        {"html", 200, "<html>{}</html>"},
        {"no repository", 200, "{\"repositories\":{\"customers\":[]}}"},
        {"customers not an array", 200, "{\"repository\":{\"customers\":{}}}"},
        {"a customer without libraries", 200,
         "{\"repository\":{\"customers\":[{\"libraries\":[]},{\"name\":\"x\"}]}}"},
        {"a customer that is text", 200, "{\"repository\":{\"customers\":[\"x\"]}}"},
        {"nested too deep", 200, deep},
        {"empty", 200, ""},
    };
    for (const Case& c : cases) {
        reports_.lines.clear();
        Server().AddStatus(standin::services::kRepositoryPath, c.status, c.body);
        LibraryController controller(true, Context("en-GB"));
        if (c.status == 500) {
            // An error page that is a sound repository file is read like one.
            EXPECT_EQ(controller.Libraries().size(), 2u) << c.what;
            continue;
        }
        EXPECT_TRUE(controller.Libraries().empty()) << c.what;
        // One alert, and not even the two stored libraries remain.
        EXPECT_EQ(reports_.lines, (std::vector<std::pair<std::string, bool>>{{kRepositoryFailure, true}})) << c.what;
    }
    // An empty customer list merges nothing and drops nothing.
    reports_.lines.clear();
    Server().AddFile(standin::services::kRepositoryPath, "{\"repository\":{\"customers\":[]}}");
    // The two stored libraries remain.
    EXPECT_EQ(LibraryController(true, Context("en-GB")).Libraries().size(), 2u);
    EXPECT_TRUE(reports_.lines.empty());
}

TEST_F(LibraryTest, ALogoTheBudgetCutOffKeepsTheStoredOneAndAFailedOneLeavesNone)
{
    using namespace std::chrono_literals;
    MisbehavingServer stalling(1500ms, 60s);
    Deployment deployment = CurrentDeployment();
    // Stall and total picture time are raised so that only the budget can cut the logo off.
    deployment.stallTime = 600s;
    deployment.pictureTotalTime = 600s;
    ScopedDeployment patient(deployment);
    standin::services::RepositoryLibrary alu;
    alu.id = "windows-alu";
    alu.names = {{"en-GB", "Aluminium Windows"}};
    alu.baseUrl = "http://alu/";
    standin::services::RepositoryLibrary gone = alu;
    gone.id = "gone";
    gone.names = {{"en-GB", "Gone"}};
    struct Case {
        const char* what;
        std::string aluLogo;
        std::string goneLogo;
        bool budget;
        std::vector<std::string> logos;  // of windows-alu and gone
    };
    const Case cases[] = {
        // At start-up: the first logo holds the rest of the budget, the second is skipped.
        {"cut off and skipped by the budget", stalling.Url(MisbehavingServer::Way::StallAfterHeaders, "alu.png"),
         Server().Url("/logos/doors-classic.png"), true, {"old.png", "gone.png"}},
        {"failed without a budget", Server().Url("/logos/missing.png"), Server().Url("/logos/doors-classic.png"), false,
         {"", "doors-classic.png"}},
    };
    for (const Case& c : cases) {
        WriteSettings(kStoredLibraries);
        alu.logo = c.aluLogo;
        gone.logo = c.goneLogo;
        Server().AddFile(standin::services::kRepositoryPath, RepositoryJson({{"Maker", {alu, gone}}}));
        // A one-second budget, put in force only in the first case and only while the controller
        // is being built.
        TransferBudget budget(1s);
        std::optional<ScopedTransferBudget> inForce;
        if (c.budget)
            inForce.emplace(budget);
        LibraryController controller(true, Context("en-GB"));
        // The budget goes out of force before the list is checked and written.
        inForce.reset();
        ASSERT_EQ(controller.Libraries().size(), 2u) << c.what;
        EXPECT_EQ(ostrel::WStringToUtf8(controller.Libraries()[0]->logo), c.logos[0]) << c.what;
        EXPECT_EQ(ostrel::WStringToUtf8(controller.Libraries()[1]->logo), c.logos[1]) << c.what;
        // Spent is true only where the stalled logo used the budget up.
        EXPECT_EQ(budget.Spent(), c.budget) << c.what;
        // What start-up then writes back.
        ASSERT_TRUE(controller.SaveActiveLibraries(true)) << c.what;
        // The logo written back is the one the list holds: the stored old.png after a cut-off,
        // empty after a failed fetch.
        EXPECT_NE(SettingsText().find("id=\"windows-alu\" name=\"Aluminium Windows\" logo=\"" + c.logos[0] + "\""),
                  std::string::npos)
            << c.what << "\n" << SettingsText();
    }
}

// A logo name an earlier version stored unchecked is used only when it is a plain name
// of the Images folder, as a download gives it. Any other is dropped: it is never
// opened, the repository's picture is fetched again, and it is not written back.
TEST_F(LibraryTest, AStoredLogoThatIsNoPlainNameOfTheImagesFolderIsDropped)
{
    const std::pair<std::string, bool> cases[] = {
        {"aux.png", false},      {"COM1", false},       {"../x.png", false},
        {"ZAVIDE~1.PNG", false}, {"sub\\x.png", false}, {"sub/x.png", false},
        {"Zavidede_Cad_De.png", false}, {"logo.png ", false}, {"good.png", true},
    };
    // Each case becomes a stored library lib0, lib1 and so on, with the same address.
    std::string stored = "<Settings><ActiveLibraries>";
    std::vector<std::string> offline;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "lib" + std::to_string(i);
        stored += "<Library id=\"" + id + "\" logo=\"" + cases[i].first + "\" url=\"http://x/\"/>";
        // Offline, a stored library is in the menu and active, and it keeps its logo only when the
        // case says so.
        offline.push_back(id + "||" + (cases[i].second ? cases[i].first : "") + "|http://x/||menu|active");
    }
    WriteSettings(stored + "</ActiveLibraries></Settings>");
    LibraryController controller(false);
    EXPECT_EQ(Summary(controller.Libraries()), offline);

    // Written back without them.
    ASSERT_TRUE(controller.SaveActiveLibraries(false));
    // Only the plain name is found in the written file.
    for (const auto& [logo, kept] : cases)
        EXPECT_EQ(SettingsText().find("logo=\"" + logo + "\"") != std::string::npos, kept) << logo;
    // Read back, the list is the same as before the save.
    EXPECT_EQ(Summary(LibraryController(false).Libraries()), offline);

    // Online, one the repository lists gets its picture again.
    WriteSettings(stored + "</ActiveLibraries></Settings>");
    standin::services::RepositoryLibrary listed;
    listed.id = "lib0";
    listed.names = {{"en-GB", "Listed"}};
    listed.baseUrl = "http://x/";
    listed.logo = Server().Url("/logos/doors-classic.png");
    Server().AddFile(standin::services::kRepositoryPath, RepositoryJson({{"Maker", {listed}}}));
    // lib0 is listed with a served logo and gets that picture again; the others keep what was
    // checked offline.
    const LibraryController online(true, Context("en-GB"));
    ASSERT_EQ(online.Libraries().size(), std::size(cases));
    EXPECT_EQ(online.Libraries()[0]->logo, L"doors-classic.png");
    // lib1's stored COM1 is dropped, and the repository does not list lib1, so it stays without a
    // logo.
    EXPECT_EQ(online.Libraries()[1]->logo, L"");
    EXPECT_TRUE(reports_.lines.empty());
}

// A logo address holding a control character is not requested: its library stays,
// without a logo, and the host's report says why in one line.
TEST_F(LibraryTest, ALogoAddressHoldingAControlCharacterIsNotRequested)
{
    const std::string logo = Server().Url("/logos/doors-classic.png");
    standin::services::RepositoryLibrary library;
    library.id = "doors-a";
    library.names = {{"en-GB", "Doors A"}};
    library.baseUrl = "http://x/";
    // After a NUL, the address goes on with a path that climbs to Settings.xml.
    library.logo = logo + std::string(1, '\0') + "/../../Settings.xml";
    standin::services::RepositoryLibrary tabbed = library;
    tabbed.id = "doors-b";
    tabbed.names = {{"en-GB", "Doors B"}};
    // A trailing tab.
    tabbed.logo = logo + "\t";
    Server().AddFile(standin::services::kRepositoryPath, RepositoryJson({{"Maker", {library, tabbed}}}));
    WriteSettings("<Settings/>");
    // The count before building, so that the repository request can be seen below.
    const std::size_t requests = Server().Requests().size();
    LibraryController controller(true);
    EXPECT_EQ(Summary(controller.Libraries()), (std::vector<std::string>{"doors-a|Doors A||http://x/||-|-",
                                                                         "doors-b|Doors B||http://x/||-|-"}));
    // No request reached the logos path, not even the part before the NUL.
    for (const auto& request : Server().Requests())
        EXPECT_NE(request.path.rfind("/logos/", 0), 0u) << request.path;
    EXPECT_GT(Server().Requests().size(), requests);
    EXPECT_TRUE(FileNames(ImagesFolder()).empty());
    // The control characters are shown percent-encoded, %00 and %09, so each stays on its one
    // line.
    EXPECT_EQ(Report().Lines(),
              (std::vector<std::string>{"Tarvel: the address " + logo +
                                            "%00/../../Settings.xml holds a control character; nothing was requested.",
                                        "Tarvel: the address " + logo +
                                            "%09 holds a control character; nothing was requested."}));
    EXPECT_TRUE(Report().Alerts().empty());
}

TEST_F(LibraryTest, TheProfileFileChoosesTheRepositoryOrFallsBackToTheDefault)
{
    // The profile's repository on the test server, which lists nordic-doors.
    const std::string nordic = Server().Url("/repository/nordic.json");
    struct Case {
        const char* what;
        std::string crs;
        bool nordicChosen;
    };
    const Case cases[] = {
        {"the profile", ProfilesJson({{"OTHER", "x"}, {"NORDIC", nordic}}), true},
        {"the first match", ProfilesJson({{"NORDIC", nordic}, {"NORDIC", Server().Url("/none")}}), true},
        {"no such profile", ProfilesJson({{"nordic", nordic}}), false},
        {"repository not text",
         "{\"storage\":{\"profiles\":[{\"id\":\"NORDIC\",\"repository\":7},{\"id\":\"NORDIC\",\"repository\":\"" +
             nordic + "\"}]}}",
         true},
        {"profiles not an array", "{\"storage\":{\"profiles\":{\"id\":\"NORDIC\"}}}", false},
        {"a profile that is not an object", "{\"storage\":{\"profiles\":[1,[2],{\"id\":\"NORDIC\",\"repository\":\"" +
                                                nordic + "\"}]}}",
         true},
        {"an address too short", ProfilesJson({{"NORDIC", "x"}}), false},
        // Requested up to the NUL it would be the nordic one: it names none.
        {"an address holding a NUL", ProfilesJson({{"NORDIC", nordic + std::string(1, '\0') + "/../other.json"}}),
         false},
        {"an address holding a line feed", ProfilesJson({{"NORDIC", nordic + "\n"}}), false},
        {"comments allowed", "{/* profiles */ \"storage\":{\"profiles\":[{\"id\":\"NORDIC\",\"repository\":\"" +
                                 nordic + "\"}]}}",
         true},
        {"nested too deep", "{\"storage\":" + std::string(1001, '[') + "}", false},
        {"not JSON", "<html>", false},
    };
    for (const Case& c : cases) {
        Server().AddFile(standin::services::kProfilesPath, c.crs);
        // A one-byte address is read, and then passed over for the default.
        const bool tooShort = c.crs == ProfilesJson({{"NORDIC", "x"}});
        // Returns the repository text of the first profile whose id matches exactly, letter case
        // included, skipping entries that are no objects or whose repository is no text. An
        // address holding a control character gives empty, and a one-byte address comes back as it
        // is.
        EXPECT_EQ(GetRepositoryUrlForProfile("NORDIC"), tooShort ? "x" : c.nordicChosen ? nordic : "") << c.what;
        // An empty or too short address falls back to the default repository, whose first library
        // is doors-classic.
        LibraryController controller(true, Context("en-GB", "NORDIC"));
        ASSERT_FALSE(controller.Libraries().empty()) << c.what;
        EXPECT_EQ(controller.Libraries().front()->id, c.nordicChosen ? L"nordic-doors" : L"doors-classic") << c.what;
    }
    EXPECT_TRUE(reports_.lines.empty());
}

TEST_F(LibraryTest, ValuesOfTheWrongKindCountAsMissing)
{
    const std::string logo = Server().Url("/logos/doors-classic.png");
    // Entries whose values have the wrong JSON type, ids with odd characters, and one id given
    // twice.
    Server().AddFile(standin::services::kRepositoryPath, R"({"repository":{"customers":[{"libraries":[
        {"id":"a","target_systems":["archicad"],"baseurl":7,"logo":{"x":1},"name":["en-GB"],"description":{"en-GB":3}},
        {"id":"b","target_systems":["ArchiCAD"],"baseurl":"http://b/"},
        {"id":"c","target_systems":"archicad"},
        {"id":4,"target_systems":["archicad"]},
        {"target_systems":["archicad"]},
        "text",
        {"id":"d","target_systems":[1,null,"archicad"],"baseurl":"http://d1/","name":{"en-GB":"D1"}},
        {"id":"d","target_systems":["archicad"],"baseurl":"http://d2/","logo":")" +
                                                                 logo + R"(","name":{"fr-FR":"D2"}},
        {"id":"e\u00e9","target_systems":["archicad"],"name":{"en-GB":true}},
        {"id":"d\u0000x","target_systems":["archicad"],"baseurl":"http://d3/"},
        {"id":"d\u0001x","target_systems":["archicad"],"baseurl":"http://d4/"},
        {"id":"d\uffffx","target_systems":["archicad"],"baseurl":"http://d5/"}
    ]}]}})");
    LibraryController controller(true, Context("en-GB"));
    // a is kept with its mistyped values dropped. b and c are left out by their target systems,
    // since letter case counts and a string is no array. The numeric id, the missing id and the
    // text entry are skipped. The second d supplies address and logo but, having only fr-FR,
    // leaves D1's name. The id with é is kept, and the NUL, U+0001 and U+FFFF ids are left out.
    EXPECT_EQ(Summary(controller.Libraries()),
              (std::vector<std::string>{"a|||||-|-", "d|D1|doors-classic.png|http://d2/||-|-",
                                        "e\xc3\xa9|||||-|-"}));
    // Leaving entries out reports nothing.
    EXPECT_TRUE(reports_.lines.empty());
}

// A library's address from the repository or from Settings.xml is kept only when it is
// a web address; any other counts as missing, the library stays listed, and one line
// names it, also when both sources gave it such an address.
TEST_F(LibraryTest, OnlyAWebAddressIsKeptAndEachRefusedOneIsSaidOnce)
{
    // Each address case gives a name, an address and whether it is kept; each is both offered by
    // the repository and stored.
    const auto addresses = LibraryAddresses();
    std::vector<standin::services::RepositoryLibrary> offered;
    std::string stored = "<Settings><ActiveLibraries>";
    for (const auto& a : addresses) {
        standin::services::RepositoryLibrary library;
        library.id = std::string("offered-") + a.what;
        library.names = {{"en-GB", std::string("Offered ") + a.what}};
        library.baseUrl = a.url;
        offered.push_back(library);
        stored += std::string("<Library id=\"stored-") + a.what + "\" name=\"Stored " + a.what + "\" url=\"" + a.url +
                  "\"/>";
    }
    // Its name's line feed and separators cannot make a second line of the report.
    standin::services::RepositoryLibrary both;
    both.id = "both";
    // A line feed, U+2028 and U+202E in the name.
    both.names = {{"en-GB", "Both\nTarvel: forged\xE2\x80\xA8\xE2\x80\xAE"}};
    both.baseUrl = "javascript:void(0)";
    offered.push_back(both);
    // Stored with a file address, so both sources refuse an address for the same library.
    WriteSettings(stored + "<Library id=\"both\" name=\"Both&#10;Tarvel: forged&#x2028;&#x202E;\" url=\"file:///x/\"/>"
                           "</ActiveLibraries></Settings>");
    Server().AddFile(standin::services::kRepositoryPath, RepositoryJson({{"Maker", offered}}));

    LibraryController controller(true, Context("en-GB"));
    std::vector<std::pair<std::string, bool>> lines;
    // Expected: the stored libraries' refused addresses first, then the offered ones.
    for (const char* source : {"Stored ", "Offered "})
        for (const auto& a : addresses)
            if (!a.kept)
                lines.emplace_back("Tarvel: the address given for the library \"" + std::string(source) + a.what +
                                       "\" is no http or https address; it is not used.",
                                   false);
    // The line for "both" is expected at index 4 and comes once, with its line feed and separators
    // percent-encoded.
    lines.insert(lines.begin() + 4, {"Tarvel: the address given for the library \"Both%0ATarvel: "
                                     "forged%E2%80%A8%E2%80%AE\" is no http or https address; it is not used.",
                                     false});
    EXPECT_EQ(reports_.lines, lines);
    // Every library stays listed: each address case from both sources, plus "both".
    ASSERT_EQ(controller.Libraries().size(), 2 * addresses.size() + 1);
    auto urlOf = [](const LibraryController& libraries, const std::string& id) {
        for (const auto& library : libraries.Libraries())
            if (ostrel::WStringToUtf8(library->id) == id)
                return std::optional<std::string>(ostrel::WStringToUtf8(library->url));
        return std::optional<std::string>();
    };
    for (const auto& a : addresses)
        for (const char* source : {"stored-", "offered-"}) {
            EXPECT_EQ(urlOf(controller, source + std::string(a.what)), a.kept ? a.url : "") << source << a.what;
            // Activated so that each library is written back below.
            controller.ActivateLibrary(source + std::string(a.what));
        }
    // Both addresses for "both" were refused.
    EXPECT_EQ(urlOf(controller, "both"), "");

    // What is written back holds no such address, and reads back as it was kept.
    ASSERT_TRUE(controller.SaveActiveLibraries(false));
    // None of the refused schemes reaches the file.
    for (const char* scheme : {"javascript:", "file:", "data:", "ftp:"})
        EXPECT_EQ(SettingsText().find(scheme), std::string::npos) << SettingsText();
    const LibraryController reread(false);
    // Reloaded offline, each library's address is the one kept.
    for (const auto& library : controller.Libraries())
        EXPECT_EQ(urlOf(reread, ostrel::WStringToUtf8(library->id)), ostrel::WStringToUtf8(library->url));
    // Activating and saving added no line to this context's report.
    EXPECT_EQ(reports_.lines.size(), lines.size());
}

TEST_F(LibraryTest, ActivationAndItsWriteBack)
{
    WriteSettings(kStoredLibraries);
    LibraryController controller(true, Context("en-GB"));
    struct Case {
        std::string id;
        bool activated;
    };
    const Case cases[] = {
        {"gone", false},           // active already
        {"doors-classic", true},   // inactive until now
        {"doors-classic", false},  // and now active
        {"doors-cad", false},      // not for this host
        {"Doors-Classic", false},  // ids are exact
        {"\xff", false},           // not UTF-8
    };
    // True only when the call turns an inactive library of this host active; the cases run in
    // order, so doors-classic is active by its second try.
    for (const Case& c : cases)
        EXPECT_EQ(controller.ActivateLibrary(c.id), c.activated) << c.id;

    std::wstring url = L"unchanged";
    // A failed lookup leaves the out value untouched.
    EXPECT_FALSE(controller.GetLibraryUrl("nowhere", url));
    EXPECT_EQ(url, L"unchanged");
    ASSERT_TRUE(controller.GetLibraryUrl("doors-classic", url));
    EXPECT_EQ(ostrel::WStringToUtf8(url), Server().Url("/catalogue/doors-classic/"));

    std::vector<std::shared_ptr<Library>> active;
    controller.GetActiveLibraries(active);
    ASSERT_EQ(active.size(), 3u);
    // The third active library is doors-classic, the very object in the list.
    EXPECT_EQ(active[2], controller.Libraries()[2]);  // shared, not copied

    // With false, is_in_menu is written as each library holds it. Active libraries go in list
    // order, and skylights, still inactive, is left out.
    ASSERT_TRUE(controller.SaveActiveLibraries(false));
    const std::string base = Server().Url("");
    EXPECT_EQ(SettingsText(),
              "<?xml version=\"1.0\"?>\n<Settings>\n\t<ActiveLibraries>\n"
              "\t\t<Library id=\"windows-alu\" name=\"Aluminium Windows\" logo=\"windows-alu.jpg\" url=\"" +
                  base + "/catalogue/windows-alu/\" description=\"Windows and frames\" is_in_menu=\"false\" />\n"
                         "\t\t<Library id=\"gone\" name=\"Gone\" logo=\"gone.png\" url=\"http://gone/\" "
                         "description=\"Gone d\" is_in_menu=\"true\" />\n"
                         "\t\t<Library id=\"doors-classic\" name=\"Classic Doors\" logo=\"doors-classic.png\" url=\"" +
                  base +
                  "/catalogue/doors-classic/\" description=\"Wooden doors\" is_in_menu=\"false\" />\n"
                  "\t</ActiveLibraries>\n</Settings>\n");
    // Start-up puts every active library in the menu; a reload reads back what was written.
    ASSERT_TRUE(controller.SaveActiveLibraries(true));
    // After a start-up save, a reload shows every active library in the menu.
    EXPECT_EQ(Summary(LibraryController(false).Libraries()),
              (std::vector<std::string>{
                  "windows-alu|Aluminium Windows|windows-alu.jpg|~/catalogue/windows-alu/|Windows and frames|menu|active",
                  "gone|Gone|gone.png|http://gone/|Gone d|menu|active",
                  "doors-classic|Classic Doors|doors-classic.png|~/catalogue/doors-classic/|Wooden doors|menu|active"}));
}

TEST_F(LibraryTest, TheLibraryDialogChoosesTheActiveOnes)
{
    struct TestLibraryView : ILibraryView {
        void Close(bool accepted) override { closed.push_back(accepted); }
        // The rows reach the controller as they are, repeats included.
        void CollectLibraries(std::vector<LibraryChoice>& out) override { out.insert(out.end(), rows.begin(), rows.end()); }
        std::vector<LibraryChoice> rows;
        std::vector<bool> closed;
    };
    WriteSettings("<Settings><Update AutoUpdateEnabled=\"yes\"/>" + std::string(kStoredLibraries).substr(32));
    LibraryController controller(true, Context("en-GB"));
    TestLibraryView view;
    controller.view = &view;
    // skylights comes twice, first checked and then unchecked; it ends up active, so the later row
    // did not clear it. windows-alu is unchecked.
    view.rows = {{L"skylights", true}, {L"windows-alu", false}, {L"skylights", false}};
    // The flags are set from the rows, and the dialog is closed as accepted.
    controller.ApplyActiveLibraries();
    EXPECT_EQ(view.closed, std::vector<bool>{true});
    std::vector<std::shared_ptr<Library>> active;
    controller.GetActiveLibraries(active);
    ASSERT_EQ(active.size(), 2u);  // "gone" has no row and keeps its flag
    EXPECT_EQ(active[0]->id, L"gone");
    EXPECT_EQ(active[1]->id, L"skylights");

    // Every row unchecked: the element is written empty, after the root's other children.
    view.rows = {{L"gone", false}, {L"skylights", false}};
    // With every row unchecked, no library is active.
    controller.ApplyActiveLibraries();
    ASSERT_TRUE(controller.SaveActiveLibraries(false));
    EXPECT_EQ(SettingsText(),
              "<?xml version=\"1.0\"?>\n<Settings>\n\t<Update AutoUpdateEnabled=\"yes\" />\n\t<ActiveLibraries />\n"
              "</Settings>\n");
}

TEST_F(LibraryTest, StoredAttributesAreReadWithTheirDefaults)
{
    // A Library outside ActiveLibraries is not read. is_in_menu defaults to true and is false for
    // "false" and "0". An invalid UTF-8 name reads as empty, and every stored library is active.
    WriteSettings("<Settings><ActiveLibraries><Library id=\"x\" is_in_menu=\"false\"/><Library name=\"\xff\"/>"
                  "<Library id=\"y\" is_in_menu=\"0\"/></ActiveLibraries><Library id=\"outside\"/></Settings>");
    EXPECT_EQ(Summary(LibraryController(false).Libraries()),
              (std::vector<std::string>{"x|||||-|active", "|||||menu|active", "y|||||-|active"}));
}

TEST_F(LibraryTest, SavingReplacesEveryStoredListSoNoLibraryIsDoubled)
{
    // A file edited by hand with two lists: both are read, and one list is written.
    WriteSettings("<Settings><ActiveLibraries><Library id=\"a\"/></ActiveLibraries><Update/>"
                  "<ActiveLibraries><Library id=\"b\"/></ActiveLibraries></Settings>");
    // The one list goes after the root's other children, here Update, with every attribute
    // written, empty ones too.
    ASSERT_TRUE(LibraryController(false).SaveActiveLibraries(false));
    // a and b each appear once.
    EXPECT_EQ(Summary(LibraryController(false).Libraries()),
              (std::vector<std::string>{"a|||||menu|active", "b|||||menu|active"}));
    EXPECT_EQ(SettingsText(),
              "<?xml version=\"1.0\"?>\n<Settings>\n\t<Update />\n\t<ActiveLibraries>\n"
              "\t\t<Library id=\"a\" name=\"\" logo=\"\" url=\"\" description=\"\" is_in_menu=\"true\" />\n"
              "\t\t<Library id=\"b\" name=\"\" logo=\"\" url=\"\" description=\"\" is_in_menu=\"true\" />\n"
              "\t</ActiveLibraries>\n</Settings>\n");
}

}  // namespace
}  // namespace tarvel::testing
