/*
 * Keeps the carving pages' results and turns each finished carve into a found-types count, a
 * recovered-view item and an onReport call. The type lists are built before a scan, from the
 * checked extensions or from the Photo record sets. ReportCarvedFile then finds rows through
 * FindFoundType and holds recoveredView to kRecoveredViewLimit names. A carve's pass is read from
 * the folder two levels above its file.
 */
#include "results/carving_state.h"

#include "formats/text/ascii_case.h"

#include <algorithm>

namespace stelvoran {

namespace {

// The name of the folder above the type folder of a carved file's path:
// "General" or "Omitted".
std::string_view PassFolderOfPath(std::string_view path)
{
    // Cuts off the file name, then the type folder: "out/General/JPG/a.jpg" leaves "out/General"
    // and gives "General". A path with fewer than two slashes gives an empty view.
    for (int i = 0; i < 2; ++i) {
        auto slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return {};
        path = path.substr(0, slash);
    }
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

const char* KindWord(CarveKind kind)
{
    switch (kind) {
    case CarveKind::Signature: return "Signature";
    case CarveKind::Video: return "Video";
    case CarveKind::Photo: return "Photo";
    }
    return "Signature";
}

const char* PassFolder(CarvePass pass)
{
    return pass == CarvePass::General ? "General" : "Omitted";
}

void CarvingState::ResetResults()
{
    // viewClears, the Photo page's lists, the extensions and the stop and running flags are kept.
    recoveredView.clear();
    foundTypes.clear();
    generalFound = 0;
    thoroughFound = 0;
    records.Clear();
    noteVisible = false;
}

bool BuildFoundTypes(CarvingState& state)
{
    state.foundTypes.clear();
    for (const auto& item : state.extensions.Items()) {
        if (!item.checked)
            continue;
        FoundTypeRow row;
        // Lookups use the upper-cased type, while folderName keeps the text as it was checked.
        row.fileType = AsciiUpper(item.text);
        row.folderName = item.text;
        state.foundTypes.push_back(std::move(row));
    }
    return !state.foundTypes.empty();
}

void BuildPhotoTypes(CarvingState& state)
{
    state.photoTypes.clear();
    for (const SignatureSet* set : { &state.photoGeneral, &state.photoThorough }) {
        for (const auto& record : set->records) {
            // Drops the first character, so ".jpg" gives "jpg". An extension of one character or
            // none gives an empty text.
            std::string text = record.extension.size() > 1 ? record.extension.substr(1) : std::string();
            // Skips a text that an existing row's extension begins with: with "tiff" listed, a
            // later "tif" adds no row. General records are read before Thorough ones.
            bool found = std::any_of(state.photoTypes.begin(), state.photoTypes.end(),
                [&](const PhotoTypeRow& row) { return row.extension.rfind(text, 0) == 0; });
            if (!found)
                state.photoTypes.push_back({ text, 0, text });
        }
    }
}

FoundTypeRow* FindFoundType(CarvingState& state, std::string_view extension)
{
    std::string wanted = AsciiUpper(extension);
    for (auto& row : state.foundTypes) {
        if (AsciiUpper(row.fileType) == wanted)
            return &row;
    }
    return nullptr;
}

void ReportCarvedFile(CarvingState& state, CarveKind kind, const std::string& extension, const std::string& name,
    const std::string& path, std::uint64_t size, bool written, bool incomplete)
{
    CarvedFileReport report;
    report.extension = extension;
    report.name = name;
    report.path = path;
    report.size = size;
    report.written = written;
    report.incomplete = incomplete;
    report.pass = PassFolderOfPath(path) == "Omitted" ? CarvePass::Thorough : CarvePass::General;
    ReportCarvedFile(state, kind, std::move(report));
}

void ReportCarvedFile(CarvingState& state, CarveKind kind, CarvedFileReport report)
{
    const std::string& extension = report.extension;
    const std::string& name = report.name;
    const std::string& path = report.path;
    bool listed = true;
    // At the limit the item is dropped after Stop. Otherwise the view is emptied and starts again
    // with this item.
    if (state.recoveredView.size() >= kRecoveredViewLimit) {
        if (kind != CarveKind::Video)
            state.noteVisible = true;
        if (state.stop.load()) {
            // After Stop a full view is not cleared again; the file is still
            // counted in its type's row, as it was written.
            listed = false;
        } else {
            state.recoveredView.clear();
            ++state.viewClears;
            if (PassFolderOfPath(path) == "Omitted") {
                // The pass counters lose the limit, floored at zero, so a generalFound of 2300
                // becomes 300. A Thorough clear also zeroes generalFound.
                state.thoroughFound = state.thoroughFound >= kRecoveredViewLimit ? state.thoroughFound - kRecoveredViewLimit : 0;
                state.generalFound = 0;
            } else {
                state.generalFound = state.generalFound >= kRecoveredViewLimit ? state.generalFound - kRecoveredViewLimit : 0;
            }
        }
    }
    // The row is raised even for a dropped item. An extension without a row only reaches the view
    // and onReport.
    if (FoundTypeRow* row = FindFoundType(state, extension)) {
        ++row->filesFound;
        if (report.incomplete)
            ++row->incompleteFound;
        row->lastName = name;
        row->lastPath = path;
    }
    if (listed)
        state.recoveredView.push_back(name);
    report.listed = listed;
    if (state.onReport)
        state.onReport(report);
}

}
