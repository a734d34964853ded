#include "transfer/Download.hpp"

#include "Main/Globals.hpp"
#include "ostrel/Text.hpp"
#include "transfer/Deployment.hpp"
#include "transfer/Http.hpp"
#include "transfer/LocalNames.hpp"
#include "transfer/Zip.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

namespace tarvel {
namespace {

std::int16_t Percent(long long step, long long count)
{
    return static_cast<std::int16_t>(std::clamp<long long>(step * 100 / count, INT16_MIN, INT16_MAX));
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every started download until its thread is seen to end, so that the stop finds
// those their owner let go of (a closed browser dialog's).
struct RunningJobs {
    std::mutex mutex;
    std::vector<std::shared_ptr<DownloadJob>> jobs;

    // mutex held.
    void DropEnded()
    {
        jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto& job) { return job->ThreadEnded(); }),
                   jobs.end());
    }
};

RunningJobs& Running()
{
    static RunningJobs running;
    return running;
}

namespace fs = boost::filesystem;

// How a folder number is taken: locked for this process, held by another host process
// on the same data root (or not a folder of ours), or no folder to lock at all.
enum class FolderLock { Locked, Busy, Unavailable };

// The folder made if missing and locked (the descriptor in `fd`), so that another
// host process skips its number. The system releases the lock with the process: a
// folder a crashed host left is taken again.
FolderLock LockFolder(const fs::path& folder, int& fd)
{
    fd = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        boost::system::error_code error;
        fs::create_directory(folder, error);
        if (error && error != boost::system::errc::file_exists)
            return FolderLock::Unavailable;
        const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) {
            // Removed meanwhile: again. A link or a file in its place is not ours.
            if (errno == ENOENT)
                continue;
            return errno == ELOOP || errno == ENOTDIR ? FolderLock::Busy : FolderLock::Unavailable;
        }
        if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(opened);
            return why == EWOULDBLOCK ? FolderLock::Busy : FolderLock::Unavailable;
        }
        // Still the folder of that name: its last holder may have removed it meanwhile.
        struct stat held {};
        struct stat named {};
        if (::fstat(opened, &held) == 0 && ::lstat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd = opened;
            return FolderLock::Locked;
        }
        ::close(opened);
    }
    return FolderLock::Busy;
}

// The numbers of the living jobs' folders in this process.
struct FolderNumbers {
    std::mutex mutex;
    std::set<int> taken;

    // The lowest number no job of this process has and whose folder no other process
    // holds, with the folder's lock in `fd`; without a Temp folder, the lowest free
    // number and no lock (the download then fails on its folder).
    int Take(int& fd)
    {
        fd = -1;
        std::lock_guard lock(mutex);
        std::optional<fs::path> temp;
        try {
            temp = ostrel::WStringToPath(FullDataPath(tempFolder));
        } catch (const std::exception&) {
        }
        int number = 1;
        for (;; ++number) {
            if (taken.count(number) != 0)
                continue;
            if (!temp)
                break;
            const FolderLock result = LockFolder(*temp / ("Download" + std::to_string(number)), fd);
            if (result == FolderLock::Unavailable)
                temp.reset();
            if (result != FolderLock::Busy)
                break;
        }
        taken.insert(number);
        return number;
    }
    void Give(int number)
    {
        std::lock_guard lock(mutex);
        taken.erase(number);
    }
};

FolderNumbers& Numbers()
{
    // Never destroyed, and on no heap: a job may outlive the statics of this file at
    // exit, and a library that is unloaded leaves nothing behind.
    alignas(FolderNumbers) static unsigned char storage[sizeof(FolderNumbers)];
    static FolderNumbers* numbers = new (storage) FolderNumbers;
    return *numbers;
}

// The name for an artifact, unique in its job; a ".zip" also needs its entries'
// folder unique there.
std::string ArtifactName(const std::string& url, std::set<std::string>& used)
{
    const std::string base = LocalNameFromUrl(url);
    for (;;) {
        std::string name = MakeUniqueName(base, used);
        if (!EndsWith(name, ".zip"))
            return name;
        if (used.insert(FoldedName(ZipFolderName(name))).second)
            return name;
    }
}

}  // namespace

DownloadJob::DownloadJob(CatalogueArtifacts artifacts)
    : record_(std::move(artifacts)), view_(record_.view), folderNumber_(Numbers().Take(folderLock_))
{
    record_.view = nullptr;
    record_.localPaths.assign(record_.sourceUrls.size(), std::string());
    record_.fileTypes.resize(record_.sourceUrls.size());
}

DownloadJob::~DownloadJob()
{
    if (thread_ != nullptr)
        CloseHandle(thread_);
    // Another process may take the folder now; this one's files there are done with.
    if (folderLock_ >= 0)
        ::close(folderLock_);
    Numbers().Give(folderNumber_);
}

