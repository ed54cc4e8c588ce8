#pragma once

// The Photo Search page: carves every picture type of the Photo definition
// files, saved below Stelvoran/Photo Search, and shows each carved picture
// as a thumbnail while the scan runs.
//
// The steps are those of the other carving pages, with the photo type list
// ("Extension", "Count", "Folder Name") in place of the extension chooser
// and the thumbnail view in place of the recovered-files view. The scan
// hands each finished picture to the thumbnail maker's bounded queue and
// goes on (it waits only while the queue is full); the maker's worker makes
// the thumbnails, and a timer moves them into the view in batches.

#include "ui/carving_page.h"

#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stelvoran::thumbs {
class ThumbnailMaker;
struct MadeThumbnail;
}

class CThumbsListCtrl;

class CRawSearch : public CCarvingPage {
    Q_OBJECT
public:
    CRawSearch(stelvoran::Session& session, QWidget* parent);
    ~CRawSearch() override;

    CThumbsListCtrl* ThumbsView() const { return m_thumbs; }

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
    void ShowClearingNotice();

    PropertyListModel* m_typeModel { nullptr };
    CHideColumn* m_typeList { nullptr };    // type step
    CHideColumn* m_resultTypes { nullptr }; // results step
    CThumbsListCtrl* m_thumbs { nullptr };
    QDialog* m_notice { nullptr };
    QTimer m_thumbTimer;

    // Handed over from the scan's and the maker's threads.
    std::mutex m_mutex;
    std::vector<std::string> m_reportedTypes; // extension of each carved picture
    std::vector<stelvoran::thumbs::MadeThumbnail> m_made;
    std::vector<std::uint64_t> m_shownCounts;
    std::atomic<bool> m_stopped { false };

    std::unique_ptr<stelvoran::thumbs::ThumbnailMaker> m_maker;
};
