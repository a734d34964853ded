/*
 * Drives artifact downloads end to end against local test servers. A DownloadJob built by
 * MakeArtifacts is either run on the calling thread with RunArtifactsDownload, or started on a
 * worker with StartArtifactsDownload and then joined, cancelled or detached. A RecordingView
 * records the progress values and finish calls the job reports. The tests compare these, the job's
 * end state, the localPaths from FinishedArtifacts and the files under the job's folder in Temp.
 * Several tests replace the Deployment settings for their scope to change poll periods, stall time
 * and byte bounds. Further tests cover file naming, message bounds, refused addresses, folder
 * locks and the Windows thread functions.
 */
#include "MisbehavingServer.hpp"
#include "TransferFixture.hpp"
#include "ZipMaker.hpp"

#include "standin/Base.hpp"
#include "transfer/ClipboardMessage.hpp"
#include "transfer/Download.hpp"
#include "transfer/Pictures.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;

// Adds helpers that locate a job's own folder under Temp, plus one RecordingView for tests that
// need only one.
class DownloadWorker : public TransferFixture {
protected:
    // The job's folder in Temp, and the path text of a file there.
    boost::filesystem::path JobFolder(const DownloadJob& job) const
    {
        return TempFolder() / ostrel::WStringToUtf8(job.FolderName());
    }
    // Joins the folder and the name with a backslash, the form the tests expect in localPaths.
    std::string JobPathText(const DownloadJob& job, const std::string& name) const
    {
        return TempPathText(ostrel::WStringToUtf8(job.FolderName()) + "\\" + name);
    }

    RecordingView view;
};

// The semaphore answers not ready three times and ready on the fourth request, then the three
// files load. Progress moves in steps of 25 because all four artifacts count, the semaphore
// included. The semaphore's entry in localPaths is empty, while the files keep their message
// order.
TEST_F(DownloadWorker, SemaphoreThenThreeFiles)
{
    CatalogueServer server;
    server.AddSemaphore("/sem", 3);
    server.AddFile("/f/model.xml", "<m/>");
    server.AddFile("/f/attr.txt", "attr");
    server.AddFile("/f/sheet.xml", "<s/>");
    DownloadJob job(MakeArtifacts({{"CadFile", server.Url("/f/model.xml")},
                                   {"SemaphoreFile", server.Url("/sem")},
                                   {"AttributeFile", server.Url("/f/attr.txt")},
                                   {"ProductDataSheet", server.Url("/f/sheet.xml")}},
                                  &view));
    EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
    EXPECT_EQ(server.CallCount("/sem"), 4);
    EXPECT_EQ(view.Progress(), (std::vector<std::int16_t>{25, 50, 75, 100}));
    EXPECT_EQ(view.Finished(), 1);
    auto done = job.FinishedArtifacts();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->localPaths, (std::vector<std::string>{JobPathText(job, "model.xml"), "",
                                                         JobPathText(job, "attr.txt"), JobPathText(job, "sheet.xml")}));
    EXPECT_EQ(ReadFile(JobFolder(job) / "sheet.xml"), "<s/>");
}

// Progress is 100 × step / artifact count, truncated. The semaphore wait always counts as step 1
// but is reported only when a semaphore exists, and each file adds one step. Worked: two
// semaphores and one file make 3 artifacts, so the wait reports 33 and the file 66. Three files
// without a semaphore report 200/3, 300/3 and 400/3, giving 66, 100 and 133. No artifacts reports
// nothing.
TEST_F(DownloadWorker, ProgressTable)
{
    CatalogueServer server;
    server.AddFile("/ready", "");
    server.AddFile("/a", "a");
    // Nothing listens on UnusedPort, so probes of this address fail to connect; the test requires
    // such a semaphore to count as ready.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/sem";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> artifacts;
        std::vector<std::int16_t> progress;
    } cases[] = {
        {"no artifacts", {}, {}},
        {"ready at once", {{"SemaphoreFile", server.Url("/ready")}, {"CadFile", server.Url("/a")}}, {50, 100}},
        {"unreachable semaphore counts as ready", {{"SemaphoreFile", unreachable}, {"CadFile", server.Url("/a")}},
         {50, 100}},
        {"two semaphores", {{"SemaphoreFile", server.Url("/ready")}, {"SemaphoreFile", unreachable},
                            {"CadFile", server.Url("/a")}}, {33, 66}},
        {"no semaphore", {{"CadFile", server.Url("/a")}, {"AttributeFile", server.Url("/a")},
                          {"ProductDataSheet", server.Url("/a")}}, {66, 100, 133}},
    };
    for (const auto& c : cases) {
        RecordingView caseView;
        DownloadJob job(MakeArtifacts(c.artifacts, &caseView));
        EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished) << c.what;
        EXPECT_EQ(caseView.Progress(), c.progress) << c.what;
        EXPECT_EQ(caseView.Finished(), 1) << c.what;
    }
    // /ready appears in two rows and is probed once in each, so a semaphore found ready is not
    // asked again.
    EXPECT_EQ(server.CallCount("/ready"), 2);
}

