#pragma once

// The page the engines of a search page report to. It passes everything on
// to the page's QtPage and remembers, in the session, that the nothing-found
// window was shown: the scans show it themselves when they end empty, and
// the root listing that follows must not show it a second time.

#include "platform/page.h"

namespace stelvoran {
class Session;
}

class PageRelay : public stelvoran::Page {
public:
    PageRelay(stelvoran::Session& session, stelvoran::Page& target)
        : m_session(session)
        , m_target(target)
    {
    }

    void SetText(stelvoran::TextRole role, std::string_view text) override { m_target.SetText(role, text); }
    stelvoran::ProgressBar& Bar(stelvoran::BarRole role) override { return m_target.Bar(role); }
    void ShowMessage(std::string_view text, std::string_view caption, stelvoran::MessageIcon icon) override
    {
        m_target.ShowMessage(text, caption, icon);
    }
    bool AskYesNo(std::string_view text, std::string_view caption, stelvoran::MessageIcon icon) override
    {
        return m_target.AskYesNo(text, caption, icon);
    }
    stelvoran::CollisionReply AskCollision(const stelvoran::CollisionQuestion& question) override
    {
        return m_target.AskCollision(question);
    }
    stelvoran::MediaRemovedAnswer AskMediaRemoved() override { return m_target.AskMediaRemoved(); }
    bool AskWholeDisk() override { return m_target.AskWholeDisk(); }
    bool AskNoDevice() override { return m_target.AskNoDevice(); }
    void ShowNothingFound(bool deep) override;
    bool StopRequested() const override { return m_target.StopRequested(); }

private:
    stelvoran::Session& m_session;
    stelvoran::Page& m_target;
};
