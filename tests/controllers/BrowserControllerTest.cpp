/*
 * Tests drive a BrowserController from its page address, through a clipboard message's download,
 * to the library part it creates, against a local CatalogueServer set up by the fixture.
 * TestBrowserView stands in for the dialog. Its user-interface calls record name proposals and
 * closes. Its worker-thread calls are counted under a mutex and signal a condition variable, so a
 * test can wait for the finish before calling CreateLibraryPart on its own thread, as the dialog
 * would. The order the tests rely on is SetView, StartDownload, wait for OnDownloadFinished, then
 * CreateLibraryPart, which takes a completion only once. Further cases cover superseded, cancelled
 * and abandoned jobs, transfer bounds and invalid messages.
 */
#include "MisbehavingServer.hpp"
#include "TransferFixture.hpp"

#include "controllers/BrowserController.hpp"
#include "standin/CoreModules.hpp"
#include "standin/LibParts.hpp"
#include "transfer/ClipboardMessage.hpp"

#include <condition_variable>
#include <thread>

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;

// Base and path are concatenated exactly, with no separator added or removed and nothing escaped.
// A base without a trailing slash therefore gives "cfgtvHandler.aspx", spaces and a non-ASCII
// letter pass through, and an empty base or path leaves the other part unchanged.
TEST(BrowserControllerPage, UrlJoinsBaseAndPathAsTheyAre)
{
    struct Case {
        std::wstring base;
        std::wstring path;
        std::wstring url;
    } cases[] = {
        {L"https://c.example/lib/", kCatalogueBrowserPath, L"https://c.example/lib/?target_system=archicad"},
        {L"https://c.example/lib", kCatalogueBrowserPath, L"https://c.example/lib?target_system=archicad"},
        {L"https://c.example/cfg/", kConfiguratorPath, L"https://c.example/cfg/tvHandler.aspx"},
        {L"https://c.example/cfg", kConfiguratorPath, L"https://c.example/cfgtvHandler.aspx"},
        {L"https://c.example/a b/\u00E4", L"?x=1 2", L"https://c.example/a b/\u00E4?x=1 2"},
        {L"", kConfiguratorPath, L"tvHandler.aspx"},
        {L"https://c.example/", L"", L"https://c.example/"},
    };
    // Each case builds its own controller; modify mode plays no part in the address.
    for (const auto& c : cases)
        EXPECT_EQ(BrowserController(c.base, c.path, false).GetUrl(), c.url) << ostrel::WStringToUtf8(c.url);
}

TEST(BrowserControllerPage, FormFieldsKeepTheirOrderAndRepeats)
{
    BrowserController controller(L"https://c.example/", kConfiguratorPath, true);
    EXPECT_TRUE(controller.FormFields().empty());
    std::string value = "<xml a=\"1\"/>";
    controller.AddFormField("startOptions", value);
    // Reassigning the variable after the call leaves the stored field unchanged, as the
    // expectation below shows.
    value = "changed afterwards";
    controller.AddFormField("culture", "de-DE");
    // A repeated name is appended as its own entry, with its empty value, rather than replacing
    // the earlier field.
    controller.AddFormField("culture", "");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(controller.FormFields(),
              (Fields{{"startOptions", "<xml a=\"1\"/>"}, {"culture", "de-DE"}, {"culture", ""}}));
    // Until SetView is called and a part is made, the controller has no view, no running download
    // and index 0.
    EXPECT_TRUE(controller.ModifyMode());
    EXPECT_EQ(controller.CreatedLibPartIndex(), 0);
    EXPECT_FALSE(controller.IsDownloadBusy());
    EXPECT_EQ(controller.View(), nullptr);
}

// The browser dialog as the controller sees it. Worker calls are counted, and the
// user's answer in the name dialog is set beforehand.
class TestBrowserView : public ITokenAndArtifactsView {
public:
    // Keeps the controller so that AskLibraryPartName can hand back the chosen name, as the real
    // dialog does.
    explicit TestBrowserView(BrowserController& controller) : controller_(controller) {}

