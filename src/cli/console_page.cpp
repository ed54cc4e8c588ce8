/*
 * Implements the command line's Page. Status text and progress go to stderr: an in-place bar with
 * the rate and found counts when stderr is a terminal, otherwise sparse "N% done" lines. Both bars
 * report to DrawProgress through listeners set up in the constructor. One mutex guards the
 * progress state, because messages and prompts must end any open progress line before they print.
 * Prompts read stdin only when it is a terminal; otherwise assumeYes or onExists answers, and a
 * collision is skipped. StopRequested polls the static flag that the SIGINT handler sets.
 */
#include "cli/console_page.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace stelvoran::cli {

std::atomic<bool> ConsolePage::interrupted { false };

namespace {

// Redraw the bar at most this often on a terminal.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Without a terminal, progress lines start once a scan has run this long.
constexpr auto kPlainProgressDelay = std::chrono::seconds(2);

// Returns false without reading when stdin is not a terminal, so piped input never answers a
// prompt; it also returns false at end of input.
bool ReadAnswer(std::string& line)
{
    if (!isatty(STDIN_FILENO))
        return false;
    return static_cast<bool>(std::getline(std::cin, line));
}

}

ConsolePage::ConsolePage()
    : m_terminal(isatty(STDERR_FILENO) != 0)
{
    // Only these two roles draw; a bar of any other role gets no listener and prints nothing.
    for (BarRole role : { BarRole::Main, BarRole::SaveTotal }) {
        m_bars[static_cast<std::size_t>(role)].SetListener(
            [this, role](const ProgressState& state) { DrawProgress(role, state); });
    }
}

void ConsolePage::SetText(TextRole role, std::string_view text)
{
    if (quiet)
        return;
    std::lock_guard lock(m_mutex);
    if (role == TextRole::Counter || role == TextRole::SaveCount) {
        // Scan counts and save counts share one slot, and save counts get a "files " prefix; empty
        // text clears it. The text is shown only in the next terminal progress line.
        m_found = role == TextRole::SaveCount && !text.empty() ? "files " + std::string(text) : std::string(text);
        return;
    }
    if (role != TextRole::Status)
        return;
    // A status that is set again unchanged is dropped, so a loop repeating it prints it once.
    if (text == m_status)
        return;
    m_status = std::string(text);
    EndProgressLine();
    std::fprintf(stderr, "%s\n", m_status.c_str());
}

ProgressBar& ConsolePage::Bar(BarRole role)
{
    auto index = static_cast<std::size_t>(role);
    // A role past the array falls back to the first bar instead of indexing out of bounds.
    return m_bars[index < m_bars.size() ? index : 0];
}

std::string ConsolePage::ProgressLine(int percent, const std::string& rate, const std::string& found)
{
    char head[16];
    // %3d pads to three places, so ProgressLine(7, "", "files 3") gives "  7% · files 3", with the
    // UTF-8 middle dot between the parts.
    std::snprintf(head, sizeof head, "%3d%%", percent);
    std::string line = head;
    for (const std::string* part : { &rate, &found }) {
        if (!part->empty())
            line += " \xC2\xB7 " + *part;
    }
    return line;
}

bool ConsolePage::WasShown(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    return m_shown.find(text) != m_shown.end();
}

void ConsolePage::DrawProgress(BarRole role, const ProgressState& state)
{
    if (quiet)
        return;
    std::lock_guard lock(m_mutex);
    auto now = std::chrono::steady_clock::now();
    long long span = static_cast<long long>(state.high) - state.low;
    // The percent is measured from low to high: low 0, high 200 and position 50 give 25. An empty
    // or reversed span gives 0.
    int percent = span > 0 ? static_cast<int>((static_cast<long long>(state.position) - state.low) * 100 / span) : 0;
    if (!m_terminal) {
        // Plain lines follow the scan's bar only, as they always have.
        if (role != BarRole::Main)
            return;
        // Into a log or a pipe: one line at every tenth, once a scan has run
        // long enough to need it (a quick one prints nothing).
        if (percent < m_lastPercent)
            m_lastPercent = -1;
        // The first report only records its tenth and the time, and prints nothing.
        if (m_lastPercent < 0) {
            m_lastPercent = percent / 10 * 10;
            m_lastDraw = now;
            return;
        }
        // m_lastDraw is set only at the first report, so once two seconds have passed, every new
        // tenth prints. A scan at 0% at 0 s and 30% at 1 s prints nothing, then prints "40% done"
        // when it reaches 40% at 2.5 s.
        if (percent / 10 * 10 > m_lastPercent && now - m_lastDraw >= kPlainProgressDelay) {
            m_lastPercent = percent / 10 * 10;
            std::fprintf(stderr, "%d%% done\n", m_lastPercent);
        }
        return;
    }
    // One job's rate at a time: a save's bar takes over from the scan's.
    if (role != m_rateBar || !m_rate.Started()) {
        m_rateBar = role;
        m_rate.Start(now);
    }
    m_rate.Sample(state.workDone, state.workTotal, state.unitBytes, now);
    const bool end = percent >= 100;
    // The 100% frame skips the redraw interval but is drawn once only; every other frame waits
    // kRedrawInterval since the last draw.
    if (end ? m_lastPercent >= 100 : now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    // Rewritten in place; the escape clears what a longer line left behind.
    std::fprintf(stderr, "\r%s\x1b[K", ProgressLine(percent, m_rate.Text(), m_found).c_str());
    m_lineOpen = true;
    // A finished bar keeps its last line, so what is printed next starts on
    // a line of its own.
    if (end)
        EndProgressLine();
    // This runs after EndProgressLine has reset the value to -1, so it leaves 100, and a repeated
    // 100% report of the same job draws nothing.
    m_lastPercent = percent;
}

void ConsolePage::EndProgress()
{
    std::lock_guard lock(m_mutex);
    EndProgressLine();
}

void ConsolePage::EndProgressLine()
{
    if (m_lineOpen) {
        std::fputc('\n', stderr);
        m_lineOpen = false;
        // The reset also restarts the tenth tracking of the plain lines.
        m_lastPercent = -1;
    }
}

void ConsolePage::ShowMessage(std::string_view text, std::string_view caption, MessageIcon)
{
    // The desktop's advice names its buttons; here the commands do the same.
    if (text.starts_with("Unable to calculate partition parameters.") && text.find("click") != std::string_view::npos)
        text = "Unable to calculate partition parameters. Choose the volume among the logical drives that `disks` "
               "lists, or search the disk for deleted or missing volumes with `partitions --disk N`.";
    std::lock_guard lock(m_mutex);
    EndProgressLine();
    // Recorded so that WasShown can keep a summary from repeating it.
    m_shown.emplace(text);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
        text.data());
}