// This semaphore never turns ready during the test. After at least three probes the view reports
// cancellation. The job must then end as CancelledWaiting with no progress, no finish call and no
// artifacts, and the file is never requested.
TEST_F(DownloadWorker, CancelWhileWaitingEndsSilently)
{
    CatalogueServer server;
    server.AddSemaphore("/sem", 1000000);
    auto job = StartArtifactsDownload(MakeArtifacts({{"SemaphoreFile", server.Url("/sem")},
                                                     {"CadFile", server.Url("/a")}}, &view));
    ASSERT_TRUE(job);
    while (server.CallCount("/sem") < 3)
        std::this_thread::sleep_for(1ms);
    view.SetCancelled(true);
    ASSERT_TRUE(job->Join(10s));
    EXPECT_EQ(job->End(), DownloadEnd::CancelledWaiting);
    EXPECT_TRUE(view.Progress().empty());
    EXPECT_EQ(view.Finished(), 0);
    EXPECT_FALSE(job->FinishedArtifacts());
    EXPECT_EQ(server.CallCount("/a"), 0);
}

// Cancellation is seen before the first probe, so even a ready semaphore is never requested.
TEST_F(DownloadWorker, CancelledBeforeTheFirstProbeProbesNothing)
{
    CatalogueServer server;
    server.AddFile("/ready", "");
    view.SetCancelled(true);
    DownloadJob job(MakeArtifacts({{"SemaphoreFile", server.Url("/ready")}}, &view));
    EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::CancelledWaiting);
    EXPECT_EQ(server.CallCount("/ready"), 0);
}

// The wait reports 33 and the first file 66, at which point the view reports cancellation. The
// second file is then never requested, and no finish is reported.
TEST_F(DownloadWorker, CancelAfterADownloadStopsBeforeTheNext)
{
    CatalogueServer server;
    server.AddFile("/ready", "");
    server.AddFile("/a.xml", "a");
    server.AddFile("/b.xml", "b");
    view.CancelAtProgress(66);
    DownloadJob job(MakeArtifacts({{"SemaphoreFile", server.Url("/ready")}, {"CadFile", server.Url("/a.xml")},
                                   {"ProductDataSheet", server.Url("/b.xml")}},
                                  &view));
    EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::CancelledDownloading);
    EXPECT_EQ(view.Progress(), (std::vector<std::int16_t>{33, 66}));
    EXPECT_EQ(view.Finished(), 0);
    EXPECT_EQ(server.CallCount("/b.xml"), 0);
}

// With a 60 s poll period the worker sleeps between probes, so Cancel must wake it for the join to
// end in well under 5 s.
TEST_F(DownloadWorker, TheOwnersCancelWakesAWaitingWorkerAtOnce)
{
    // A long poll period: only the wake-up can end the wait quickly.
    Deployment slow = TestDeployment();
    slow.semaphorePollPeriod = 60s;
    ScopedDeployment scoped(slow);
    CatalogueServer server;
    server.AddSemaphore("/sem", 1000000);
    auto job = StartArtifactsDownload(MakeArtifacts({{"SemaphoreFile", server.Url("/sem")}}, &view));
    ASSERT_TRUE(job);
    while (server.CallCount("/sem") < 1)
        std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    job->Cancel();
    ASSERT_TRUE(job->Join(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(job->End(), DownloadEnd::CancelledWaiting);
}

// Detach cuts the first job off from its view, which is destroyed right after. The job must stop
// waiting by itself and never touch the freed view. Meanwhile a second job reports to its own
// view: one file without a semaphore reports 200, which is step 2 over 1 artifact.
TEST_F(DownloadWorker, ADetachedJobNeverReachesItsViewAndANewJobTakesOver)
{
    CatalogueServer server;
    server.AddSemaphore("/sem1", 1000000);
    server.AddFile("/two.xml", "two");
    auto view1 = std::make_unique<RecordingView>();
    auto first = StartArtifactsDownload(MakeArtifacts({{"SemaphoreFile", server.Url("/sem1")},
                                                       {"CadFile", server.Url("/one.xml")}}, view1.get()));
    ASSERT_TRUE(first);
    while (server.CallCount("/sem1") < 2)
        std::this_thread::sleep_for(1ms);
    // The owner drops the first download and its view goes away at once.
    first->Detach();
    view1.reset();
    auto second = StartArtifactsDownload(MakeArtifacts({{"CadFile", server.Url("/two.xml")}}, &view));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->Join(10s));
    ASSERT_TRUE(first->Join(10s));
    EXPECT_EQ(first->End(), DownloadEnd::CancelledWaiting);
    EXPECT_FALSE(first->FinishedArtifacts());
    auto done = second->FinishedArtifacts();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->localPaths, std::vector<std::string>{JobPathText(*second, "two.xml")});
    EXPECT_EQ(view.Finished(), 1);
    EXPECT_EQ(view.Progress(), std::vector<std::int16_t>{200});
}

// The owner's handle goes out of scope while the semaphore is still pending, and no view is given.
// The job must still finish on its worker thread, write its file and let the thread exit.
TEST_F(DownloadWorker, TheJobOutlivesAnOwnerThatLetsGo)
{
    CatalogueServer server;
    server.AddSemaphore("/sem", 2);
    server.AddFile("/a.xml", "a");
    boost::filesystem::path folder;
    {
        auto job = StartArtifactsDownload(MakeArtifacts({{"SemaphoreFile", server.Url("/sem")},
                                                         {"CadFile", server.Url("/a.xml")}}, nullptr));
        ASSERT_TRUE(job);
        folder = JobFolder(*job);
    }
    // Waits on every thread in the standin::win registry, the job's worker among them.
    ASSERT_TRUE(standin::win::WaitForAllThreads(10s));
    EXPECT_EQ(ReadFile(folder / "a.xml"), "a");
    EXPECT_EQ(standin::win::LiveThreads(), 0);
}

