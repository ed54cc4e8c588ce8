// Saving an NTFS file: resident data is written from the record itself,
// non-resident data is copied along its data runs. Sparse runs and the part
// past the initialized size are zeros; a piece that cannot be read is written
// as zeros so the rest keeps its place. Compressed and encrypted data cannot
// be restored by copying clusters: such files are not written, and the save
// report says why.

#include "formats/ntfs/ntfs_attributes.h"
#include "recovery/ntfs/ntfs_file_records.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "formats/ntfs/ntfs_record.h"
#include "formats/ntfs/ntfs_runs.h"
#include "platform/progress.h"
#include "recovery/saving/piece_copier.h"
#include "recovery/saving/save_files.h"
#include "results/scan_context.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace stelvoran {

namespace {

SaveStatus NotWritten(SaveContext& context)
{
    return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
}

void ShowBytes(SaveContext& context, std::uint64_t written, std::uint64_t size)
{
    if (!context.showProgress)
        return;
    char text[80];
    std::snprintf(text, sizeof text, "%llu / %llu Bytes", static_cast<unsigned long long>(written),
        static_cast<unsigned long long>(size));
    context.page.SetText(TextRole::SaveBytes, text);
    ShowProgressAt(context.page.Bar(BarRole::SaveFile), 0, size, written);
}

// Copies `size` bytes along `runs` into `path`. Bytes at or past
// `initialized` are zeros, as NTFS defines them.
SaveStatus CopyRuns(SaveContext& context, const VolumeParams& params, const std::string& path, std::uint64_t size,
    std::uint64_t initialized, const std::vector<NtfsRun>& runs)
{
    ScanContext& session = context.session;
    // A cluster size outside what NTFS allows cannot address anything.
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxNtfsSectorsPerCluster)
        return SaveStatus::Failed;
    auto target = TargetFile::Create(context, path, !context.showProgress);
    if (!target)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    // No file holds more than the device it was found on: a larger size
    // (damage, or a record built to fill the destination) is cut to the
    // device's length, and the file is named as a guess.
    const std::uint64_t recordedSize = size;
    if (device.ByteLength() != 0 && size > device.ByteLength()) {
        size = device.ByteLength();
        initialized = std::min(initialized, size);
    }

    const std::uint32_t spc = params.sectorsPerCluster;
    // Runs come from the mapping-pair decoder, which keeps clusters below
    // 2^48; with at most 2^12 sectors per cluster no product overflows.
    std::vector<CopyExtent> extents;
    for (const NtfsRun& run : runs)
        AppendExtent(extents, CopyExtent { params.cluster0Start + run.startCluster * spc, run.length * spc, run.sparse });
    PieceCopier copier(context, device, *target, size, spc, initialized);
    copier.MayHandOver();
    copier.CopyExtents(extents);
    if (copier.Stopped()) {
        target->Close();
        return SaveStatus::Stopped;
    }
    if (copier.WriteFailed())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    const std::uint64_t written = copier.Written();
    context.heldFile = copier.HeldFile();
    if (written < size)
        context.totals.notes.push_back(path + ": only " + std::to_string(written) + " of " + std::to_string(size)
            + " bytes are mapped by the file's record");
    if (size < recordedSize)
        context.totals.guesses.push_back(SaveGuess { path, GuessReason::SizeClamped, recordedSize, written });
    return SaveStatus::Saved;
}

std::vector<NtfsRun> ToSaveRuns(const std::vector<DataRun>& decoded)
{
    std::vector<NtfsRun> runs;
    runs.reserve(decoded.size());
    for (const DataRun& run : decoded)
        runs.push_back(NtfsRun { run.startCluster, run.length, run.sparse });
    return runs;
}

}

SaveStatus SaveNtfsFile(SaveContext& context, const SaveRequest& request)
{
    ScanContext& session = context.session;
    // A Deep search's record belongs to a volume with its own sizes and start.
    const VolumeParams params = NtfsParamsAt(session, request.recordSector);
    std::vector<std::uint8_t> record(UsableRecordSectors(params) * kSectorSize);
    if (!session.reader.ReadSectors(session.target.devicePath, request.recordSector, record)) {
        context.failReason = "its file record cannot be read (sector " + std::to_string(request.recordSector) + ")";
        return SaveStatus::Failed;
    }
    if (!HasFileSignature(record)) {
        context.failReason = "its file record is no longer a file record";
        return SaveStatus::Failed;
    }
    ApplyFixups(record);
    // The list does not carry an NTFS file's times: the record does.
    if (auto stamps = FindStandardTimes(record))
        context.fileTimes = { FileTimeToTime(stamps->modified), FileTimeToTime(stamps->accessed) };

    // A file with an attribute list may keep its data, or pieces of it, in
    // extension records.
    std::optional<NtfsFileView> view;
    if (HasAttributeList(record))
        view = ReadNtfsFile(session, record, request.recordSector, std::nullopt, false);
    auto data = view ? view->data : FindDataAttribute(record);
    if (data && (data->IsEncrypted() || (data->nonResident && data->IsCompressed()))) {
        context.totals.notes.push_back(request.targetPath + ": not saved, its data is "
            + (data->IsEncrypted() ? std::string("encrypted") : std::string("compressed"))
            + " and cannot be restored by copying clusters");
        context.failReason = data->IsEncrypted() ? "its data is encrypted" : "its data is compressed";
        return SaveStatus::Failed;
    }

    auto path = TargetPathFor(context, request);
    if (!path)
        return NotWritten(context);

    if (!data || (data->nonResident && data->realSize == 0)) {
        // No data, or non-resident data truncated to nothing: an empty file.
        auto target = TargetFile::Create(context, *path, !context.showProgress);
        return target ? SaveStatus::Saved : SaveStatus::Failed;
    }
    if (!data->nonResident) {
        Bytes value = view ? Bytes(view->residentData) : ResidentValue(record, *data);
        auto target = TargetFile::Create(context, *path, !context.showProgress);
        if (!target)
            return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
        if (!target->Write(context, value))
            return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
        context.totals.bytesWritten += value.size();
        context.ShowBytes();
        if (context.showProgress) {
            SetProgressRange(context.page.Bar(BarRole::SaveFile), 0, value.size(), 1);
            ShowBytes(context, value.size(), value.size());
        }
        return SaveStatus::Saved;
    }

    if (view) {
        if (!view->runsComplete || !view->error.empty())
            context.totals.notes.push_back(*path + ": " + view->error);
        return CopyRuns(context, params, *path, data->realSize, std::min(data->initializedSize, data->realSize),
            ToSaveRuns(view->runs));
    }
    // The record holds at most record.size() / 2 pairs.
    RunListResult decoded = DecodeRunList(MappingPairs(record, *data), record.size() / 2);
    if (!decoded.complete)
        context.totals.notes.push_back(*path + ": data runs end early: " + decoded.error);
    return CopyRuns(context, params, *path, data->realSize, std::min(data->initializedSize, data->realSize),
        ToSaveRuns(decoded.runs));
}

SaveStatus WriteNtfsRuns(SaveContext& context, const std::string& targetPath, std::uint64_t size,
    const std::vector<NtfsRun>& runs)
{
    return CopyRuns(context, context.session.scanParams, targetPath, size, size, runs);
}

}
