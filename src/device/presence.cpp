/*
 * Handles changes in the number of attached keyboards on a worker thread of its own. `post` queues
 * each count, `run` takes the counts in order, and `handle` acts on one at a time outside the
 * lock. For a new nonzero count, it reads the factory key table and the settings block in one
 * locked sequence and then asks the window to reload. For zero, it closes child dialogs and hides
 * the window. It then waits for the window before it updates the tray icon, the mirror's count and
 * the window, and it runs the automatic Open at most once.
 */
#include "device/presence.h"

#include "device/commands.h"

namespace hx1 {

PresenceHandler::PresenceHandler(DeviceLink& link, ConfigMirror& mirror, MainWindowPort& window,
                                 TrayIcons& tray, Prompter& prompter, const Texts& texts,
                                 std::atomic<bool>& autoOpenDone,
                                 std::chrono::milliseconds windowPoll)
    : m_link(link), m_mirror(mirror), m_window(window), m_tray(tray), m_prompter(prompter),
      m_texts(texts), m_autoOpenDone(autoOpenDone), m_windowPoll(windowPoll)
{
    // The worker is started last, after every member has been initialised, because `run` uses them
    // at once.
    m_worker = std::thread([this] { run(); });
}

PresenceHandler::~PresenceHandler()
{
    stop();
}

void PresenceHandler::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        // Counts still queued are dropped; a count already inside `handle` finishes first, because
        // `join` waits for it.
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void PresenceHandler::post(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
        // Repeated counts are queued too; `handle` drops any count equal to `deviceCount`.
        m_queue.push_back(count);
    }
    m_wake.notify_all();
}

bool PresenceHandler::waitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_idle.wait_for(lock, limit, [this] { return m_queue.empty() && !m_busy; });
}

void PresenceHandler::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            break;
        const int count = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        handle(count);
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

void PresenceHandler::handle(int count)
{
    // A keyboard that cannot be opened looks absent; the user is told why, once.
    if (count <= 0 && !m_accessTold && m_accessCheck && m_accessCheck()) {
        m_accessTold = true;
        m_prompter.message(m_texts.text(DeviceAccessPromptKey));
    }
    // A repeated count returns here, after the access check but before any reads, tray update or
    // auto-open.
    if (count == m_mirror.deviceCount.load())
        return;

    if (count > 0) {
        int readTable = 0;
        KeyTableBytes table{};
        SettingsBlock block{};
        int readBlock = 0;
        {
            // The two reads belong together; no other thread's sequence comes between them.
            auto sequence = m_link.lockSequence();
            readTable = ReadDefaultKeyTable(m_link, table.data());
            if (readTable == result::Success)
                m_mirror.setDefaultKeyTable(table);
            readBlock = ReadSettingsBlock(m_link, block.data());
        }
        if (readTable != result::Success)
            m_prompter.message(m_texts.text(DefaultMatrixPromptKey));
        if (readBlock == result::Success)
            m_mirror.macroCapacity = static_cast<unsigned>(block[settings_block::MacroCapacity]) *
                                     static_cast<unsigned>(settings_block::MacroCapacityUnit);
        m_window.sendReload();
    } else {
        m_mirror.activeProfileCache = -1;
        m_window.sendCloseChildren();
        m_window.hideWindow();
    }

    // The tray icon exists only once the window has handled INIT.
    for (;;) {
        if (m_window.windowReady())
            break;
        std::unique_lock<std::mutex> lock(m_lock);
        // `wait_for` returns true only when stopping, so `handle` then returns without updating
        // the tray icon or `deviceCount`.
        if (m_wake.wait_for(lock, m_windowPoll, [this] { return m_stopping; }))
            return;
    }

    m_tray.remember(count > 0 ? tray_icon::Keyboard : tray_icon::NoKeyboard);
    m_mirror.deviceCount = count;
    m_window.presenceChanged(count);
    // The flag is set on the first presence event that gets this far, whatever its count, so a
    // first event of 0 means no automatic Open later.
    if (!m_autoOpenDone.load()) {
        if (count > 0)
            m_window.postOpen();
        m_autoOpenDone = true;
    }
}

} // namespace hx1