// Two artifacts whose addresses both end in model.xml: the second is written as model_2.xml. The
// third address's last element, %2e%2e, decodes to "..". It must not make the download fail, and
// only the first two paths are checked.
TEST_F(DownloadWorker, SameLastElementsDoNotOverwriteEachOther)
{
    CatalogueServer server;
    server.AddFile("/cad/model.xml", "cad");
    server.AddFile("/sheet/model.xml", "sheet");
    server.AddFile("/bad/..", "dots");
    DownloadJob job(MakeArtifacts({{"CadFile", server.Url("/cad/model.xml")},
                                   {"ProductDataSheet", server.Url("/sheet/model.xml")},
                                   {"AttributeFile", server.Url("/bad/%2e%2e")}},
                                  &view));
    EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
    auto done = job.FinishedArtifacts();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->localPaths[0], JobPathText(job, "model.xml"));
    EXPECT_EQ(done->localPaths[1], JobPathText(job, "model_2.xml"));
    EXPECT_EQ(ReadFile(JobFolder(job) / "model.xml"), "cad");
    EXPECT_EQ(ReadFile(JobFolder(job) / "model_2.xml"), "sheet");
}

// A clipboard message is built by framing the Base64 JSON between kMessageStart and kMessageEnd,
// then read, decoded and parsed. Parsing requests the callback address exactly once. The zip
// artifact is unpacked into a folder named after the archive without its extension. The archive
// itself is removed, and localPaths names product.xml inside that folder.
TEST_F(DownloadWorker, FromTheClipboardToUnpackedArtifactsOnAWorkerThread)
{
    CatalogueServer server;
    server.AddCallback("/ack");
    server.AddSemaphore("/sem", 2);
    server.AddFile("/files/cad.zip", MakeZip({{"product.xml", "<geom/>"}, {"product.png", "png"}}));
    server.AddFile("/files/sheet.xml", "<ProductDataSheet/>");
    const std::string json = "{\"CallbackUrl\":\"" + server.Url("/ack") +
                             "\",\"CatalogName\":\"acme\",\"Artifacts\":["
                             "{\"FileType\":\"SemaphoreFile\",\"SourceUrl\":\"" + server.Url("/sem") + "\"},"
                             "{\"FileType\":\"CadFile\",\"SourceUrl\":\"" + server.Url("/files/cad.zip") + "\"},"
                             "{\"FileType\":\"ProductDataSheet\",\"SourceUrl\":\"" + server.Url("/files/sheet.xml") +
                             "\"}]}";
    ASSERT_TRUE(standin::win::SetClipboardBytes(std::string(kMessageStart) + Base64Encode(json) + kMessageEnd));

    std::string lastPayload;
    ASSERT_TRUE(ReadClipboardMessage(nullptr, lastPayload));
    CatalogueArtifacts artifacts;
    std::string catalog;
    ASSERT_TRUE(ParseArtifactsMessage(Base64Decode(lastPayload), artifacts, catalog));
    EXPECT_EQ(catalog, "acme");
    EXPECT_EQ(server.CallCount("/ack"), 1);
    artifacts.view = &view;
    auto job = StartArtifactsDownload(std::move(artifacts));
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->Join(20s));
    EXPECT_EQ(view.Progress(), (std::vector<std::int16_t>{33, 66, 100}));
    EXPECT_EQ(view.Finished(), 1);
    auto done = job->FinishedArtifacts();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->fileTypes, (std::vector<std::string>{"SemaphoreFile", "CadFile", "ProductDataSheet"}));
    EXPECT_EQ(done->localPaths[1], JobPathText(*job, "cad\\product.xml"));
    EXPECT_EQ(ReadFile(JobFolder(*job) / "cad" / "product.png"), "png");
    EXPECT_EQ(ReadFile(JobFolder(*job) / "sheet.xml"), "<ProductDataSheet/>");
    EXPECT_FALSE(boost::filesystem::exists(JobFolder(*job) / "cad.zip"));
    // The finished result holds no view pointer.
    EXPECT_EQ(done->view, nullptr);
}

TEST_F(DownloadWorker, ATempFolderThatCannotBeFoundFailsTheDownload)
{
    CatalogueServer server;
    server.AddFile("/a.xml", "a");
    // Makes the lookup of the Temp location fail with the arguments shown. The job then ends
    // Failed, yet still reports one finish, so the owner learns of the end and finds IsFailed
    // true.
    standin::base::FailSpecialLocation(0x4711, 100);
    auto job = StartArtifactsDownload(MakeArtifacts({{"CadFile", server.Url("/a.xml")}}, &view));
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->Join(10s));
    // Reset right after the join, so later tests see normal lookups.
    standin::base::FailSpecialLocation(0, 0);
    EXPECT_EQ(job->End(), DownloadEnd::Failed);
    EXPECT_TRUE(job->IsFailed());
    EXPECT_FALSE(job->FinishedArtifacts());
    // The owner hears of the end, and finds the job failed.
    EXPECT_EQ(view.Finished(), 1);
}