    // User-interface thread.
    bool Close(bool accepted) override
    {
        // Every close is recorded with its accepted flag; the tests compare the whole list to see
        // that the dialog closed once, and how.
        closes.push_back(accepted);
        return true;
    }
    bool AskLibraryPartName(const std::wstring& name) override
    {
        proposals.push_back(name);
        // An accepted name is typedName when one was set, otherwise the proposal itself, so a test
        // knows which name to look the part up under.
        if (acceptName)
            controller_.SetLibPartName(typedName.empty() ? name : typedName);
        return acceptName;
    }

    // Worker thread.
    void OnDownloadFinished() override
    {
        // Worker-thread counters are shared with the test thread, so every read and write goes
        // through mutex_.
        std::lock_guard lock(mutex_);
        ++workerCalls_;
        ++finished_;
        // finished_ is raised under the same mutex that WaitFinished's predicate reads, so a
        // finish that happens before the wait starts is still seen.
        changed_.notify_all();
    }
    void SetProgress(std::int16_t percent) override
    {
        std::lock_guard lock(mutex_);
        ++workerCalls_;
        // Percentages are kept in arrival order; a semaphore plus one CAD file reports 50 and then
        // 100.
        progress_.push_back(percent);
    }
    bool IsCancelled() override
    {
        std::lock_guard lock(mutex_);
        ++workerCalls_;
        // Never asks to cancel. The call is still counted, so a test can tell whether the worker
        // reaches the view after the controller has gone.
        return false;
    }

    bool WaitFinished(int count = 1)
    {
        std::unique_lock lock(mutex_);
        // Waits up to 20 seconds. count is cumulative over this view's life, so a second download
        // on the same view is awaited with 2.
        return changed_.wait_for(lock, 20s, [&] { return finished_ >= count; });
    }
    int WorkerCalls() const
    {
        std::lock_guard lock(mutex_);
        return workerCalls_;
    }
    std::vector<std::int16_t> Progress() const
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }

    // The user's answer in the name dialog. A declined name makes no part and closes the dialog
    // with false.
    bool acceptName = true;
    // Left empty, the proposed name is taken as it is.
    std::wstring typedName;
    std::vector<std::wstring> proposals;
    std::vector<bool> closes;

private:
    BrowserController& controller_;
    // Declared mutable so that the const readers WorkerCalls and Progress can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Every worker-thread call adds one. A test reads it before dropping the controller and then
    // checks that it no longer changes.
    int workerCalls_ = 0;
    int finished_ = 0;
    std::vector<std::int16_t> progress_;
};

// Adds to the transfer fixture a catalogue server with the addresses the download tests use.
class BrowserControllerDownload : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        // /ack is the message's callback; StartDownload calls it once when it takes a message.
        server_.AddCallback("/ack");
        server_.AddFile("/ready", "");
        // A download whose semaphore is /never keeps polling it, which is how the tests hold a job
        // in its waiting state.
        server_.AddSemaphore("/never", 1000000);
        server_.AddFile("/files/model.xml", ReadFile(boost::filesystem::path(TARVEL_EXAMPLES_DIR) / "table.xml"));
        // broken.xml downloads fine but is no usable model, so building the part from it fails
        // with an alert.
        server_.AddFile("/files/broken.xml", "bad");
        // Same content as model.xml under another name, so the local path shows which job's file
        // became the part.
        server_.AddFile("/files/other.xml", ReadFile(boost::filesystem::path(TARVEL_EXAMPLES_DIR) / "table.xml"));
    }

    // The clipboard payload of a message: its semaphore and CAD file on the server.
    std::string Payload(const std::string& semaphore, const std::string& cadFile) const
    {
        // The semaphore is listed before the CAD file, which puts the CAD file's local path at
        // localPaths[1].
        const std::string json = "{\"CallbackUrl\":\"" + server_.Url("/ack") + "\",\"Artifacts\":["
                                 "{\"FileType\":\"SemaphoreFile\",\"SourceUrl\":\"" + server_.Url(semaphore) + "\"},"
                                 "{\"FileType\":\"CadFile\",\"SourceUrl\":\"" + server_.Url(cadFile) + "\"}]}";
        // StartDownload takes the message Base64-encoded, in the form it has on the clipboard.
        return Base64Encode(json);
    }

    // The library's base address; the created part carries it in its tv_base_url parameter.
    std::wstring LibraryUrl() const { return ostrel::Utf8ToWString(server_.Url("/lib/")); }
    standin::LibPartModule& Store() { return Host().Module<standin::LibPartModule>(); }

    CatalogueServer server_;
};

