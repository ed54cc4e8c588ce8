/*
 * Joins counts into the Counter text and sets it on the page only when it changed.
 */
#include "platform/found_counter.h"

namespace stelvoran {

std::string FoundText(std::initializer_list<FoundCount> counts)
{
    std::string text;
    for (const FoundCount& found : counts) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(found.count);
        text += ' ';
        text += found.noun;
    }
    return text;
}

void FoundCounter::Show(std::initializer_list<FoundCount> counts)
{
    std::string text = FoundText(counts);
    // m_any lets an empty first text through, which would otherwise match the empty initial
    // m_shown and never be set.
    if (m_any && text == m_shown)
        return;
    m_any = true;
    m_shown = std::move(text);
    m_page.SetText(TextRole::Counter, m_shown);
}

}
