/*
 * Sets the window's tray icon, for busy and restore changes on short threads; each change holds
 * m_inProgress while setting the icon and for m_pause after, so changes reach the window one at a
 * time.
 */
#include "device/tray_icons.h"

namespace hx1 {

TrayIcons::TrayIcons(MainWindowPort& window, std::chrono::milliseconds pause)
    : m_window(window), m_pause(pause)
{
}

TrayIcons::~TrayIcons()
{
    std::lock_guard<std::mutex> lock(m_threadsLock);
    for (Change& c : m_threads)
        if (c.thread.joinable())
            c.thread.join();
}

void TrayIcons::apply(int id)
{
    // Holding the mark through the pause keeps the next change from landing sooner than `pause`
    // later.
    std::lock_guard<std::mutex> mark(m_inProgress);
    m_window.setTrayIcon(id);
    std::this_thread::sleep_for(m_pause);
}

void TrayIcons::remember(int id)
{
    // Waits for a change in progress, then sets the icon on the caller's thread, without the
    // pause.
    std::lock_guard<std::mutex> mark(m_inProgress);
    m_remembered = id;
    m_window.setTrayIcon(id);
}

void TrayIcons::showBusy()
{
    startChange(true);
}

void TrayIcons::restore()
{
    startChange(false);
}

void TrayIcons::startChange(bool busy)
{
    std::lock_guard<std::mutex> lock(m_threadsLock);
    // Threads that marked themselves done are joined and erased here; the rest are joined by the
    // destructor.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    // A std::list element keeps its address while others are erased, so the thread's reference to
    // `change` stays valid until it is joined.
    Change& change = m_threads.emplace_back();
    change.thread = std::thread([this, busy, &change] {
        // The remembered icon is read when the change runs, so a restore that waited for
        // the mark shows the latest one.
        if (busy) {
            apply(tray_icon::Busy);
        } else {
            std::lock_guard<std::mutex> mark(m_inProgress);
            m_window.setTrayIcon(m_remembered.load());
            std::this_thread::sleep_for(m_pause);
        }
        change.done = true;
    });
}

} // namespace hx1
