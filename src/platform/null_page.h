#pragma once

// A page that shows nothing and declines every question: for work that a
// front end runs without a page of its own (the command line choosing its
// target, for example). Stop is never requested.

#include "platform/page.h"

#include <array>

namespace stelvoran {

class NullPage : public Page {
public:
    void SetText(TextRole, std::string_view) override { }
    ProgressBar& Bar(BarRole role) override { return m_bars[static_cast<std::size_t>(role)]; }
    void ShowMessage(std::string_view, std::string_view, MessageIcon) override { }
    bool AskYesNo(std::string_view, std::string_view, MessageIcon) override { return false; }
    CollisionReply AskCollision(const CollisionQuestion&) override { return { CollisionAnswer::Skip, false, {} }; }
    MediaRemovedAnswer AskMediaRemoved() override { return MediaRemovedAnswer::CancelSearching; }
    bool AskWholeDisk() override { return false; }
    bool AskNoDevice() override { return false; }
    void ShowNothingFound(bool) override { }
    bool StopRequested() const override { return false; }

private:
    std::array<ProgressBar, static_cast<std::size_t>(BarRole::Count_)> m_bars;
};

}
