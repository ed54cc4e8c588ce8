#include "platform/heap_pages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace stelvoran {

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t { 2 } << 20;
// How far the heap grows at once: room for the rows of a few hundred
// thousand files before the heap goes on in small steps.
constexpr std::size_t kHeapStep = std::size_t { 256 } << 20;
// The C library's own step, put back once the heap has grown.
constexpr int kDefaultTopPad = 128 << 10;
// Blocks small enough to come from the heap, never from a mapping of their
// own, and few enough that forcing the heap to grow stays cheap.
constexpr std::size_t kProbeBytes = 64 << 10;
constexpr int kMaxProbes = 64;

}

void UseLargeHeapPages()
{
#if defined(__GLIBC__) && !defined(STELVORAN_SANITIZED)
    // A freed top of the heap is kept up to twice the step, so that the
    // range advised below stays the heap's and is not handed back and
    // regrown without the advice.
    if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapStep)) == 0 || mallopt(M_TOP_PAD, static_cast<int>(kHeapStep)) == 0)
        return;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* probes[kMaxProbes] {};
    int taken = 0;
    std::uintptr_t after = before;
    // Blocks from the heap until one does not fit its free top and the heap
    // grows by the step.
    while (taken < kMaxProbes && after == before) {
        probes[taken] = std::malloc(kProbeBytes);
        if (probes[taken] == nullptr)
            break;
        ++taken;
        after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    }
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const std::uintptr_t start = (before + kLargePage - 1) & ~(kLargePage - 1);
    if (after > start + kLargePage)
        madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE);
    for (int index = 0; index < taken; ++index)
        std::free(probes[index]);
#endif
}

}