// A job let go of only after the next one, with files of the same names, finished:
// what the first cleans up is its own, and the next one's files stay whole.
TEST_F(DownloadWorker, AJobLetGoOfLateRemovesOnlyWhatItMade)
{
    // A 600 s stall time and a 2^40-byte zip bound, so that neither setting ends the first job and
    // only Detach does.
    Deployment patient = TestDeployment();
    patient.stallTime = std::chrono::seconds(600);
    patient.maxZipBytes = std::uint64_t{1} << 40;
    const ScopedDeployment scoped(patient);
    MisbehavingServer misbehaving;
    CatalogueServer server;
    server.AddFile("/next/model.xml", "<next/>");
    server.AddFile("/next/sheet.xml", "<sheet/>");
    // Two misbehaviours, headers followed by silence and an endless chunked body, each leave the
    // first job hanging mid-download.
    for (const auto way : {MisbehavingServer::Way::StallAfterHeaders, MisbehavingServer::Way::EndlessChunked}) {
        const char* what = MisbehavingServer::Name(way);
        RecordingView firstView;
        const int requests = misbehaving.Requests();
        auto first = StartArtifactsDownload(MakeArtifacts({{"CadFile", misbehaving.Url(way, "model.xml")}}, &firstView));
        ASSERT_TRUE(first) << what;
        // Waits for the first job's request to arrive, so the first job is mid-transfer while the
        // next one runs.
        while (misbehaving.Requests() == requests)
            std::this_thread::sleep_for(1ms);

        RecordingView nextView;
        DownloadJob next(MakeArtifacts({{"CadFile", server.Url("/next/model.xml")},
                                        {"ProductDataSheet", server.Url("/next/sheet.xml")}},
                                       &nextView));
        // Separate folder names are what keep the first job's later cleanup away from the next
        // job's files.
        EXPECT_NE(next.FolderName(), first->FolderName()) << what;
        ASSERT_EQ(RunArtifactsDownload(next), DownloadEnd::Finished) << what;
        // Detached only after the next job finished. The first job must then end
        // CancelledDownloading, remove its own folder and report nothing to its view.
        first->Detach();
        ASSERT_TRUE(first->Join(5s)) << what;
        EXPECT_EQ(first->End(), DownloadEnd::CancelledDownloading) << what;

        const auto done = next.FinishedArtifacts();
        ASSERT_TRUE(done) << what;
        EXPECT_EQ(done->localPaths, (std::vector<std::string>{JobPathText(next, "model.xml"),
                                                             JobPathText(next, "sheet.xml")}))
            << what;
        EXPECT_EQ(ReadFile(JobFolder(next) / "model.xml"), "<next/>") << what;
        EXPECT_EQ(ReadFile(JobFolder(next) / "sheet.xml"), "<sheet/>") << what;
        EXPECT_FALSE(boost::filesystem::exists(JobFolder(*first))) << what;
        EXPECT_EQ(firstView.Finished(), 0) << what;
    }
}

// The files the add-on keeps beside the downloads (the installer and the administrator's
// copies in Temp, the settings above it) can be taken by no artifact and no archive
// entry, whatever the letter case of its name.
TEST_F(DownloadWorker, NoArtifactOrEntryTakesTheNameOfAFileKeptBesideThem)
{
    // Settings.xml sits one level above Temp, and the installer and the ModifyElement file sit in
    // Temp itself. None of the three may be overwritten.
    const boost::filesystem::path settings = TempFolder().parent_path() / "Settings.xml";
    WriteFile(TempFolder() / "installer.exe", "the signed installer");
    WriteFile(TempFolder() / "ModifyElement_20260101010203.xml", "<options/>");
    WriteFile(settings, "<Settings/>");
    CatalogueServer server;
    server.AddFile("/a/installer.exe", "not the installer");
    server.AddFile("/b/cad.zip", MakeZip({{"INSTALLER.EXE", "nor this"},
                                          {"Settings.xml", "<x/>"},
                                          {"ModifyElement_20260101010203.xml", "<x/>"},
                                          {"model.xml", "<m/>"}}));
    server.AddFile("/c/model.xml", "<sheet/>");
    server.AddFile("/d/Installer.Exe", "nor this");
    // Two artifacts are named like the installer in different letter cases, and the zip holds
    // entries named like all three kept files.
    DownloadJob job(MakeArtifacts({{"AttributeFile", server.Url("/a/installer.exe")},
                                   {"CadFile", server.Url("/b/cad.zip")},
                                   {"ProductDataSheet", server.Url("/c/model.xml")},
                                   {"AttributeFile", server.Url("/d/Installer.Exe")}},
                                  &view));
    ASSERT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
    const auto done = job.FinishedArtifacts();
    ASSERT_TRUE(done);
    // Inside the job folder, installer.exe is a free name. The fourth artifact, Installer.Exe,
    // differs from it only in case and so becomes Installer_2.Exe.
    EXPECT_EQ(done->localPaths, (std::vector<std::string>{JobPathText(job, "installer.exe"),
                                                         JobPathText(job, "cad\\model.xml"),
                                                         JobPathText(job, "model.xml"),
                                                         JobPathText(job, "Installer_2.Exe")}));
    EXPECT_EQ(ReadFile(TempFolder() / "installer.exe"), "the signed installer");
    EXPECT_EQ(ReadFile(TempFolder() / "ModifyElement_20260101010203.xml"), "<options/>");
    EXPECT_EQ(ReadFile(settings), "<Settings/>");
    // Temp ends up holding only the job's folder and the two kept files; nothing was written
    // beside them.
    EXPECT_EQ(FileNames(TempFolder()), (std::vector<std::string>{ostrel::WStringToUtf8(job.FolderName()),
                                                                 "ModifyElement_20260101010203.xml",
                                                                 "installer.exe"}));
    // Nor does an artifact or an entry take the name of another artifact of the same
    // product, in any letter case.
    EXPECT_EQ(ReadFile(JobFolder(job) / "installer.exe"), "not the installer");
    EXPECT_EQ(ReadFile(JobFolder(job) / "Installer_2.Exe"), "nor this");
    EXPECT_EQ(ReadFile(JobFolder(job) / "model.xml"), "<sheet/>");
    EXPECT_EQ(ReadFile(JobFolder(job) / "cad" / "model.xml"), "<m/>");
}

