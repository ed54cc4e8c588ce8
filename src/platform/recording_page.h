#pragma once

// A page that records everything an engine reports and answers questions and
// dialogs from a script. Used by tests and by fuzz targets.

#include "platform/page.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace stelvoran {

class RecordingPage : public Page {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
    };

    void SetText(TextRole role, std::string_view text) override;
    ProgressBar& Bar(BarRole role) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption, MessageIcon icon) override;
    CollisionReply AskCollision(const CollisionQuestion& question) override;
    MediaRemovedAnswer AskMediaRemoved() override;
    bool AskWholeDisk() override;
    bool AskNoDevice() override;
    void ShowNothingFound(bool deep) override;
    bool StopRequested() const override { return stop.load(); }

    // The last text set in a role, and every text set in it in order.
    const std::string& Text(TextRole role) const { return m_texts[static_cast<std::size_t>(role)]; }
    const std::vector<std::string>& TextHistory(TextRole role) const
    {
        return m_history[static_cast<std::size_t>(role)];
    }

    // Scripted answers, taken from the front; when a queue is empty the
    // default answer is used.
    std::deque<bool> yesNoAnswers;
    bool defaultYesNo { true };
    std::deque<CollisionReply> collisionReplies;
    CollisionReply defaultCollision { CollisionAnswer::Skip, false, {} };
    std::deque<MediaRemovedAnswer> mediaRemovedAnswers;
    bool wholeDiskAnswer { true };
    bool noDeviceAnswer { false };

    // What was shown.
    std::vector<Message> messages;
    std::vector<std::string> questions;
    std::vector<CollisionQuestion> collisions;
    int mediaRemovedCount { 0 };
    int wholeDiskCount { 0 };
    int noDeviceCount { 0 };
    int nothingFoundCount { 0 };

    std::atomic<bool> stop { false };

private:
    // Engines may report from worker threads while a test answers from its
    // own; every recording call takes this lock.
    std::mutex m_mutex;
    static constexpr std::size_t kRoles = static_cast<std::size_t>(TextRole::Count_);
    std::array<std::string, kRoles> m_texts;
    std::array<std::vector<std::string>, kRoles> m_history;
    std::array<ProgressBar, static_cast<std::size_t>(BarRole::Count_)> m_bars;
};

}
