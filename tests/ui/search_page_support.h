#pragma once

// Driving a Basic or Deep Search page in tests: a session over attached
// images, the page shown and idle, selections in its trees by item, button
// clicks by object name, and what its list and trees show.

#include "recovery/listing/folder_listing.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "support/fixtures.h"
#include "ui/hide_column_view.h"
#include "ui/nothing_found_window.h"
#include "ui/search_page.h"
#include "ui/tree_item_model.h"
#include "ui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace searchtest {

using stelvoran::Session;
using stelvoran::TreeHandle;

inline void AttachOnly(Session& session, const std::vector<std::string>& images)
{
    session.drives.listHardware = false;
    for (const auto& image : images)
        ASSERT_TRUE(session.catalog.AttachImage(image)) << image;
}

// Waits until the page has no work running, with the event loop turning.
inline bool WaitIdle(CSearchPage& page, int timeoutMs = 120000)
{
    return uitest::WaitUntil([&] { return !page.WorkRunning(); }, timeoutMs);
}

inline QPushButton* Button(CSearchPage& page, const char* name)
{
    return page.findChild<QPushButton*>(QString::fromLatin1(name));
}

inline void Click(CSearchPage& page, const char* name)
{
    QPushButton* button = Button(page, name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// Makes `item` the current item of the tree view `viewName` (as a click does).
inline void SelectItem(CSearchPage& page, const char* viewName, TreeHandle item)
{
    auto* view = page.findChild<QTreeView*>(QString::fromLatin1(viewName));
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<TreeItemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    model->Refresh();
    QModelIndex index = model->IndexOf(item);
    ASSERT_TRUE(index.isValid()) << "item " << item;
    view->setCurrentIndex(index);
}

// The result-tree item at a path of folder names below "Root" (kNoItem when
// a part is missing); names compare without regard to case.
inline TreeHandle ResultItem(Session& session, const std::vector<std::string>& parts)
{
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const stelvoran::TreeModel& tree = session.results.resultTree;
    TreeHandle item = tree.FirstRoot();
    for (const auto& part : parts) {
        TreeHandle next = stelvoran::kNoItem;
        for (TreeHandle child : tree.Children(item))
            if (lower(tree.Text(child)) == lower(part))
                next = child;
        if (next == stelvoran::kNoItem)
            return next;
        item = next;
    }
    return item;
}

// The names in the page's file list, in the list's order.
inline std::vector<std::string> ListedNames(CSearchPage& page)
{
    std::vector<std::string> names;
    auto* list = page.findChild<CHideColumn*>(QStringLiteral("fileList"));
    if (!list || !list->model())
        return names;
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.push_back(model->index(row, 0).data().toString().toStdString());
    return names;
}

// Saved files by lower-case path relative to `root` -> sha256.
inline std::map<std::string, std::string> SavedFiles(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::string path = fs::relative(entry.path(), root).string();
        for (char& c : path)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        files[path] = stelvoran::test::Sha256OfFile(entry.path().string());
    }
    return files;
}

// A disk of `sectors` zero sectors whose MBR lists one FAT32 partition
// (type 0x0C) from sector 2048 to the end: the partition holds no volume.
inline std::string MakeEmptyFat32Disk(const stelvoran::test::TempDir& dir, std::uint32_t sectors = 32768)
{
    std::string path = dir.Path() + "/empty_fat32.img";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
    unsigned char entry[16] = {};
    entry[4] = 0x0C;
    std::uint32_t start = 2048;
    std::uint32_t size = sectors - start;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<unsigned char>(start >> (8 * i));
        entry[12 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    EXPECT_EQ(::pwrite(fd, entry, sizeof entry, 446), 16);
    const unsigned char signature[2] = { 0x55, 0xAA };
    EXPECT_EQ(::pwrite(fd, signature, 2, 510), 2);
    ::close(fd);
    return path;
}

// Closes every nothing-found window that opens while it lives, counting them.
class NothingFoundCloser {
public:
    NothingFoundCloser()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* window = qobject_cast<CNothingFoundWindow*>(QApplication::activeModalWidget());
            if (window && window->isVisible() && window != m_last) {
                m_last = window;
                ++count;
                window->accept();
            }
        });
        m_timer.start();
    }
    int count { 0 };

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

}
