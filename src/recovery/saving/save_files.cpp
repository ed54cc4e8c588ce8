// The common machinery of saving: the save context, target files, the piece
// copier, the dispatch by file system and folder creation.

#include "recovery/saving/save_files.h"

#include "platform/error_text.h"
#include "platform/progress.h"
#include "recovery/saving/content_check_save.h"
#include "results/scan_context.h"
#include "results/fs_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stelvoran {

namespace {

bool IsFullDestination(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// `done` of `total` as the bar's position. The counts are absolute, so the
// bar is set, not stepped; a total too large for the bar's range is shown
// in percent.
void ShowCount(ProgressBar& bar, std::uint64_t done, std::uint64_t total)
{
    if (total < kLargeProgressRange) {
        bar.SetRange(0, static_cast<std::int32_t>(total));
        bar.SetPosition(static_cast<std::int32_t>(std::min(done, total)));
        return;
    }
    bar.SetRange(0, 100);
    const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    bar.SetPosition(static_cast<std::int32_t>(share * 100));
}

void ReportFullDestination(SaveContext& context, bool quiet)
{
    // One message per save: the flag ends the save right after it.
    if (!quiet && !context.session.stopAll.load())
        context.page.ShowMessage(kDestinationFullMessage, "Message", MessageIcon::Information);
    context.session.stopAll = true;
}

}

bool SaveContext::StopAll() const
{
    return session.stopAll.load() || page.StopRequested();
}

bool SaveContext::StopFile() const
{
    return StopAll() || session.skipCurrent.load();
}

void SaveContext::ShowFileCount()
{
    if (!showProgress)
        return;
    // The count never shows more files done than the total.
    std::uint64_t done = std::min(totals.filesDone, totals.filesTotal);
    char text[64];
    std::snprintf(text, sizeof text, "%llu / %llu", static_cast<unsigned long long>(done),
        static_cast<unsigned long long>(totals.filesTotal));
    page.SetText(TextRole::SaveCount, text);
    ShowCount(page.Bar(BarRole::SaveTotal), done, totals.filesTotal);
    ShowBytes();

    const std::uint64_t folders = std::min(totals.foldersDone, totals.foldersTotal);
    std::snprintf(text, sizeof text, "%llu / %llu", static_cast<unsigned long long>(folders),
        static_cast<unsigned long long>(totals.foldersTotal));
    page.SetText(TextRole::SaveFolderCount, text);
    ProgressBar& folderBar = page.Bar(BarRole::SaveFolders);
    ShowCount(folderBar, folders, totals.foldersTotal);
    folderBar.SetWork(folders, totals.foldersTotal, 0);
}

void SaveContext::ShowBytes()
{
    if (!showProgress)
        return;
    // The rate and time left of the whole save follow its bytes, not its
    // file count: one large file is most of the time of many saves.
    page.Bar(BarRole::SaveTotal).SetWork(std::min(totals.bytesWritten, totals.bytesTotal), totals.bytesTotal, 1);
}

TargetFile::TargetFile(TargetFile&& other) noexcept
    : m_fd(std::move(other.m_fd))
    , m_quiet(other.m_quiet)
    , m_times(other.m_times)
{
}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::move(other.m_fd);
        m_quiet = other.m_quiet;
        m_times = other.m_times;
    }
    return *this;
}

TargetFile::~TargetFile()
{
    Close();
}

void TargetFile::Close()
{
    if (m_fd.IsValid()) {
        // Last, after every write: a write sets the time of change anew.
        ApplyFileTimes(m_fd.Get(), m_times);
        m_fd.Close();
    }
}

std::optional<TargetFile> TargetFile::Create(SaveContext& context, const std::string& path, bool quiet)
{
    TargetFile file;
    file.m_quiet = quiet;
    file.m_times = context.fileTimes;
    if (context.createdAhead && context.createdAhead->path == path) {
        file.m_fd = std::move(context.createdAhead->fd);
        context.createdAhead.reset();
        context.createdPath = path;
        return file;
    }
    // O_NOFOLLOW: a symbolic link planted at the target is not written through.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (context.privateTargets ? O_EXCL : O_TRUNC);
    int fd = ::open(path.c_str(), flags, context.privateTargets ? 0600 : 0644);
    if (fd < 0) {
        context.lastError = errno;
        context.createdPath = path;
        if (IsFullDestination(errno))
            ReportFullDestination(context, quiet);
        return std::nullopt;
    }
    context.createdPath = path;
    file.m_fd.Reset(fd);
    return file;
}