// A zip's entries go into a folder of its own, which takes a free name beside an
// artifact of that name, in any letter case.
TEST_F(DownloadWorker, AnArchivesFolderTakesAFreeNameBesideAnArtifactOfThatName)
{
    // For both /x/a and /x/A, the first artifact takes that name. The archive a.zip would unpack
    // into "a", so its folder takes "a_2" instead.
    CatalogueServer server;
    server.AddFile("/x/a", "the first artifact");
    server.AddFile("/x/A", "the first artifact");
    server.AddFile("/y/a.zip", MakeZip({{"model.xml", "<m/>"}}));
    for (const char* first : {"/x/a", "/x/A"}) {
        RecordingView caseView;
        DownloadJob job(MakeArtifacts({{"AttributeFile", server.Url(first)}, {"CadFile", server.Url("/y/a.zip")}},
                                      &caseView));
        ASSERT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished) << first;
        const auto done = job.FinishedArtifacts();
        ASSERT_TRUE(done) << first;
        EXPECT_EQ(done->localPaths[1], JobPathText(job, "a_2\\model.xml")) << first;
        // first + 3 skips "/x/", leaving the file name as the artifact was saved.
        EXPECT_EQ(ReadFile(JobFolder(job) / (first + 3)), "the first artifact") << first;
        EXPECT_EQ(ReadFile(JobFolder(job) / "a_2" / "model.xml"), "<m/>") << first;
    }
}

// Names the host's file system takes as a device, or as another name (without its
// last dots and blanks, or in another letter case): no artifact, logo or archive
// entry is written under such a name.
TEST_F(DownloadWorker, NamesTheHostTakesAsADeviceOrAsAnotherNameAreKeptApart)
{
    const std::string upperA = "\xC3\x84.xml";
    const std::string lowerA = "\xC3\xA4.xml";
    // Each row gives the tested name, the expected artifact and logo names, an entry placed before
    // it in the archive, and whether the archive is refused. Device names in any case, with or
    // without an extension, get a leading underscore (COM1 becomes _COM1). A trailing dot becomes
    // an underscore. A short-name shape has its ~ replaced (VERYLO~1.XML becomes VERYLO_1.XML),
    // while x~b.xml stays as it is.
    struct Case {
        std::string name;
        // The artifact's and the logo's names; "" where no URL can carry the name (a
        // trailing blank is no URL).
        std::string artifact;
        std::string logo;
        // An archive holding the entry (beside another one) is refused.
        std::string beside;
        bool entryRefused;
    } cases[] = {
        {"COM1", "_COM1", "_COM1", "", true},
        {"nul.xml", "_nul.xml", "_nul.xml", "", true},
        {"Lpt9.png", "_Lpt9.png", "_Lpt9.png", "", true},
        {"model.xml.", "model.xml_", "model.xml_", "", true},
        {"model.xml ", "", "", "", true},
        {"COM0", "_COM0", "_COM0", "", true},
        {"lpt0.txt", "_lpt0.txt", "_lpt0.txt", "", true},
        // A short name's shape: on a volume that keeps short names, the interface
        // picture's, or the file beside it.
        {"ZAVIDE~1.PNG", "ZAVIDE_1.PNG", "ZAVIDE_1.PNG", "", true},
        {"verylongname.xml", "verylongname.xml", "verylongname.xml", "", false},
        {"VERYLO~1.XML", "VERYLO_1.XML", "VERYLO_1.XML", "verylongname.xml", true},
        {"~1", "_1", "_1", "", true},
        {"x~b.xml", "x~b.xml", "x~b.xml", "", false},
        {upperA, upperA, upperA, "", false},
        // After the one before; in an archive beside it.
        {lowerA, "\xC3\xA4_2.xml", "0" + lowerA, upperA, true},
    };
    CatalogueServer server;
    // Each case is served at /<index>/<name>, so the index keeps paths unique and the name reaches
    // the last element unchanged.
    auto path = [&cases](std::size_t i) { return "/" + std::to_string(i) + "/" + cases[i].name; };
    auto body = [](std::size_t i) { return "file " + std::to_string(i); };
    std::vector<std::pair<std::string, std::string>> artifacts;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        server.AddFile(path(i), body(i));
        // Rows with an empty artifact name are not requested, since no address can end in a
        // trailing blank.
        if (!cases[i].artifact.empty())
            artifacts.emplace_back("AttributeFile", server.Url(path(i)));
    }

    // The artifacts of one message.
    DownloadJob job(MakeArtifacts(artifacts, &view));
    ASSERT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
    const auto done = job.FinishedArtifacts();
    ASSERT_TRUE(done);
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].artifact.empty())
            continue;
        paths.push_back(JobPathText(job, cases[i].artifact));
        names.push_back(cases[i].artifact);
        EXPECT_EQ(ReadFile(JobFolder(job) / cases[i].artifact), body(i)) << cases[i].name;
    }
    EXPECT_EQ(done->localPaths, paths);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FileNames(JobFolder(job)), names);

    // The logos, one after another into the Images folder.
    const boost::filesystem::path images = TempFolder().parent_path() / "Images";
    // The picture the add-on keeps there, which no logo takes.
    WriteFile(images / kInterfacePictureName, "the interface picture");
    // The listing starts with the kept picture, which must survive unchanged while each logo is
    // written into the same folder.
    names = {kInterfacePictureName};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].logo.empty())
            continue;
        // DownloadImage returns the name it chose, and each call sees the logos saved before it.
        EXPECT_EQ(ostrel::WStringToUtf8(DownloadImage(server.Url(path(i)))), cases[i].logo) << cases[i].name;
        EXPECT_EQ(ReadFile(images / cases[i].logo), body(i)) << cases[i].name;
        names.push_back(cases[i].logo);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FileNames(images), names);
    EXPECT_EQ(ReadFile(images / kInterfacePictureName), "the interface picture");

    // The entries of an archive.
    const std::wstring temp = FullDataPath(tempFolder) + L"\\";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::vector<std::pair<std::string, std::string>> entries{{"product.xml", "<p/>"}};
        if (!c.beside.empty())
            entries.emplace_back(c.beside, "beside");
        // The tested entry always comes last, after product.xml and any entry placed before it.
        entries.emplace_back(c.name, "entry");
        const std::string archive = "/zip" + std::to_string(i) + "/data.zip";
        server.AddFile(archive, MakeZip(entries));
        const std::string name = "data" + std::to_string(i) + ".zip";
        std::string localPath;
        EXPECT_TRUE(DownloadArtifact(server.Url(archive), localPath, temp, name)) << c.name;
        const boost::filesystem::path folder = TempFolder() / ZipFolderName(name);
        // A refused entry makes the whole archive yield nothing. DownloadArtifact still returns
        // true, but localPath is empty and no unpack folder is left.
        if (c.entryRefused) {
            EXPECT_EQ(localPath, "") << c.name;
            EXPECT_FALSE(boost::filesystem::exists(folder)) << c.name;
        } else {
            // Every accepted row has no extra entry, so the folder holds exactly product.xml and
            // the tested name.
            EXPECT_EQ(localPath, TempPathText(ZipFolderName(name) + "\\" + c.name)) << c.name;
            EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"product.xml", c.name})) << c.name;
        }
    }
}

