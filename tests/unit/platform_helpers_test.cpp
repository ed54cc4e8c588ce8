// Small platform helpers: the thread-safe error text, the page that shows
// nothing, and the promise that the sanitizer build keeps its assertions.

#include "platform/error_text.h"
#include "platform/null_page.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace stelvoran;

TEST(ErrorText, GivesEachThreadTheTextOfItsOwnError)
{
    const int codes[] = { ENOENT, EACCES, ENOSPC, EIO };
    const std::string expected[] = { "No such file or directory", "Permission denied", "No space left on device",
        "Input/output error" };
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counters need no lock, and they are read only
    // after every join.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread takes t by value, so each thread keeps its own index as the loop moves on.
        threads.emplace_back([&, t] {
            // Each thread asks 2,000 times while the other three run, so a text overwritten by
            // another thread's call would show up as a mismatch.
            for (int i = 0; i < 2000; ++i) {
                if (ErrorText(codes[t]) != expected[t])
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << expected[t];
    // A number the system has no text for still gets one.
    EXPECT_FALSE(ErrorText(99999).empty());
}

TEST(NullPage, ShowsNothingAndDeclinesEveryQuestion)
{
    NullPage page;
    page.SetText(TextRole::Status, "ignored");
    page.ShowMessage("ignored", "Message", MessageIcon::Information);
    page.Bar(BarRole::Main).SetRange(0, 10);
    // The bar still keeps the range it was given, even though the page shows nothing.
    EXPECT_EQ(page.Bar(BarRole::Main).State().high, 10);
    EXPECT_FALSE(page.AskYesNo("Continue?", "Message", MessageIcon::Question));
    EXPECT_FALSE(page.AskWholeDisk());
    EXPECT_FALSE(page.AskNoDevice());
    // Every question gets the declining answer: no, cancel, or skip.
    EXPECT_EQ(page.AskMediaRemoved(), MediaRemovedAnswer::CancelSearching);
    CollisionReply reply = page.AskCollision({ "/a", "/b" });
    EXPECT_EQ(reply.answer, CollisionAnswer::Skip);
    EXPECT_FALSE(page.StopRequested());
}

TEST(BuildFlags, SanitizerBuildKeepsItsAssertions)
{
#if defined(STELVORAN_SANITIZED) && defined(NDEBUG)
    FAIL() << "the sanitizer build defines NDEBUG, so no assertion runs under the sanitizers";
#else
    SUCCEED();
#endif
}
