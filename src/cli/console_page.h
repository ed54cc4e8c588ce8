#pragma once

// The command line's page: status and progress go to stderr (a bar when
// stderr is a terminal), messages are printed, and questions are answered
// from flags or, on a terminal, at a prompt.

#include "platform/page.h"
#include "platform/progress_rate.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>

namespace stelvoran::cli {

class ConsolePage : public Page {
public:
    ConsolePage();

    void SetText(TextRole role, std::string_view text) override;
    ProgressBar& Bar(BarRole role) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption, MessageIcon icon) override;
    CollisionReply AskCollision(const CollisionQuestion& question) override;
    MediaRemovedAnswer AskMediaRemoved() override;
    bool AskWholeDisk() override;
    bool AskNoDevice() override;
    void ShowNothingFound(bool deep) override;
    bool StopRequested() const override;

    // The answer given for every collision (--on-exists); unset: ask on a
    // terminal, skip otherwise.
    std::optional<CollisionAnswer> onExists;
    // The answer to yes/no questions when no terminal can be asked.
    bool assumeYes { false };
    bool quiet { false };
    // Said instead of the desktop's nothing-found text, when set.
    std::string nothingFoundNote;
    // A nothing-found text was shown.
    bool nothingFoundShown { false };

    // Set from the SIGINT handler.
    static std::atomic<bool> interrupted;

    // True when ShowMessage already printed `text` (so a summary need not
    // print it again).
    bool WasShown(std::string_view text) const;
    // Ends an open progress line before other output.
    void EndProgress();

    // The terminal's progress line: percent, then the rate's texts and the
    // found-so-far counts, each when known, parted by middle dots.
    static std::string ProgressLine(int percent, const std::string& rate, const std::string& found);

private:
    void DrawProgress(BarRole role, const ProgressState& state);
    void EndProgressLine();

    std::array<ProgressBar, static_cast<std::size_t>(BarRole::Count_)> m_bars;
    mutable std::mutex m_mutex;
    bool m_terminal { false };
    bool m_lineOpen { false };
    std::string m_status;
    std::chrono::steady_clock::time_point m_lastDraw {};
    int m_lastPercent { -1 };
    // The terminal line's figures: the job's rate and the engines' counts.
    ProgressRate m_rate;
    BarRole m_rateBar { BarRole::Main };
    std::string m_found;
    std::set<std::string, std::less<>> m_shown;
};

}