// One message: at most 64 artifacts, and all its files together, after unpacking,
// within their bound (1 GiB). Past either the download fails as a failed download
// does, with one line naming the bound, and leaves nothing.
TEST_F(DownloadWorker, AMessageIsBoundInItsArtifactsAndInItsFilesTogether)
{
    CatalogueServer server;
    for (int i = 0; i < 65; ++i)
        server.AddFile("/many/" + std::to_string(i) + ".xml", "x");
    server.AddFile("/f/4000.xml", std::string(4000, 'a'));
    server.AddFile("/f/2000.xml", std::string(2000, 'b'));
    server.AddFile("/f/1.xml", "c");
    server.AddFile("/f/empty.xml", "");
    // Stored: an archive a little larger than its one entry of 5000 bytes.
    server.AddFile("/z/stored.zip", MakeZip({{"a.xml", std::string(5000, 'z')}}, true));
    // Deflated: a small archive of 9000 bytes unpacked.
    server.AddFile("/z/packed.zip", MakeZip({{"a.xml", std::string(9000, 'z')}}));
    MisbehavingServer misbehaving;
    const std::string huge = misbehaving.Url(MisbehavingServer::Way::HugeLength);
    auto many = [&server](int count) {
        std::vector<std::string> urls;
        for (int i = 0; i < count; ++i)
            urls.push_back(server.Url("/many/" + std::to_string(i) + ".xml"));
        return urls;
    };
    auto url = [&server](const char* path) { return server.Url(path); };
    auto pastTotal = [](const std::string& address, const std::string& bytes) {
        return "Tarvel: the transfer from " + address + " was stopped: the product's files together are larger than " +
               bytes + " bytes.";
    };
    // The bound of a default Deployment. The "2 GiB" row's line shows it as 1073741824, which is
    // 2^30.
    const std::uint64_t production = Deployment{}.maxMessageBytes;
    // Worked totals at a bound of 10000. 4000 + 4000 + 2000 is exactly 10000 and passes. Adding
    // the 1-byte file gives 10001 and fails on that file. Three 4000-byte files fail on the third,
    // at 12000. An archive counts as its unpacked entries: 4000 + 9000 = 13000 fails on
    // packed.zip. After packed.zip, a 2000-byte file gives 11000 and fails, while a 1-byte file
    // gives 9001 and passes.
    struct Case {
        const char* what;
        std::uint64_t maxBytes;
        std::vector<std::string> urls;
        // The line of a download past a bound; "" for one that finishes.
        std::string line;
    } cases[] = {
        {"64 artifacts", production, many(64), ""},
        {"65 artifacts", production, many(65),
         "Tarvel: the download was stopped: the message names more than 64 artifacts."},
        {"files that come to the bound", 10000, {url("/f/4000.xml"), url("/f/4000.xml"), url("/f/2000.xml")}, ""},
        {"a file past the rest", 10000, {url("/f/4000.xml"), url("/f/4000.xml"), url("/f/4000.xml")},
         pastTotal(url("/f/4000.xml"), "10000")},
        {"one byte past the bound", 10000,
         {url("/f/4000.xml"), url("/f/4000.xml"), url("/f/2000.xml"), url("/f/1.xml")},
         pastTotal(url("/f/1.xml"), "10000")},
        {"an empty file at the bound", 10000,
         {url("/f/4000.xml"), url("/f/4000.xml"), url("/f/2000.xml"), url("/f/empty.xml")}, ""},
        // The archive goes once unpacked: it and its entries are more than the bound
        // for a moment, its entries and the other file are not.
        {"an archive counts as its entries", 10000, {url("/f/4000.xml"), url("/z/stored.zip")}, ""},
        {"an archive's entries past the rest", 10000, {url("/f/4000.xml"), url("/z/packed.zip")},
         pastTotal(url("/z/packed.zip"), "10000")},
        {"a file announcing 2 GiB", production, {url("/f/4000.xml"), huge}, pastTotal(huge, "1073741824")},
        // An archive counts as its entries also for the files after it.
        {"files after an archive past the bound", 10000, {url("/z/packed.zip"), url("/f/2000.xml")},
         pastTotal(url("/f/2000.xml"), "10000")},
        {"files after an archive within the bound", 10000, {url("/z/packed.zip"), url("/f/1.xml")}, ""},
        // A transfer that starts with nothing left is bound to nothing, not unbound.
        {"a bound of 0", 0, {huge}, pastTotal(huge, "0")},
        {"an empty file at a bound of 0", 0, {url("/f/empty.xml")}, ""},
        {"a transfer that starts at the bound", 4000, {url("/f/4000.xml"), huge}, pastTotal(huge, "4000")},
    };
    for (const Case& c : cases) {
        Deployment deployment = TestDeployment();
        // Only the message's bound binds.
        deployment.maxZipBytes = std::uint64_t{1} << 40;
        deployment.maxMessageBytes = c.maxBytes;
        const ScopedDeployment scoped(deployment);
        std::vector<std::pair<std::string, std::string>> artifacts;
        for (const std::string& artifact : c.urls)
            artifacts.emplace_back("AttributeFile", artifact);
        RecordingView caseView;
        DownloadJob job(MakeArtifacts(artifacts, &caseView));
        const std::size_t requests = server.Requests().size();
        // Called once to drop lines left by earlier rows, so the call after the run returns only
        // this row's lines.
        TakeBoundFailures();
        const DownloadEnd end = RunArtifactsDownload(job);
        // Every row, whether it finishes or fails, reports exactly one finish to its view.
        EXPECT_EQ(caseView.Finished(), 1) << c.what;
        if (c.line.empty()) {
            EXPECT_EQ(end, DownloadEnd::Finished) << c.what;
            EXPECT_TRUE(TakeBoundFailures().empty()) << c.what;
            continue;
        }
        EXPECT_EQ(end, DownloadEnd::Failed) << c.what;
        EXPECT_EQ(TakeBoundFailures(), std::vector<std::string>{c.line}) << c.what;
        // A failing row leaves no job folder, whichever bound it passed.
        EXPECT_FALSE(boost::filesystem::exists(JobFolder(job))) << c.what;
        if (c.urls.size() > 64) {
            // Refused before any request.
            EXPECT_EQ(server.Requests().size(), requests) << c.what;
        }
    }
    // The announced 2 GiB were not read.
    EXPECT_LT(misbehaving.BodyBytesSent(), std::uint64_t{64} << 20);
}