std::wstring DownloadJob::FolderName() const { return L"Download" + std::to_wstring(folderNumber_); }

std::wstring DownloadJob::Folder() const { return FullDataPath(tempFolder) + L"\\" + FolderName(); }

bool DownloadJob::PrepareFolder()
{
    try {
        const fs::path folder = ostrel::WStringToPath(Folder());
        boost::system::error_code error;
        if (folderLock_ < 0) {
            // What an earlier job of this number left is no living job's.
            fs::remove_all(folder, error);
            if (error)
                return false;
            fs::create_directories(folder, error);
            return !error && fs::is_directory(folder, error);
        }
        // The locked folder stays: what an earlier job left in it goes.
        std::vector<fs::path> left;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            left.push_back(it->path());
        for (const fs::path& path : left)
            if (!error)
                fs::remove_all(path, error);
        return !error && fs::is_empty(folder, error) && !error;
    } catch (const std::exception&) {
        // No Temp folder, or a path that does not convert.
        return false;
    }
}

void DownloadJob::RemoveFolder()
{
    // Once: the number's folder may be another process's after that.
    if (std::exchange(folderRemoved_, true))
        return;
    try {
        boost::system::error_code ignored;
        fs::remove_all(ostrel::WStringToPath(Folder()), ignored);
    } catch (const std::exception&) {
    }
}

void DownloadJob::Cancel()
{
    std::lock_guard lock(stateMutex_);
    cancelled_ = true;
    wake_.notify_all();
}

void DownloadJob::Detach()
{
    Cancel();
    std::lock_guard lock(viewMutex_);
    view_ = nullptr;
}

bool DownloadJob::Join(std::chrono::milliseconds timeout)
{
    HANDLE thread = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        thread = thread_;
    }
    if (thread == nullptr)
        return false;
    const DWORD ms = timeout.count() >= static_cast<long long>(INFINITE) ? INFINITE
                                                                        : static_cast<DWORD>(std::max<long long>(0, timeout.count()));
    return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
}

bool DownloadJob::IsFinished() const
{
    std::lock_guard lock(stateMutex_);
    return finished_;
}

bool DownloadJob::IsFailed() const
{
    std::lock_guard lock(stateMutex_);
    return failed_;
}

bool DownloadJob::ThreadEnded() const
{
    std::lock_guard lock(stateMutex_);
    return thread_ != nullptr && WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0;
}

DownloadEnd DownloadJob::End() const
{
    std::lock_guard lock(stateMutex_);
    return end_;
}

std::optional<CatalogueArtifacts> DownloadJob::FinishedArtifacts() const
{
    std::lock_guard lock(stateMutex_);
    if (!finished_)
        return std::nullopt;
    return record_;
}

bool DownloadJob::AskCancelled()
{
    {
        std::lock_guard lock(stateMutex_);
        if (cancelled_ || TransfersStopped())
            return true;
    }
    bool cancelled = false;
    {
        std::lock_guard lock(viewMutex_);
        // A detached job has no view left to ask; Detach has cancelled it already.
        cancelled = view_ != nullptr && view_->IsCancelled();
    }
    if (cancelled) {
        std::lock_guard lock(stateMutex_);
        cancelled_ = true;
    }
    return cancelled;
}

void DownloadJob::ReportProgress(std::int16_t percent)
{
    std::lock_guard lock(viewMutex_);
    if (view_ != nullptr)
        view_->SetProgress(percent);
}

void DownloadJob::ReportFinished()
{
    {
        std::lock_guard lock(stateMutex_);
        finished_ = true;
        end_ = DownloadEnd::Finished;
    }
    std::lock_guard lock(viewMutex_);
    if (view_ != nullptr)
        view_->OnDownloadFinished();
}

void DownloadJob::ReportFailed()
{
    {
        std::lock_guard lock(stateMutex_);
        failed_ = true;
        end_ = DownloadEnd::Failed;
    }
    std::lock_guard lock(viewMutex_);
    if (view_ != nullptr)
        view_->OnDownloadFinished();
}

void DownloadJob::SetEnd(DownloadEnd end)
{
    std::lock_guard lock(stateMutex_);
    end_ = end;
}

void DownloadJob::WaitPeriod(std::chrono::milliseconds period)
{
    std::unique_lock lock(stateMutex_);
    wake_.wait_for(lock, period, [this] { return cancelled_; });
}

void DownloadJob::SetThread(HANDLE thread)
{
    std::lock_guard lock(stateMutex_);
    thread_ = thread;
}

std::string ZipFolderName(const std::string& archiveName)
{
    return MakeSafeFileName(EndsWith(archiveName, ".zip") ? archiveName.substr(0, archiveName.size() - 4) : archiveName);
}

