#pragma once

// "Search More Partitions" on a page's drive step, shared by every search
// page: the search button and, in its place while a search runs, "Stop
// Searching Partitions"; the "Searching Partitions..." label, the search's
// progress bar and its result text. The search (the button's, or the
// automatic one of disks listed without partitions) runs as a job of the
// page's runner.
//
// The page places the widgets in its own layout and says through hooks
// when a search may start, which of its controls wait while one runs, and
// how it shows the drive selection the search leaves behind.

#include "ui/job_runner.h"

#include <QObject>

#include <functional>

namespace stelvoran {
class Page;
class Session;
}

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;
class QWidget;
class QtPage;
class TreeItemModel;

class PartitionSearchControl : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // True when the page is idle on its drive step, so that a search may start.
        std::function<bool()> mayStart;
        // A search started (true) or ended (false): the page disables or
        // enables what must wait (Next, Back, choices of its own).
        std::function<void(bool searching)> setSearching;
        // The drive selection changed: the page shows it.
        std::function<void()> showSelection;
    };

    // The widgets are made as children of `parent`. `qtPage` carries the
    // search's texts and bar to them; `engines` is the page the search
    // reports to (the same object, or a relay over it); `runner` runs the
    // page's jobs and must outlive this control.
    PartitionSearchControl(stelvoran::Session& session, QtPage& qtPage, stelvoran::Page& engines, JobRunner& runner,
        QWidget* parent, QTreeView* driveTree, TreeItemModel* driveModel, Hooks hooks);
    ~PartitionSearchControl() override;

    QPushButton* SearchButton() const { return m_searchButton; }
    QPushButton* StopButton() const { return m_stopButton; }
    QLabel* SearchingLabel() const { return m_searchingLabel; }
    QProgressBar* Bar() const { return m_bar; }
    QLabel* ResultText() const { return m_resultText; }

    bool Running() const { return m_runner.Running(JobState::SearchingPartitions); }

    // The drive step shows the search button (shown = true) or none of the
    // search's controls (false); a running search keeps its own.
    void ShowOnDriveStep(bool shown);
    // The automatic search of the first removable disk listed without
    // partitions, when one is queued.
    void StartAutomatic();
    // The page closes: a running search ends at its next read and nothing is
    // shown when it does. The page waits until its runner is idle.
    void WindDown();

private:
    void OnSearch();
    void OnStop();
    void Start(bool automatic);
    void OnJobFinished(JobState job);
    void ShowIdle();

    stelvoran::Session& m_session;
    QtPage& m_qtPage;
    stelvoran::Page& m_engines;
    JobRunner& m_runner;
    QTreeView* m_driveTree;
    TreeItemModel* m_driveModel;
    Hooks m_hooks;
    bool m_closing { false };

    QPushButton* m_searchButton { nullptr };
    QPushButton* m_stopButton { nullptr };
    QLabel* m_searchingLabel { nullptr };
    QProgressBar* m_bar { nullptr };
    QLabel* m_resultText { nullptr };
};