TEST_F(BrowserControllerDownload, FromATakenMessageToALibraryPart)
{
    BrowserController controller(LibraryUrl(), kCatalogueBrowserPath, false);
    TestBrowserView view(controller);
    controller.SetView(&view);
    // The callback is answered during this call, and the artifacts are fetched by a worker while
    // the call returns.
    ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/model.xml")), DownloadStart::Started);
    // Read while this job is the controller's current one; it names the temporary folder the
    // artifacts land in.
    const std::string folder = ostrel::WStringToUtf8(controller.Job()->FolderName());
    EXPECT_TRUE(controller.IsDownloadBusy());
    EXPECT_EQ(server_.CallCount("/ack"), 1);
    // CreateLibraryPart may only follow the worker's finish. It runs here on the test thread,
    // which stands for the dialog's thread.
    ASSERT_TRUE(view.WaitFinished());
    EXPECT_EQ(view.Progress(), (std::vector<std::int16_t>{50, 100}));
    ASSERT_TRUE(controller.CreateLibraryPart());

    EXPECT_EQ(view.proposals, std::vector<std::wstring>{L"Tarvel_LibPart10"});
    EXPECT_EQ(view.closes, std::vector<bool>{true});
    EXPECT_FALSE(controller.IsDownloadBusy());
    EXPECT_EQ(controller.CreatedLibPartIndex(), 0);
    // The CAD file lands under its stored name in the job's folder, beneath the temporary folder.
    EXPECT_EQ(controller.Artifacts().localPaths[1], TempPathText(folder + "\\model.xml"));
    const auto part = Store().FindByName(std::string("Tarvel_LibPart10"));
    ASSERT_TRUE(part);
    ASSERT_NE(part->Parameter("tv_base_url"), nullptr);
    const std::string baseUrl = server_.Url("/lib/");
    // The parameter holds UTF-16 text; the ASCII address is widened byte by byte for the
    // comparison.
    EXPECT_EQ(part->Parameter("tv_base_url")->text, std::u16string(baseUrl.begin(), baseUrl.end()));
    EXPECT_TRUE(Report().Alerts().empty());
    // The completion is taken once.
    EXPECT_FALSE(controller.CreateLibraryPart());
    // The second call took nothing, so the dialog was not closed again.
    EXPECT_EQ(view.closes.size(), 1u);
}