// An address holding a NUL or another control character would be requested only up to
// a NUL and named after what follows it: the message is refused before anything is
// requested, with one line for each such address, and leaves no file.
TEST_F(DownloadWorker, AnAddressHoldingAControlCharacterIsRefusedBeforeAnyRequest)
{
    CatalogueServer server;
    server.AddSemaphore("/sem", 1);
    server.AddFile("/f/sheet.xml", "<s/>");
    server.AddFile("/f/model.xml", "<m/>");
    const std::string model = server.Url("/f/model.xml");
    const std::pair<const char*, std::string> cases[] = {
        {"NUL", model + std::string(1, '\0') + "/../COM1"},
        {"NUL before the name", server.Url("/f/") + std::string(1, '\0') + "model.xml"},
        {"tab", model + "\t"},
        {"escape", server.Url("/f/\x1Bmodel.xml")},
        {"DEL", model + "\x7F"},
        {"C1 next line", model + "\xC2\x85"},
        {"C1 last", server.Url("/f/\xC2\x9Fmodel.xml")},
    };
    auto line = [](const std::string& shown) {
        return "Tarvel: the address " + shown + " holds a control character; nothing was requested.";
    };
    // In the reported line, each control character appears percent-encoded byte by byte: the tab
    // as %09, the C1 next line as %C2%85.
    const std::string shown[] = {
        model + "%00/../COM1",          server.Url("/f/") + "%00model.xml", model + "%09",
        server.Url("/f/%1Bmodel.xml"), model + "%7F", model + "%C2%85", server.Url("/f/%C2%9Fmodel.xml"),
    };
    const std::wstring temp = FullDataPath(tempFolder) + L"\\";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [what, url] = cases[i];
        TakeBoundFailures();
        const std::size_t requests = server.Requests().size();
        RecordingView caseView;
        // The bad address comes last, after a semaphore and a good file. Nothing is requested at
        // all, not even the semaphore probe, so every address is checked before any request.
        DownloadJob job(MakeArtifacts({{"SemaphoreFile", server.Url("/sem")},
                                       {"ProductDataSheet", server.Url("/f/sheet.xml")},
                                       {"CadFile", url}},
                                      &caseView));
        EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::Failed) << what;
        EXPECT_EQ(caseView.Finished(), 1) << what;
        EXPECT_TRUE(caseView.Progress().empty()) << what;
        EXPECT_EQ(server.Requests().size(), requests) << what;
        EXPECT_FALSE(boost::filesystem::exists(JobFolder(job))) << what;
        EXPECT_EQ(TakeBoundFailures(), std::vector<std::string>{line(shown[i])}) << what;

        // One artifact alone: no file is made for it, under whatever name.
        std::string localPath = "before";
        EXPECT_FALSE(DownloadArtifact(url, localPath, temp, "model.xml")) << what;
        EXPECT_EQ(localPath, "") << what;
        EXPECT_EQ(server.Requests().size(), requests) << what;
        // Temp stays empty: no file was made for the artifact under any name.
        EXPECT_TRUE(FileNames(TempFolder()).empty()) << what;
        EXPECT_EQ(TakeBoundFailures(), std::vector<std::string>{line(shown[i])}) << what;
    }
}

