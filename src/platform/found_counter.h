#pragma once

// The found-so-far counts of a sweep, shown in the page's Counter text
// ("2 Boot Sectors, 35 Folders"); both front ends show that text beside the
// progress rate. The text is set only when a count changed, so a sweep may
// report after every block it reads.

#include "platform/page.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace stelvoran {

struct FoundCount {
    std::uint64_t count;
    std::string_view noun; // plural, as the text shows it: "Folders"
};

// "2 Boot Sectors, 35 Folders".
std::string FoundText(std::initializer_list<FoundCount> counts);

class FoundCounter {
public:
    explicit FoundCounter(Page& page)
        : m_page(page)
    {
    }

    // Sets the Counter text to the counts when it differs from the last one
    // shown (the first call always shows it, zeros included).
    void Show(std::initializer_list<FoundCount> counts);

private:
    Page& m_page;
    std::string m_shown;
    bool m_any { false };
};

}