TEST_F(BrowserControllerDownload, CreationOutcomes)
{
    struct Case {
        const char* what;
        bool modifyMode;
        bool acceptName;
        const char* cadFile;
        const char* typedName;
        bool created;
        bool alert;
    } cases[] = {
        {"new product", false, true, "/files/model.xml", "Part A", true, false},
        {"modify mode keeps the index", true, true, "/files/model.xml", "Part B", true, false},
        {"failed creation, modify mode", true, true, "/files/broken.xml", "Part C", false, true},
        {"failed creation", false, true, "/files/broken.xml", "Part D", false, true},
        {"declined name", false, false, "/files/model.xml", "Part E", false, false},
        {"declined name, modify mode", true, false, "/files/model.xml", "Part F", false, false},
    };
    for (const auto& c : cases) {
        Report().Clear();
        // Modify mode goes with the configurator path, as the dialog pairs them.
        BrowserController controller(LibraryUrl(), c.modifyMode ? kConfiguratorPath : kCatalogueBrowserPath,
                                     c.modifyMode);
        TestBrowserView view(controller);
        view.acceptName = c.acceptName;
        view.typedName = ostrel::Utf8ToWString(c.typedName);
        controller.SetView(&view);
        ASSERT_EQ(controller.StartDownload(Payload("/ready", c.cadFile)), DownloadStart::Started) << c.what;
        ASSERT_TRUE(view.WaitFinished()) << c.what;
        // True whenever a finished download was there to take, whatever came of it; the outcome is
        // read from the store, the alerts and the closes.
        ASSERT_TRUE(controller.CreateLibraryPart()) << c.what;

        const auto part = Store().FindByName(std::string(c.typedName));
        EXPECT_EQ(part.has_value(), c.created) << c.what;
        // Only a part made in modify mode records its index in the store; every other outcome
        // leaves 0.
        EXPECT_EQ(controller.CreatedLibPartIndex(), c.created && c.modifyMode ? part->index : 0) << c.what;
        if (c.created && c.modifyMode) {
            EXPECT_GT(controller.CreatedLibPartIndex(), 0) << c.what;
        }
        // A failed build gives exactly one alert, while a declined name gives none.
        EXPECT_EQ(Report().Alerts(), c.alert ? std::vector<std::string>{"Error while creating library part!"}
                                             : std::vector<std::string>{})
            << c.what;
        // Closed accepted whenever a name was accepted, a failed creation too.
        EXPECT_EQ(view.closes, std::vector<bool>{c.acceptName}) << c.what;
        // One proposal per completion, broken files included, because the name is asked before the
        // part is built.
        EXPECT_EQ(view.proposals.size(), 1u) << c.what;
        EXPECT_FALSE(controller.IsDownloadBusy()) << c.what;
    }
}

TEST_F(BrowserControllerDownload, AFailedDownloadMakesNothingAndKeepsTheDialogOpen)
{
    for (bool modifyMode : {false, true}) {
        Report().Clear();
        BrowserController controller(LibraryUrl(), modifyMode ? kConfiguratorPath : kCatalogueBrowserPath, modifyMode);
        TestBrowserView view(controller);
        controller.SetView(&view);
        // missing.xml is not served, so the worker finishes with a failed download.
        ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/missing.xml")), DownloadStart::Started);
        const std::string folder = ostrel::WStringToUtf8(controller.Job()->FolderName());
        ASSERT_TRUE(view.WaitFinished());
        // A failed download is still a completion to take. It alerts instead of proposing a name
        // and does not close the dialog.
        ASSERT_TRUE(controller.CreateLibraryPart());
        EXPECT_TRUE(controller.DownloadFailed());
        EXPECT_EQ(Report().Alerts(),
                  std::vector<std::string>{"Error while downloading the product! Nothing was added."});
        EXPECT_TRUE(view.proposals.empty());
        EXPECT_TRUE(view.closes.empty());
        EXPECT_FALSE(controller.IsDownloadBusy());
        EXPECT_EQ(controller.CreatedLibPartIndex(), 0);
        EXPECT_TRUE(Store().Parts().empty());
        // The failed download's folder went with everything in it.
        EXPECT_FALSE(boost::filesystem::exists(TempFolder() / folder));
        // Taken once; the next message starts afresh.
        EXPECT_FALSE(controller.CreateLibraryPart());
        // A new message clears DownloadFailed.
        ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/model.xml")), DownloadStart::Started);
        EXPECT_FALSE(controller.DownloadFailed());
        // Ends the new job before this pass's controller goes out of scope.
        controller.CancelDownload();
    }
}