void TargetFile::Preallocate(std::uint64_t size)
{
    if (m_fd.IsValid() && size > 0 && size <= static_cast<std::uint64_t>(INT64_MAX))
        (void)::fallocate(m_fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
}

bool TargetFile::Write(SaveContext& context, Bytes bytes)
{
    if (!m_fd.IsValid())
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(m_fd.Get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            context.lastError = wrote == 0 ? ENOSPC : errno;
            if (wrote == 0 || IsFullDestination(errno))
                ReportFullDestination(context, m_quiet);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool ReadPiece(DeviceHandle& device, std::uint64_t sector, std::span<std::uint8_t> piece)
{
    if (device.IsValid() && device.ReadAt(sector, piece))
        return true;
    // Sector by sector, so that only what cannot be read is lost; a sector
    // that fails is zeros (ReadAt clears it), never a previous piece's bytes.
    const std::size_t sectors = piece.size() / kSectorSize;
    for (std::size_t s = 0; s < sectors; ++s) {
        std::span<std::uint8_t> one = piece.subspan(s * kSectorSize, kSectorSize);
        if (!device.IsValid() || !device.ReadAt(sector + s, one))
            std::fill(one.begin(), one.end(), std::uint8_t { 0 });
    }
    return false;
}

namespace {

// Pieces of a file that the writer thread found unreadable: counted, and
// told with the file (beside its damage, when it has an outcome already).
void AddUnreadablePieces(SaveTotals& totals, const std::string& path, std::uint64_t pieces)
{
    totals.unreadablePieces += pieces;
    for (auto outcome = totals.outcomes.rbegin(); outcome != totals.outcomes.rend(); ++outcome) {
        if (outcome->path == path) {
            outcome->unreadablePieces += pieces;
            return;
        }
    }
    FileOutcome outcome;
    outcome.path = path;
    outcome.unreadablePieces = pieces;
    totals.outcomes.push_back(std::move(outcome));
}

}

void CollectWriteFailures(SaveContext& context)
{
    if (!context.writer)
        return;
    SaveTotals& totals = context.totals;
    for (WriteFailure& failure : context.writer->TakeFailures()) {
        if (failure.unreadablePieces > 0)
            AddUnreadablePieces(totals, failure.path, failure.unreadablePieces);
        if (failure.error == 0)
            continue;
        // The file was counted as saved when it was handed over.
        if (totals.filesSaved > 0)
            --totals.filesSaved;
        ++totals.filesFailed;
        FileOutcome outcome;
        outcome.path = std::move(failure.path);
        outcome.error = ErrorText(failure.error);
        totals.outcomes.push_back(std::move(outcome));
        if (IsFullDestination(failure.error))
            ReportFullDestination(context, !context.showProgress);
    }
}

namespace {

// A target created ahead that no save took (the file failed before it was
// written, or a caller looked up a name and saved nothing) leaves nothing
// behind, as before the check created targets.
void RemoveUntakenTarget(SaveContext& context)
{
    if (!context.createdAhead)
        return;
    ::unlink(context.createdAhead->path.c_str());
    context.createdAhead.reset();
}

}

SaveStatus SaveRecoveredFile(SaveContext& context, const SaveRequest& request)
{
    RemoveUntakenTarget(context);
    // A write of an earlier file that failed on the writer thread counts
    // now, and a full destination ends the save before this file.
    CollectWriteFailures(context);
    if (context.showProgress)
        context.page.SetText(TextRole::SaveFileName, request.name);
    const FsKind fileSystem = context.session.scanParams.fileSystem;
    context.lastError = 0;
    context.failReason.clear();
    context.createdPath.clear();
    const std::uint64_t unreadableBefore = context.totals.unreadablePieces;
    const std::size_t guessesBefore = context.totals.guesses.size();
    SaveStatus status = SaveStatus::Failed;
    context.fileTimes = request.times;
    context.heldFile = {};
    if (context.StopAll())
        status = SaveStatus::Stopped;
    else if (IsFatKind(fileSystem))
        status = SaveFatFile(context, request);
    else if (fileSystem == FsKind::Ntfs)
        status = SaveNtfsFile(context, request);
    else if (fileSystem == FsKind::ExFat)
        status = SaveExfatFile(context, request);
    // Skip-current ends with the file it was meant for.
    context.session.skipCurrent = false;
    RemoveUntakenTarget(context);

    SaveTotals& totals = context.totals;
    // A file whose write failed has failed, also when the failure (a full
    // destination) stopped the save.
    if (status == SaveStatus::Stopped && context.lastError != 0)
        status = SaveStatus::Failed;
    const std::uint64_t unreadable = totals.unreadablePieces - unreadableBefore;
    // A file the stop cut short stays as far as it was written; say so.
    const bool cutShort = status == SaveStatus::Stopped && !context.createdPath.empty();
    // A saved file is read back and checked against its own format, so
    // bytes that came from elsewhere are never shown as good. Open's private
    // copies are handed to a viewer, which judges them itself.
    std::string damage;
    // A file handed to the writer thread may not be written yet: it is
    // checked from the buffer that holds it.
    if (context.pendingWrite)
        context.heldFile = Bytes(context.copyBuffer.data(), context.pendingWrite->heldBytes);
    if (status == SaveStatus::Saved && !context.createdPath.empty() && !context.privateTargets) {
        const bool assumed = request.deleted || totals.guesses.size() > guessesBefore;
        ContentVerdict verdict = context.heldFile.empty() ? CheckSavedFile(context.createdPath, assumed)
                                                          : CheckHeldFile(context.heldFile, context.createdPath, assumed);
        if (verdict.state == ContentState::Damaged) {
            damage = std::move(verdict.reason);
            ++totals.filesDamaged;
        }
    }
    if (status == SaveStatus::Failed || unreadable > 0 || cutShort || !damage.empty()) {
        FileOutcome outcome;
        outcome.path = context.createdPath.empty() ? request.targetPath : context.createdPath;
        outcome.unreadablePieces = unreadable;
        outcome.damage = std::move(damage);
        if (status == SaveStatus::Failed) {
            outcome.error = context.lastError != 0 ? ErrorText(context.lastError)
                : !context.failReason.empty()      ? context.failReason
                                                   : std::string("its data cannot be located on the volume");
        } else if (cutShort) {
            outcome.error = "the save stopped before the file was complete";
        }
        totals.outcomes.push_back(std::move(outcome));
    }
    if (context.pendingWrite) {
        // The content check has read the buffer: the writer thread takes it
        // with the file, and the next file is read into a spare one.
        SaveContext::PendingWrite pending = std::move(*context.pendingWrite);
        context.pendingWrite.reset();
        context.heldFile = {};
        if (pending.direct) {
            context.writer->QueueDirect(std::move(pending.fd), std::move(*pending.direct), pending.length, pending.times,
                context.createdPath);
        } else {
            context.writer->Queue(std::move(pending.fd), std::move(context.copyBuffer), pending.length, pending.times,
                context.createdPath);
            context.copyBuffer = context.writer->SpareBuffer();
        }
    }
    switch (status) {
    case SaveStatus::Saved: ++totals.filesSaved; break;
    case SaveStatus::Skipped: ++totals.filesSkipped; break;
    case SaveStatus::Failed: ++totals.filesFailed; break;
    case SaveStatus::Stopped: break;
    }
    if (status != SaveStatus::Stopped) {
        ++totals.filesDone;
        context.ShowFileCount();
    }
    return status;
}

bool CreateDirectoryPath(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat info {};
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        // Create each prefix in turn; prefixes that exist are fine.
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0755);
        ::mkdir(path.c_str(), 0755);
    }
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}
