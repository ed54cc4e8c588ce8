#pragma once

// The Photo Search page: carves every picture type of the Photo definition
// files, saved below Stelvoran/Photo Search, and shows each carved picture
// as a thumbnail while the scan runs.
//
// The steps are those of the other carving pages, with the photo type list
// ("Extension", "Count", "Folder Name") in place of the extension chooser
// and the thumbnail view in place of the recovered-files view. The scan
// hands over each finished picture's name and written file and goes on; a
// timer adds them to the view in batches, each as a white square at first.
// One worker makes the thumbnails from the written files, newest first and
// the ones on screen before the rest, so the view shows what the scan finds
// as it finds it even when the scan reads faster than pictures decode. The
// scan never waits for a thumbnail; what is not made when the scan ends is
// made after it.

#include "ui/carving_page.h"

#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "thumbs/thumbnail.h"

namespace stelvoran::thumbs {
class ThumbnailRequests;
}

class CThumbsListCtrl;

class CRawSearch : public CCarvingPage {
    Q_OBJECT
public:
    CRawSearch(stelvoran::Session& session, QWidget* parent);
    ~CRawSearch() override;

    CThumbsListCtrl* ThumbsView() const { return m_thumbs; }
    // Items of the view whose thumbnails are not made yet.
    int ThumbnailsWaiting() const;

signals:
    // Every item of the view has its thumbnail and the scan has ended.
    void thumbnailsDone();

protected:
    bool LoadDefinitions() override;
    bool PrepareScan() override;
    void ScanStarting() override;
    void RunScan(stelvoran::CarveBlockSource& source, const stelvoran::CarveScanParams& params) override;
    void ScanEnded() override;
    void StopRequested() override;
    void ResultsCleared() override;

private:
    void BuildPhotoControls();
    void ShowTypeRows();
    void FeedThumbnails();
    void RequestThumbnails();
    void ForgetThumbnails();
    void ShowClearingNotice();

    PropertyListModel* m_typeModel { nullptr };
    CHideColumn* m_typeList { nullptr };    // type step
    CHideColumn* m_resultTypes { nullptr }; // results step
    CThumbsListCtrl* m_thumbs { nullptr };
    QDialog* m_notice { nullptr };
    QTimer m_thumbTimer;

    struct Carved {
        std::string name;
        std::string path;
    };
    struct Made {
        std::uint64_t key;
        stelvoran::thumbs::Thumbnail thumbnail;
    };

    // Handed over from the scan's and the thumbnail worker's threads.
    std::mutex m_mutex;
    std::vector<std::string> m_reportedTypes; // extension of each carved picture
    std::vector<Carved> m_carved;
    std::vector<Made> m_made;
    std::vector<std::uint64_t> m_shownCounts;
    std::atomic<bool> m_stopped { false };

    // Keys number the pictures across scans and never repeat, so a
    // thumbnail made for an item the view no longer holds finds no row.
    std::uint64_t m_nextKey { 1 };
    bool m_scanEnded { true };
    int m_requestedRows { 0 }; // rows of the view asked for so far

    std::unique_ptr<stelvoran::thumbs::ThumbnailRequests> m_requests;
};