bool DownloadArtifact(const std::string& url, std::string& localPath, const std::wstring& folder,
                      const std::string& localName, const std::function<bool()>& cancelled, MessageBytes* total)
{
    localPath.clear();
    if (HoldsControlCharacter(url)) {
        RecordControlCharacterLine(url);
        return false;
    }
    const std::string name = MakeSafeFileName(localName);
    const std::wstring file = folder + ostrel::Utf8ToWString(name);
    const boost::filesystem::path filePath = ostrel::WStringToPath(file);
    boost::system::error_code ignored;
    TransferBounds bounds = FileBounds(cancelled);
    // What the message's files may still take, where that is less than an artifact's
    // own bound: the transfer keeps to it, and so does an archive's unpacking.
    const std::uint64_t left = total == nullptr ? 0 : total->max - std::min(total->used, total->max);
    const bool totalBinds = total != nullptr && (bounds.maxBytes == 0 || left < bounds.maxBytes);
    const std::string totalWhy = total == nullptr ? std::string()
                                                  : "the product's files together are larger than " +
                                                        std::to_string(total->max) + " bytes";
    if (totalBinds) {
        // No bytes is no bound to a transfer: one byte is, and is looked at below.
        bounds.maxBytes = std::max<std::uint64_t>(left, 1);
        bounds.sizeWhy = totalWhy;
    }
    // A transfer that did not complete leaves no file and no path: an error page or
    // the first part of a file is no artifact.
    if (!DownloadToFile(url, file, bounds))
        return false;
    const std::uint64_t size = boost::filesystem::file_size(filePath, ignored);
    if (totalBinds && size > left) {
        RecordBoundLine(url, totalWhy);
        boost::filesystem::remove(filePath, ignored);
        return false;
    }
    localPath = ostrel::WStringToUtf8(file);
    if (EndsWith(name, ".zip")) {
        // The entries go into a folder of their own: no entry can take the name of
        // another artifact, or of anything else beside the archive.
        const std::wstring entries = folder + ostrel::Utf8ToWString(ZipFolderName(name)) + L"\\";
        const boost::filesystem::path entriesPath = ostrel::WStringToPath(entries);
        bool extracted = false;
        std::string entry;
        // Once unpacked, the archive goes: its entries may take what it took.
        ZipBytes unpacked;
        if (total != nullptr)
            unpacked.max = left;
        boost::filesystem::create_directory(entriesPath, ignored);
        if (boost::filesystem::is_directory(entriesPath, ignored))
            extracted = ExtractZip(file, entries, entry, cancelled, &unpacked);
        if (extracted) {
            localPath = ostrel::WStringToUtf8(entries + ostrel::Utf8ToWString(entry));
            boost::filesystem::remove(filePath, ignored);
            if (total != nullptr)
                total->used += unpacked.written;
            return true;
        }
        // Nothing of a refused archive is used: its folder goes.
        boost::filesystem::remove_all(entriesPath, ignored);
        localPath.clear();
        const bool pastTotal = unpacked.passed && totalBinds;
        if (pastTotal)
            RecordBoundLine(url, totalWhy);
        if (pastTotal || (cancelled && cancelled())) {
            // Past the message's bound, or cut short by a cancel: neither the archive
            // nor a path stays.
            boost::filesystem::remove(filePath, ignored);
            return false;
        }
    }
    if (total != nullptr)
        total->used += size;
    return true;
}

bool DownloadArtifact(const std::string& url, std::string& localPath, const std::wstring& folder)
{
    return DownloadArtifact(url, localPath, folder, LocalNameFromUrl(url));
}

