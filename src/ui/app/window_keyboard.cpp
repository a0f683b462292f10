#include "ui/app/window_keyboard.h"

#include <QMetaObject>

#include "device/memory_map.h"
#include "profiles/profile_manager.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

WindowKeyboard::WindowKeyboard(COrvaneDlg& window) : m_window(window), m_session(window.session())
{
    if (m_session)
        m_session->addListener(*this);
}

WindowKeyboard::~WindowKeyboard()
{
    *m_switched = nullptr;
    *m_stateChanged = nullptr;
    if (m_session)
        m_session->removeListener(*this);
}

int WindowKeyboard::activeProfile()
{
    // The cache, never a read: the switcher must not reach the keyboard outside the worker.
    return m_window.mirror()->activeProfileCache.load();
}

bool WindowKeyboard::switchProfile(int index)
{
    switchProfile(index, [](bool, const std::string&) {});
    return true;
}

int WindowKeyboard::activeProfile() const
{
    return m_window.mirror()->activeProfileCache.load();
}

bool WindowKeyboard::keyboardPresent() const
{
    return m_session && m_session->state().devices > 0;
}

bool WindowKeyboard::modified() const
{
    return m_window.profiles()->modified();
}

void WindowKeyboard::switchProfile(int index, Done done)
{
    send(session::MakeIntent(session::Intent::Kind::SetActiveProfile, index), std::move(done),
         "the keyboard did not take the profile switch");
}

void WindowKeyboard::apply(Done done)
{
    send(session::MakeIntent(session::Intent::Kind::Apply), std::move(done),
         "the keyboard did not take the edits; they are kept");
}

void WindowKeyboard::reload(Done done)
{
    send(session::MakeIntent(session::Intent::Kind::Reload), std::move(done), {});
}

void WindowKeyboard::send(session::Intent intent, Done done, std::string failure)
{
    {
        // Held while sending, so that a result the worker reports at once finds its waiter;
        // `send` returns at once and the Busy event it reports takes no lock here.
        std::lock_guard<std::mutex> lock(m_lock);
        const uint64_t id = m_session ? m_session->send(std::move(intent)) : 0;
        if (id != 0) {
            m_waiting[id] = {std::move(done), std::move(failure)};
            return;
        }
    }
    done(false, "the program is ending");
}

void WindowKeyboard::sessionEvent(const session::SessionEvent& event)
{
    using Kind = session::SessionEvent::Kind;
    if (event.kind == Kind::ActiveProfile) {
        std::shared_ptr<std::function<void(int)>> observer = m_switched;
        const int index = event.value;
        QMetaObject::invokeMethod(
            &m_window,
            [observer, index] {
                if (*observer)
                    (*observer)(index);
            },
            Qt::QueuedConnection);
        return;
    }
    if (event.kind == Kind::Modified || event.kind == Kind::Presence) {
        // The state is read when the window thread gets to it: each call tells the values
        // of that moment, and the last one those the session ended with.
        std::shared_ptr<std::function<void(bool, bool)>> observer = m_stateChanged;
        QMetaObject::invokeMethod(
            &m_window,
            [this, observer] {
                if (*observer)
                    (*observer)(modified(), keyboardPresent());
            },
            Qt::QueuedConnection);
        return;
    }
    if (event.kind != Kind::IntentDone)
        return;
    const bool ok = event.value != 0;
    Waiting waiting;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_waiting.find(event.intent);
        if (it == m_waiting.end())
            return;
        waiting = std::move(it->second);
        m_waiting.erase(it);
    }
    waiting.done(ok, ok ? std::string() : waiting.failure);
}

} // namespace hx1::ui
