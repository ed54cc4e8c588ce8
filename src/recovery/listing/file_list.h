#pragma once

// The file list of a search page as a model: rows of text cells in the
// page's column order, some columns hidden, each row with a check mark. The
// desktop program shows it in a list view, the command line prints it, and
// the saving walk reads files from it.

#include "recovery/saving/file_times.h"
#include "results/file_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

// Column positions of the list; cells are found by position only.
namespace ListCol {
enum : std::size_t {
    Name,     // display name
    Type,     // "FOLDER" for a folder row, else the type description
    Size,
    Date,
    Time,
    Debug1,   // Basic: first cluster or folder self; Deep: sector; NTFS files: record sector
    Debug2,   // folder parent number; NTFS files: parent record number; FAT files: the deleted mark
    Debug3,   // folder rows: tree item handle
    Sfn,      // FAT files: the 8.3 name
    FileSys,  // Deep page only: the volume index of a Deep FAT root listing
};
}

inline constexpr std::string_view kFolderRowType = "FOLDER";
// Debug2 of a FAT file row whose entry (or a folder above it) is deleted.
inline constexpr std::string_view kFatDeletedRowMark = "deleted";

struct FileListColumn {
    std::string title;
    int width { 0 }; // pixels; 0 means hidden
};

class FileList {
public:
    using Listener = std::function<void()>;

    // The Basic page's nine columns or the Deep page's ten.
    explicit FileList(bool deepPage = false);

    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    const std::vector<FileListColumn>& Columns() const { return m_columns; }
    bool IsHidden(std::size_t column) const;

    // Appends a row; missing cells are empty and surplus cells dropped.
    // `times` are the file's recorded times, for its saved copy; `state`
    // tells whether it is live, deleted or overwritten.
    std::size_t AddRow(std::vector<std::string> cells, FileTimes times = {}, FileState state = FileState::Unknown);
    void Clear();

    std::size_t RowCount() const;
    std::string Cell(std::size_t row, std::size_t column) const;
    void SetCell(std::size_t row, std::size_t column, std::string text);
    std::vector<std::string> Row(std::size_t row) const;
    bool IsFolderRow(std::size_t row) const;
    FileTimes Times(std::size_t row) const;
    FileState State(std::size_t row) const;
    // Why a save found the row's file damaged; empty when it did not (or the
    // file was not saved).
    void SetDamage(std::size_t row, std::string reason);
    std::string Damage(std::size_t row) const;

    void SetChecked(std::size_t row, bool checked);
    bool Checked(std::size_t row) const;
    std::vector<std::size_t> CheckedRows() const;

    // A row taken out of the list whole: its cells and its state.
    struct TakenRow {
        std::vector<std::string> cells;
        FileState state { FileState::Unknown };

        bool IsFolder() const;
    };
    // Moves every row out under one lock and leaves the list empty: for a
    // caller that only prints them (a list of many files).
    std::vector<TakenRow> TakeRows();

    // Called after rows were added, changed or cleared (on the caller's thread).
    void SetListener(Listener listener);

private:
    struct RowData {
        std::vector<std::string> cells;
        bool checked { false };
        FileTimes times;
        FileState state { FileState::Unknown };
        std::string damage;
    };
    void Notify();

    std::vector<FileListColumn> m_columns;
    mutable std::mutex m_mutex;
    std::vector<RowData> m_rows;
    Listener m_listener;
};

}
