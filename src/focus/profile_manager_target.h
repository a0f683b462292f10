// Automatic switching over the profile manager: the one place that knows how a switch reaches
// the keyboard. It switches with SetActiveProfile, which asks nothing and leaves unapplied
// edits alone; without edits the window then follows the new profile, with edits it keeps
// showing the profile being edited.
#pragma once

#include "device/report.h"
#include "focus/auto_switcher.h"
#include "profiles/profile_manager.h"

namespace hx1::focus {

class ProfileManagerTarget : public ProfileTarget {
public:
    explicit ProfileManagerTarget(ProfileManager& manager) : m_manager(manager) {}

    int activeProfile() override { return m_manager.GetActiveProfile(); }
    bool switchProfile(int index) override
    {
        if (m_manager.SetActiveProfile(index) != result::Success)
            return false;
        if (!m_manager.modified())
            m_manager.FollowActiveProfile();
        return true;
    }

private:
    ProfileManager& m_manager;
};

} // namespace hx1::focus