// A transfer of the browser road past its bound: the message's callback (when the
// message is taken, no alert: the download goes on) or an artifact (before the
// download's alert). One line names the bound and the address.
TEST_F(BrowserControllerDownload, ADownloadPastItsBoundSaysWhichBeforeTheAlert)
{
    // 1025 bytes, one over the 1024-byte bound the cases set.
    server_.AddFile("/files/large.xml", std::string(1025, 'x'));
    server_.AddFile("/large-ack", std::string(1025, 'a'));
    const std::string failure = "Error while downloading the product! Nothing was added.";
    auto line = [this](const std::string& path) {
        return "Tarvel: the transfer from " + server_.Url(path) + " was stopped: the answer is larger than 1024 bytes.";
    };
    const struct {
        const char* what;
        const char* callback;
        const char* cadFile;
        // The bound of the texts or of the artifacts is 1024 bytes.
        bool smallTexts;
        std::vector<std::string> linesAtStart;
        std::vector<std::string> lines;
        bool failed;
    } cases[] = {
        {"an artifact", "/ack", "/files/large.xml", false, {}, {line("/files/large.xml"), failure}, true},
        {"the callback's answer", "/large-ack", "/files/model.xml", true, {line("/large-ack")}, {line("/large-ack")},
         false},
    };
    for (const auto& c : cases) {
        Deployment deployment = CurrentDeployment();
        (c.smallTexts ? deployment.maxTextBytes : deployment.maxZipBytes) = 1024;
        const ScopedDeployment small(deployment);
        Report().Clear();
        BrowserController controller(LibraryUrl(), kCatalogueBrowserPath, false);
        TestBrowserView view(controller);
        controller.SetView(&view);
        // Decoded so that the callback address can be swapped for the case's one, then encoded
        // again.
        std::string json = Base64Decode(Payload("/ready", c.cadFile));
        json.replace(json.find(server_.Url("/ack")), server_.Url("/ack").size(), server_.Url(c.callback));
        ASSERT_EQ(controller.StartDownload(Base64Encode(json)), DownloadStart::Started) << c.what;
        // A callback past its bound is reported while StartDownload runs. An artifact past its
        // bound is reported only after the worker has ended.
        EXPECT_EQ(Report().Lines(), c.linesAtStart) << c.what;
        ASSERT_TRUE(view.WaitFinished()) << c.what;
        ASSERT_TRUE(controller.CreateLibraryPart()) << c.what;
        EXPECT_EQ(controller.DownloadFailed(), c.failed) << c.what;
        EXPECT_EQ(Report().Lines(), c.lines) << c.what;
        EXPECT_EQ(Report().Alerts(), c.failed ? std::vector<std::string>{failure} : std::vector<std::string>{})
            << c.what;
        // An oversized callback answer does not stop the download, so one part is still made; a
        // refused artifact leaves none.
        EXPECT_EQ(Store().Parts().size(), c.failed ? 0u : 1u) << c.what;
    }
    // Across both cases, every host call came from the user-interface thread.
    EXPECT_TRUE(Host().CallsOffUiThread().empty());
}

TEST_F(BrowserControllerDownload, AnInvalidMessageIsReportedAndStartsNothing)
{
    // Not Base64, Base64 that is no JSON, an Artifacts value that is no array, and 1001 unclosed
    // brackets.
    const std::string cases[] = {
        "not Base64!",
        Base64Encode("no JSON"),
        Base64Encode("{\"Artifacts\":5}"),
        Base64Encode(std::string(1001, '[')),
    };
    for (const auto& payload : cases) {
        Report().Clear();
        BrowserController controller(LibraryUrl(), kCatalogueBrowserPath, false);
        TestBrowserView view(controller);
        controller.SetView(&view);
        EXPECT_EQ(controller.StartDownload(payload), DownloadStart::InvalidToken) << payload;
        EXPECT_EQ(Report().Alerts(), std::vector<std::string>{"ERROR: invalid token"}) << payload;
        EXPECT_FALSE(controller.IsDownloadBusy());
        EXPECT_EQ(controller.Job(), nullptr);
        EXPECT_FALSE(controller.CreateLibraryPart());
    }
    // No invalid message started a worker thread.
    EXPECT_EQ(standin::win::LiveThreads(), 0);
}