// Another host process on the same data root: a folder whose lock it holds is its
// job's, and no job here takes or touches it; one a crashed host left (no lock) is
// taken again and emptied.
TEST_F(DownloadWorker, AFolderAnotherHostProcessHoldsIsLeftToItAndOneACrashLeftIsTakenAgain)
{
    CatalogueServer server;
    server.AddFile("/a/model.xml", "<mine/>");
    // The folder the next job would take.
    std::wstring name;
    {
        // A job made only to learn which folder name the next job would choose; it is never run.
        const DownloadJob probe(MakeArtifacts({}, &view));
        name = probe.FolderName();
    }
    const boost::filesystem::path other = TempFolder() / ostrel::WStringToUtf8(name);
    boost::filesystem::create_directories(other);
    WriteFile(other / "model.xml", "<the other host's/>");
    // The other process's lock: a description of its own, as another process has.
    const int held = ::open(other.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        DownloadJob job(MakeArtifacts({{"CadFile", server.Url("/a/model.xml")}}, &view));
        // While the lock is held, new jobs choose other names. Neither the finishing job nor the
        // failing one touches the locked folder.
        EXPECT_NE(job.FolderName(), name);
        ASSERT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
        EXPECT_EQ(ReadFile(JobFolder(job) / "model.xml"), "<mine/>");
        // A failing one removes only its own folder.
        DownloadJob failing(MakeArtifacts({{"CadFile", server.Url("/a/missing.xml")}}, &view));
        EXPECT_NE(failing.FolderName(), name);
        EXPECT_EQ(RunArtifactsDownload(failing), DownloadEnd::Failed);
        EXPECT_FALSE(boost::filesystem::exists(JobFolder(failing)));
    }
    EXPECT_EQ(ReadFile(other / "model.xml"), "<the other host's/>");

    // The other host ended without a word (its lock went with it).
    ::close(held);
    DownloadJob job(MakeArtifacts({{"CadFile", server.Url("/a/model.xml")}}, &view));
    EXPECT_EQ(job.FolderName(), name);
    ASSERT_EQ(RunArtifactsDownload(job), DownloadEnd::Finished);
    EXPECT_EQ(FileNames(other), std::vector<std::string>{"model.xml"});
    EXPECT_EQ(ReadFile(other / "model.xml"), "<mine/>");
}

// A failed download removes everything it made, and only that.
TEST_F(DownloadWorker, AFailedDownloadLeavesNothingOfItsOwn)
{
    CatalogueServer server;
    server.AddFile("/ok/model.xml", "<m/>");
    // A 404 on the second artifact fails the job after the first file was already written.
    server.AddStatus("/gone/sheet.xml", 404, "gone");
    WriteFile(TempFolder() / "kept.txt", "kept");
    DownloadJob job(MakeArtifacts({{"CadFile", server.Url("/ok/model.xml")},
                                   {"ProductDataSheet", server.Url("/gone/sheet.xml")}},
                                  &view));
    EXPECT_EQ(RunArtifactsDownload(job), DownloadEnd::Failed);
    // The job's folder goes, the unrelated kept.txt in Temp stays, and the view still receives one
    // finish.
    EXPECT_FALSE(boost::filesystem::exists(JobFolder(job)));
    EXPECT_EQ(ReadFile(TempFolder() / "kept.txt"), "kept");
    EXPECT_EQ(view.Finished(), 1);
}

// A thread spinning until release is released reports STILL_ACTIVE, a 10 ms wait on it times out,
// one live thread is counted, and WaitForAllThreads times out. Once released, its exit code is the
// 42 passed as its parameter. Its handle closes once, and a second close fails. GetTickCount64
// must advance by at least the 20 ms slept.
TEST(WinThreads, RegistryWaitsExitCodesAndTicks)
{
    // Static, so the captureless lambda, which converts to a thread function pointer, can still
    // read it.
    static std::atomic<bool> release{false};
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        while (!release.load())
            Sleep(1);
        // The parameter carries the integer itself, cast back to become the thread's exit code.
        return static_cast<DWORD>(reinterpret_cast<std::intptr_t>(p));
    }, reinterpret_cast<LPVOID>(42), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(standin::win::LiveThreads(), 1);
    EXPECT_FALSE(standin::win::WaitForAllThreads(10ms));
    release = true;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_TRUE(standin::win::WaitForAllThreads(1s));

    const ULONGLONG before = GetTickCount64();
    Sleep(20);
    EXPECT_GE(GetTickCount64() - before, 20u);
}

}  // namespace
}  // namespace tarvel::testing
