#include "platform/recording_page.h"

namespace stelvoran {

void RecordingPage::SetText(TextRole role, std::string_view text)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kRoles)
        return;
    m_texts[index] = std::string(text);
    m_history[index].emplace_back(text);
}

ProgressBar& RecordingPage::Bar(BarRole role)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= m_bars.size())
        index = 0;
    return m_bars[index];
}

void RecordingPage::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon)
{
    messages.push_back({ std::string(text), std::string(caption), icon });
}

bool RecordingPage::AskYesNo(std::string_view text, std::string_view, MessageIcon)
{
    questions.emplace_back(text);
    if (yesNoAnswers.empty())
        return defaultYesNo;
    bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

CollisionReply RecordingPage::AskCollision(const CollisionQuestion& question)
{
    collisions.push_back(question);
    CollisionReply reply = defaultCollision;
    if (!collisionReplies.empty()) {
        reply = collisionReplies.front();
        collisionReplies.pop_front();
    }
    if (reply.path.empty()) {
        bool rename = reply.answer == CollisionAnswer::Rename || reply.answer == CollisionAnswer::RenameAll;
        reply.path = rename ? question.proposedPath : question.path;
    }
    return reply;
}

MediaRemovedAnswer RecordingPage::AskMediaRemoved()
{
    ++mediaRemovedCount;
    if (mediaRemovedAnswers.empty())
        return MediaRemovedAnswer::CancelSearching;
    auto answer = mediaRemovedAnswers.front();
    mediaRemovedAnswers.pop_front();
    return answer;
}

bool RecordingPage::AskWholeDisk()
{
    ++wholeDiskCount;
    return wholeDiskAnswer;
}

bool RecordingPage::AskNoDevice()
{
    ++noDeviceCount;
    return noDeviceAnswer;
}

void RecordingPage::ShowNothingFound(bool)
{
    ++nothingFoundCount;
}

}