bool ConsolePage::AskYesNo(std::string_view text, std::string_view caption, MessageIcon)
{
    {
        std::lock_guard lock(m_mutex);
        EndProgressLine();
        std::fprintf(stderr, "%.*s: %.*s [y/n] ", static_cast<int>(caption.size()), caption.data(),
            static_cast<int>(text.size()), text.data());
    }
    std::string line;
    if (!ReadAnswer(line)) {
        // The default answer is echoed, so a log or pipe shows what was assumed.
        std::fprintf(stderr, "%s\n", assumeYes ? "y" : "n");
        return assumeYes;
    }
    // Only an answer starting with y or Y is yes; an empty line at a terminal is no, whatever
    // assumeYes says.
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

CollisionReply ConsolePage::AskCollision(const CollisionQuestion& question)
{
    CollisionReply reply;
    // --on-exists answers every collision without a prompt.
    if (onExists) {
        reply.answer = *onExists;
    } else {
        std::lock_guard lock(m_mutex);
        EndProgressLine();
        std::fprintf(stderr, "%s exists. [o]verwrite, [r]ename, [s]kip, [c]ancel (capital letter: for all files) ",
            question.path.c_str());
        std::string line;
        // No terminal, end of input or an empty line skips this one file.
        if (!ReadAnswer(line) || line.empty()) {
            std::fprintf(stderr, "s\n");
            reply.answer = CollisionAnswer::Skip;
        } else {
            switch (line[0]) {
            case 'o': reply.answer = CollisionAnswer::Overwrite; break;
            case 'O': reply.answer = CollisionAnswer::OverwriteAll; break;
            case 'r': reply.answer = CollisionAnswer::Rename; break;
            case 'R': reply.answer = CollisionAnswer::RenameAll; break;
            case 'S': reply.answer = CollisionAnswer::SkipAll; break;
            // Cancel is given as SkipAll with the cancelled flag set; a lowercase s falls through
            // to a single skip.
            case 'c':
            case 'C':
                reply.answer = CollisionAnswer::SkipAll;
                reply.cancelled = true;
                break;
            default: reply.answer = CollisionAnswer::Skip; break;
            }
        }
    }
    bool rename = reply.answer == CollisionAnswer::Rename || reply.answer == CollisionAnswer::RenameAll;
    // Both rename answers take the proposed path, and every other answer keeps the existing one.
    reply.path = rename ? question.proposedPath : question.path;
    return reply;
}

MediaRemovedAnswer ConsolePage::AskMediaRemoved()
{
    ShowMessage("The selected storage device is no longer available.", "Stelvoran", MessageIcon::Warning);
    return AskYesNo("Retry and Continue...?", "Stelvoran", MessageIcon::Question) ? MediaRemovedAnswer::Retry
                                                                              : MediaRemovedAnswer::CancelSearching;
}

bool ConsolePage::AskWholeDisk()
{
    // The command line names its target explicitly: a whole disk was meant.
    return true;
}

bool ConsolePage::AskNoDevice()
{
    ShowMessage("Could not find any USB Removable Media connected to your Computer.", "Stelvoran",
        MessageIcon::Information);
    return false;
}

void ConsolePage::ShowNothingFound(bool deep)
{
    // Set even when a note replaces the text, so RunDeep does not show a second nothing-found
    // message.
    nothingFoundShown = true;
    if (!nothingFoundNote.empty()) {
        ShowMessage(nothingFoundNote, "Stelvoran", MessageIcon::Information);
        return;
    }
    ShowMessage(deep ? "Deep Search found nothing to recover in this range." : "Basic Search found nothing to recover.",
        "Stelvoran", MessageIcon::Information);
}

bool ConsolePage::StopRequested() const
{
    return interrupted.load();
}

}
