/*
 * Records every text, message and question under one mutex. Each question is answered from the
 * front of its scripted queue, or from a fixed default when the queue is empty.
 */
#include "platform/recording_page.h"

namespace stelvoran {

void RecordingPage::SetText(TextRole role, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    auto index = static_cast<std::size_t>(role);
    // Roles at or past Count_ are dropped rather than indexing past the arrays.
    if (index >= kRoles)
        return;
    m_texts[index] = std::string(text);
    m_history[index].emplace_back(text);
}

ProgressBar& RecordingPage::Bar(BarRole role)
{
    auto index = static_cast<std::size_t>(role);
    // Out-of-range roles fall back to the Main bar. No lock is taken here, since each ProgressBar
    // locks itself.
    if (index >= m_bars.size())
        index = 0;
    return m_bars[index];
}

void RecordingPage::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon)
{
    std::lock_guard lock(m_mutex);
    messages.push_back({ std::string(text), std::string(caption), icon });
}

bool RecordingPage::AskYesNo(std::string_view text, std::string_view, MessageIcon)
{
    std::lock_guard lock(m_mutex);
    questions.emplace_back(text);
    if (yesNoAnswers.empty())
        return defaultYesNo;
    bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

CollisionReply RecordingPage::AskCollision(const CollisionQuestion& question)
{
    std::lock_guard lock(m_mutex);
    collisions.push_back(question);
    CollisionReply reply = defaultCollision;
    if (!collisionReplies.empty()) {
        reply = collisionReplies.front();
        collisionReplies.pop_front();
    }
    // A reply with no path gets one from the question: the proposed path for Rename or RenameAll,
    // else the existing path, so a script need only name the answer.
    if (reply.path.empty()) {
        bool rename = reply.answer == CollisionAnswer::Rename || reply.answer == CollisionAnswer::RenameAll;
        reply.path = rename ? question.proposedPath : question.path;
    }
    return reply;
}

MediaRemovedAnswer RecordingPage::AskMediaRemoved()
{
    std::lock_guard lock(m_mutex);
    ++mediaRemovedCount;
    // With no scripted answer, the media-removed dialog cancels the search, as NullPage does.
    if (mediaRemovedAnswers.empty())
        return MediaRemovedAnswer::CancelSearching;
    auto answer = mediaRemovedAnswers.front();
    mediaRemovedAnswers.pop_front();
    return answer;
}

bool RecordingPage::AskWholeDisk()
{
    std::lock_guard lock(m_mutex);
    ++wholeDiskCount;
    return wholeDiskAnswer;
}

bool RecordingPage::AskNoDevice()
{
    std::lock_guard lock(m_mutex);
    ++noDeviceCount;
    return noDeviceAnswer;
}

void RecordingPage::ShowNothingFound(bool)
{
    std::lock_guard lock(m_mutex);
    ++nothingFoundCount;
}

}
