#include "recovery/listing/listing_in_order.h"

#include "recovery/listing/folder_listing.h"
#include "results/scan_context.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace stelvoran {

namespace {

// How many folders, counting the one being taken, may be listed ahead: it
// bounds the rows held at once.
constexpr std::size_t kFoldersAhead = 64;

// One folder on its way to the caller: its list, which holds the folder rows
// once it is ready, the FAT file rows still to read, and what reading them
// could not.
struct FolderSlot {
    enum State : int { Empty, Ready, Claimed, Done };

    TreeHandle item { kNoItem };
    std::unique_ptr<FileList> list;
    std::optional<FatFilesToList> files;
    std::string text; // what the caller's FolderRowsToText made of the rows
    ReadDamage damage;
    std::exception_ptr failure;
    std::atomic<int> state { Empty };
};

// The folders between the caller's thread, which works on the result tree
// and takes the lists in order, and the helper, which reads file rows. Either
// thread reads the file rows of the next ready folder no thread has taken on.
class FileRowsAhead {
public:
    FileRowsAhead(ScanContext& session, bool deepPage, std::size_t folders, const FolderRowsToText& toText)
        : m_session(session)
        , m_deepPage(deepPage)
        , m_toText(toText)
        , m_slots(std::min(folders, kFoldersAhead))
    {
    }

    std::size_t Window() const { return m_slots.size(); }
    FolderSlot& SlotOf(std::size_t index) { return m_slots[index % m_slots.size()]; }

    // The tree half of folder `index`, on the caller's thread; the file half
    // is then free for either thread to take on.
    void MakeReady(std::size_t index, TreeHandle item)
    {
        FolderSlot& slot = SlotOf(index);
        slot.item = item;
        slot.list = std::make_unique<FileList>(m_deepPage);
        ListingContext listing { m_session, *slot.list };
        listing.deepPage = m_deepPage;
        slot.files = ListFolderRows(listing, item);
        slot.state.store(FolderSlot::Ready);
        m_ready.store(index + 1);
        Announce();
    }

    // Reads the file rows of the next ready folder; false when every ready
    // folder was already taken on.
    bool ListNextFiles()
    {
        std::size_t index = m_claimed.load();
        do {
            if (index >= m_ready.load())
                return false;
        } while (!m_claimed.compare_exchange_weak(index, index + 1));
        FolderSlot& slot = SlotOf(index);
        slot.state.store(FolderSlot::Claimed);
        try {
            if (slot.files) {
                ListingContext listing { m_session, *slot.list };
                listing.deepPage = m_deepPage;
                listing.damage = &slot.damage;
                ListFatFiles(listing, slot.files->folderSelf, slot.files->parentDeleted, 0);
            }
            if (m_toText)
                slot.text = m_toText(slot.item, *slot.list);
        } catch (...) {
            slot.failure = std::current_exception();
        }
        slot.state.store(FolderSlot::Done);
        slot.state.notify_all();
        return true;
    }

    // Waits until folder `index` is listed whole, reading other folders'
    // files meanwhile when there are any to read.
    void WaitFor(std::size_t index)
    {
        FolderSlot& slot = SlotOf(index);
        while (slot.state.load() != FolderSlot::Done) {
            if (!ListNextFiles())
                slot.state.wait(FolderSlot::Claimed);
        }
    }

    // The helper's work: file rows until the caller is done.
    void RunHelper()
    {
        while (!m_finished.load()) {
            const std::uint64_t seen = m_news.load();
            if (!ListNextFiles() && !m_finished.load())
                m_news.wait(seen);
        }
    }

    void Finish()
    {
        m_finished.store(true);
        Announce();
    }

private:
    void Announce()
    {
        m_news.fetch_add(1);
        m_news.notify_all();
    }

    ScanContext& m_session;
    bool m_deepPage;
    const FolderRowsToText& m_toText;
    std::vector<FolderSlot> m_slots; // folder i uses slot i % size
    std::atomic<std::size_t> m_ready { 0 };   // folders whose tree half is done
    std::atomic<std::size_t> m_claimed { 0 }; // folders whose file half a thread took on
    std::atomic<bool> m_finished { false };
    std::atomic<std::uint64_t> m_news { 0 };  // changes when m_ready or m_finished does
};

// Ends the helper however the caller's loop ends, before the slots go.
class HelperThread {
public:
    explicit HelperThread(FileRowsAhead& ahead)
        : m_ahead(ahead)
    {
        try {
            m_thread = std::thread([this] { m_ahead.RunHelper(); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller's thread reads every folder.
        }
    }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread()
    {
        m_ahead.Finish();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    FileRowsAhead& m_ahead;
    std::thread m_thread;
};

}

void ListFoldersInOrder(ScanContext& session, bool deepPage, const std::vector<TreeHandle>& items,
    const ListedFolderTaker& take, const FolderRowsToText& toText)
{
    if (items.size() < 2 || !CanListFatFilesApart(session, deepPage)) {
        for (TreeHandle item : items) {
            FileList list(deepPage);
            ListingContext listing { session, list };
            listing.deepPage = deepPage;
            ListFolderContents(listing, item);
            const std::string text = toText ? toText(item, list) : std::string();
            if (!take(item, list, text))
                return;
        }
        return;
    }

    // The tree half of each folder runs on this thread in the order of
    // `items`, as a plain listing would run it; only the file half, which
    // reads the medium and no part of the tree, runs on either thread.
    FileRowsAhead ahead(session, deepPage, items.size(), toText);
    HelperThread helper(ahead);
    std::size_t ready = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        for (; ready < items.size() && ready < index + ahead.Window(); ++ready)
            ahead.MakeReady(ready, items[ready]);
        ahead.WaitFor(index);

        FolderSlot& slot = ahead.SlotOf(index);
        if (slot.failure)
            std::rethrow_exception(slot.failure);
        session.readDamage.Merge(slot.damage);
        const bool goOn = take(items[index], *slot.list, slot.text);
        slot.list.reset();
        slot.text.clear();
        slot.files.reset();
        slot.damage.Clear();
        slot.state.store(FolderSlot::Empty);
        if (!goOn)
            return;
    }
}

}