TEST_F(BrowserControllerDownload, OnlyTheJobStartedLastCompletes)
{
    BrowserController controller(LibraryUrl(), kCatalogueBrowserPath, false);
    TestBrowserView view(controller);
    view.typedName = L"Last";
    controller.SetView(&view);

    // A first message still waits when a second one is taken: the first is let go.
    ASSERT_EQ(controller.StartDownload(Payload("/never", "/files/model.xml")), DownloadStart::Started);
    // Kept to check, after it is replaced, how the first job ended.
    const auto first = controller.Job();
    ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/other.xml")), DownloadStart::Started);
    const std::string folder = ostrel::WStringToUtf8(controller.Job()->FolderName());
    // The replaced job ends on its own while still polling /never; it never asks for model.xml, as
    // the call count below shows.
    ASSERT_TRUE(first->Join(10s));
    EXPECT_EQ(first->End(), DownloadEnd::CancelledWaiting);
    ASSERT_TRUE(view.WaitFinished());
    ASSERT_TRUE(controller.CreateLibraryPart());
    EXPECT_EQ(controller.Artifacts().localPaths[1], TempPathText(folder + "\\other.xml"));
    EXPECT_EQ(server_.CallCount("/files/model.xml"), 0);
    EXPECT_TRUE(Store().FindByName(std::string("Last")));
}

TEST_F(BrowserControllerDownload, AStaleCompletionCreatesNothing)
{
    BrowserController controller(LibraryUrl(), kCatalogueBrowserPath, false);
    TestBrowserView view(controller);
    controller.SetView(&view);

    // Finished, then cancelled before the dialog took the completion.
    ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/model.xml")), DownloadStart::Started);
    // A finish count of 1, since this is the view's first download.
    ASSERT_TRUE(view.WaitFinished(1));
    controller.CancelDownload();
    EXPECT_FALSE(controller.IsDownloadBusy());
    // Cancelling dropped the finished job, so there is no completion left to take.
    EXPECT_FALSE(controller.CreateLibraryPart());

    // Finished, then superseded by a message whose download still waits.
    ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/model.xml")), DownloadStart::Started);
    // The view's count is cumulative, so the second finish is awaited with 2.
    ASSERT_TRUE(view.WaitFinished(2));
    ASSERT_EQ(controller.StartDownload(Payload("/never", "/files/model.xml")), DownloadStart::Started);
    // The waiting message replaced the finished job, so its completion is gone while the new job
    // is still busy.
    EXPECT_FALSE(controller.CreateLibraryPart());
    EXPECT_TRUE(controller.IsDownloadBusy());
    controller.CancelDownload();

    EXPECT_TRUE(view.proposals.empty());
    EXPECT_TRUE(view.closes.empty());
    EXPECT_TRUE(Store().Parts().empty());
}

TEST_F(BrowserControllerDownload, ClosingTheDialogLetsGoOfTheWorkerWhileItWaitsOrDownloads)
{
    // slow.xml sends its first byte, stalls 400 ms, then sends the rest, so the worker is
    // mid-download when the dialog closes.
    server_.AddStall("/files/slow.xml", "<", 400ms, "x/>");
    struct Case {
        const char* what;
        const char* semaphore;
        const char* cadFile;
        // The request the worker is in (or has made twice, when polling) as the dialog closes.
        const char* inFlight;
        int requests;
        // The dialog clears its view itself, or only its controller goes.
        bool viewLetsGo;
        DownloadEnd end;
    } cases[] = {
        {"waiting, controller destroyed", "/never", "/files/model.xml", "/never", 2, false,
         DownloadEnd::CancelledWaiting},
        {"waiting, view cleared", "/never", "/files/model.xml", "/never", 2, true, DownloadEnd::CancelledWaiting},
        {"downloading, controller destroyed", "/ready", "/files/slow.xml", "/files/slow.xml", 1, false,
         DownloadEnd::CancelledDownloading},
        {"downloading, view cleared", "/ready", "/files/slow.xml", "/files/slow.xml", 1, true,
         DownloadEnd::CancelledDownloading},
    };
    for (const auto& c : cases) {
        auto controller = std::make_unique<BrowserController>(LibraryUrl(), kCatalogueBrowserPath, false);
        auto view = std::make_unique<TestBrowserView>(*controller);
        controller->SetView(view.get());
        const int before = server_.CallCount(c.inFlight);
        ASSERT_EQ(controller->StartDownload(Payload(c.semaphore, c.cadFile)), DownloadStart::Started) << c.what;
        const auto job = controller->Job();
        // Spins until the worker is inside the request the case names, so the close meets the job
        // in the intended state.
        while (server_.CallCount(c.inFlight) < before + c.requests)
            std::this_thread::sleep_for(1ms);

        if (c.viewLetsGo) {
            // Clearing the view lets go of the job at once, before the controller itself goes.
            controller->SetView(nullptr);
            EXPECT_FALSE(controller->IsDownloadBusy()) << c.what;
            EXPECT_EQ(controller->Job(), nullptr) << c.what;
        }
        // Destroying the controller does not wait for the worker; the job lives on through the
        // pointer taken from Job().
        controller.reset();
        // From here the worker goes on alone, and nothing it does reaches the view.
        const int calls = view->WorkerCalls();
        ASSERT_TRUE(job->Join(10s)) << c.what;
        // No worker call reached the view after the controller went, which is why the view can be
        // destroyed below.
        EXPECT_EQ(view->WorkerCalls(), calls) << c.what;
        EXPECT_EQ(job->End(), c.end) << c.what;
        // A cancelled job reports no finished artifacts.
        EXPECT_FALSE(job->FinishedArtifacts()) << c.what;
        view.reset();
    }
    // Every worker thread, the abandoned ones included, ended within 10 seconds.
    EXPECT_TRUE(standin::win::WaitForAllThreads(10s));
}

