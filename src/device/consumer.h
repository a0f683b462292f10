// What the program does with the keyboard's consumer-control usages: the G-key page switch,
// the lighting change and the busy tray icon.
#pragma once

#include <cstdint>
#include <mutex>

#include "device/main_window_port.h"
#include "device/memory_map.h"
#include "device/tray_icons.h"
#include "device/vendor_library.h"

namespace hx1 {

class ConsumerHandler {
public:
    ConsumerHandler(const VendorEntryTable& library, ConfigMirror& mirror, MainWindowPort& window,
                    TrayIcons& tray);
    ~ConsumerHandler();
    ConsumerHandler(const ConsumerHandler&) = delete;
    ConsumerHandler& operator=(const ConsumerHandler&) = delete;

    /// Runs on the library's callback thread; returns quickly. Unknown usages are ignored.
    void usage(uint16_t usage);

    /// Handle of the last LED status request (0 = none).
    uint32_t ledHandle() const;

private:
    void switchGKeyPage();

    VendorEntryTable m_library;
    ConfigMirror& m_mirror;
    MainWindowPort& m_window;
    TrayIcons& m_tray;
    mutable std::mutex m_ledLock;
    uint32_t m_ledHandle = 0;
};

} // namespace hx1
