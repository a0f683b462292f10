// The keyboard behind a test's D-Bus interface, over the profile manager of a test rig.
#pragma once

#include <QMetaObject>

#include <functional>
#include <future>
#include <vector>

#include "desktop/dbus_service.h"
#include "desktop/keyboard_control.h"
#include "profiles/profile_manager.h"

namespace hx1::test {

// The keyboard behind the interface: the profile manager, each request on a thread of its
// own as the keyboard's worker would run it, the service told of changes on its thread.
class ManagerKeyboard : public desktop::KeyboardControl {
public:
    explicit ManagerKeyboard(ProfileManager& manager) : m_manager(manager) {}
    ~ManagerKeyboard() override
    {
        for (auto& f : m_running)
            f.wait();
    }
    desktop::DbusService* service = nullptr;

    int activeProfile() const override { return m_manager.GetActiveProfile(); }
    bool keyboardPresent() const override { return m_manager.GetActiveProfile() >= 0; }
    bool modified() const override { return m_manager.modified(); }
    void switchProfile(int index, Done done) override
    {
        run([this, index, done] {
            const bool ok = m_manager.SetActiveProfile(index) == result::Success;
            if (ok)
                tellService(index);
            done(ok, ok ? "" : "the keyboard refused the switch");
        });
    }
    void apply(Done done) override
    {
        run([this, done] {
            const bool ok = m_manager.Apply();
            done(ok, ok ? "" : "the keyboard did not take the edits");
        });
    }
    void reload(Done done) override
    {
        run([this, done] {
            m_manager.ReloadFromDevice(false);
            done(true, "");
        });
    }

private:
    void run(std::function<void()> work)
    {
        m_running.push_back(std::async(std::launch::async, std::move(work)));
    }
    void tellService(int index)
    {
        QMetaObject::invokeMethod(
            service, [s = service, index] { s->activeProfileChanged(index); },
            Qt::QueuedConnection);
    }
    ProfileManager& m_manager;
    std::vector<std::future<void>> m_running;
};

} // namespace hx1::test