// A message taken while the last one's CAD data stalls or never ends, with files of the
// same names: the first is let go of, and cleans up only what it made, however late;
// the second becomes its part.
TEST_F(BrowserControllerDownload, AReplacedDownloadLeavesTheNextOnesFilesAlone)
{
    // The long stall time and the large zip bound keep the first job from ending through its own
    // limits; only the second message ends it.
    Deployment patient = TestDeployment();
    patient.stallTime = 600s;
    patient.maxZipBytes = std::uint64_t{1} << 40;
    const ScopedDeployment scoped(patient);
    MisbehavingServer misbehaving;
    // One server stalls after its headers, the other sends chunks without end; both serve a file
    // named model.xml, like the second message.
    for (const auto way : {MisbehavingServer::Way::StallAfterHeaders, MisbehavingServer::Way::EndlessChunked}) {
        const char* what = MisbehavingServer::Name(way);
        Report().Clear();
        BrowserController controller(LibraryUrl(), kCatalogueBrowserPath, false);
        TestBrowserView view(controller);
        view.typedName = ostrel::Utf8ToWString(std::string("Second ") + what);
        controller.SetView(&view);
        const std::string json = "{\"CallbackUrl\":\"" + server_.Url("/ack") + "\",\"Artifacts\":["
                                 "{\"FileType\":\"CadFile\",\"SourceUrl\":\"" + misbehaving.Url(way, "model.xml") +
                                 "\"}]}";
        const int requests = misbehaving.Requests();
        ASSERT_EQ(controller.StartDownload(Base64Encode(json)), DownloadStart::Started) << what;
        const auto first = controller.Job();
        // Waits for the misbehaving server's request, so the second message replaces a job that is
        // downloading.
        while (misbehaving.Requests() == requests)
            std::this_thread::sleep_for(1ms);

        ASSERT_EQ(controller.StartDownload(Payload("/ready", "/files/model.xml")), DownloadStart::Started) << what;
        ASSERT_TRUE(view.WaitFinished()) << what;
        // The first job must end within 5 seconds of being replaced, although its server never
        // finishes.
        ASSERT_TRUE(first->Join(5s)) << what;
        EXPECT_EQ(first->End(), DownloadEnd::CancelledDownloading) << what;
        ASSERT_TRUE(controller.CreateLibraryPart()) << what;
        EXPECT_TRUE(Store().FindByName(ostrel::WStringToUtf8(view.typedName))) << what;
        // No alert, so the first job's late cleanup did not remove the second job's model.xml.
        EXPECT_TRUE(Report().Alerts().empty()) << ::testing::PrintToString(Report().Alerts());
    }
}

}  // namespace
}  // namespace tarvel::testing