namespace {

// The worker's steps; a failure is left to the caller to report.
DownloadEnd RunDownloadSteps(DownloadJob& job)
{
    const CatalogueArtifacts& record = job.Record();
    const long long count = static_cast<long long>(record.sourceUrls.size());
    if (count == 0) {
        job.ReportFinished();
        return DownloadEnd::Finished;
    }
    const Deployment deployment = CurrentDeployment();
    if (record.sourceUrls.size() > deployment.maxArtifactsPerMessage) {
        RecordBoundLine("", "the message names more than " + std::to_string(deployment.maxArtifactsPerMessage) +
                                " artifacts");
        return DownloadEnd::Failed;
    }
    // An address holding a NUL would be requested only up to it, and named after what
    // follows it: a message with one is refused before anything is requested.
    bool refused = false;
    for (const std::string& url : record.sourceUrls)
        if (HoldsControlCharacter(url)) {
            RecordControlCharacterLine(url);
            refused = true;
        }
    if (refused)
        return DownloadEnd::Failed;
    if (!job.PrepareFolder())
        return DownloadEnd::Failed;
    const std::wstring folder = job.Folder() + L"\\";
    const auto cancelled = [&job] { return job.AskCancelled(); };
    long long step = 1;
    const auto semaphore = std::find(record.fileTypes.begin(), record.fileTypes.end(), kSemaphoreFile);
    if (semaphore != record.fileTypes.end()) {
        const std::string& url = record.sourceUrls[static_cast<std::size_t>(semaphore - record.fileTypes.begin())];
        const auto period = deployment.semaphorePollPeriod;
        for (;;) {
            if (job.AskCancelled())
                return DownloadEnd::CancelledWaiting;
            // A probe cut short by a cancel answers nothing: the question above decides.
            if (UrlExists(url, cancelled) && !job.AskCancelled())
                break;
            job.WaitPeriod(period);
        }
        job.ReportProgress(Percent(step, count));
    }
    std::set<std::string> usedNames;
    MessageBytes total{deployment.maxMessageBytes, 0};
    for (std::size_t j = 0; j < record.sourceUrls.size(); ++j) {
        if (record.fileTypes[j] == kSemaphoreFile)
            continue;
        bool downloaded = false;
        try {
            downloaded = DownloadArtifact(record.sourceUrls[j], job.LocalPath(j), folder,
                                          ArtifactName(record.sourceUrls[j], usedNames), cancelled, &total);
        } catch (const std::exception&) {
            // A name that does not convert: nothing could be written.
            job.LocalPath(j).clear();
        }
        if (!downloaded) {
            // A transfer the user cut short is a cancel, and ends silently.
            if (job.AskCancelled())
                return DownloadEnd::CancelledDownloading;
            // One artifact missing makes no product: the others are not fetched.
            return DownloadEnd::Failed;
        }
        ++step;
        job.ReportProgress(Percent(step, count));
        if (job.AskCancelled())
            return DownloadEnd::CancelledDownloading;
    }
    job.ReportFinished();
    return DownloadEnd::Finished;
}

}  // namespace

DownloadEnd RunArtifactsDownload(DownloadJob& job)
{
    const DownloadEnd end = RunDownloadSteps(job);
    if (end == DownloadEnd::Finished)
        return end;
    // Nothing of a download that did not finish stays: only its own folder goes.
    job.RemoveFolder();
    if (end == DownloadEnd::Failed)
        job.ReportFailed();
    else
        job.SetEnd(end);
    return end;
}

DWORD ArtifactsDownloadThread(LPVOID parameter)
{
    std::unique_ptr<std::shared_ptr<DownloadJob>> owned(static_cast<std::shared_ptr<DownloadJob>*>(parameter));
    const std::shared_ptr<DownloadJob> job = *owned;
    owned.reset();
    DownloadEnd end = DownloadEnd::Finished;
    try {
        end = RunArtifactsDownload(*job);
    } catch (...) {
        // Whatever went wrong, the owner must not wait for ever: the download failed.
        job->RemoveFolder();
        job->ReportFailed();
        end = DownloadEnd::Failed;
    }
    return static_cast<DWORD>(static_cast<std::int32_t>(end));
}

std::shared_ptr<DownloadJob> StartArtifactsDownload(CatalogueArtifacts artifacts)
{
    auto job = std::make_shared<DownloadJob>(std::move(artifacts));
    auto* parameter = new std::shared_ptr<DownloadJob>(job);
    HANDLE thread = CreateThread(nullptr, 0, ArtifactsDownloadThread, parameter, 0, nullptr);
    if (thread == nullptr) {
        delete parameter;
        return nullptr;
    }
    job->SetThread(thread);
    // First made after the platform's first thread, so that it goes before the
    // platform's thread records at exit.
    RunningJobs& running = Running();
    std::lock_guard lock(running.mutex);
    running.DropEnded();
    running.jobs.push_back(job);
    return job;
}

bool StopAndJoinDownloads(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    RunningJobs& running = Running();
    std::vector<std::shared_ptr<DownloadJob>> jobs;
    {
        std::lock_guard lock(running.mutex);
        jobs.swap(running.jobs);
    }
    for (const auto& job : jobs)
        job->Detach();
    std::vector<std::shared_ptr<DownloadJob>> left;
    for (const auto& job : jobs) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!job->ThreadEnded() && !job->Join(std::max(rest, std::chrono::milliseconds(0))))
            left.push_back(job);
    }
    std::lock_guard lock(running.mutex);
    running.jobs.insert(running.jobs.end(), left.begin(), left.end());
    return left.empty();
}

std::size_t RunningDownloads()
{
    RunningJobs& running = Running();
    std::lock_guard lock(running.mutex);
    running.DropEnded();
    return running.jobs.size();
}

}  // namespace tarvel
