/*
 * Acts on consumer-control usages delivered on the library's callback thread. A G-key page switch
 * flips the page bit in the mirror, replaces the LED status request and tells the window. A
 * lighting change starts the window's reread, and busy on and off swap the tray icon.
 * `m_ledHandle`, guarded by `m_ledLock`, is the only state kept; it holds the status request to
 * cancel on the next switch or at destruction.
 */
#include "device/consumer.h"

#include "device/listener.h"
#include "velhub/check.h"

namespace hx1 {

ConsumerHandler::ConsumerHandler(const VendorEntryTable& library, ConfigMirror& mirror,
                                 MainWindowPort& window, TrayIcons& tray)
    : m_library(library), m_mirror(mirror), m_window(window), m_tray(tray)
{
}

ConsumerHandler::~ConsumerHandler()
{
    // Takes the same lock as `switchGKeyPage`, so the handle read here is never one that a switch
    // is in the middle of replacing.
    std::lock_guard<std::mutex> lock(m_ledLock);
    if (m_ledHandle != 0 && m_library.deleteRequestFromUnitId != nullptr)
        m_library.deleteRequestFromUnitId(m_ledHandle);
}

uint32_t ConsumerHandler::ledHandle() const
{
    std::lock_guard<std::mutex> lock(m_ledLock);
    return m_ledHandle;
}

void ConsumerHandler::usage(uint16_t usage)
{
    switch (usage) {
    case consumer_usage::GKeyPageSwitch:
        switchGKeyPage();
        break;
    case consumer_usage::LightingChanged:
        m_window.startLightingReread();
        break;
    case consumer_usage::BusyOn:
        m_tray.showBusy();
        break;
    case consumer_usage::BusyOff:
        m_tray.restore();
        break;
    default:
        // 0x1801-0x1804 and every other usage have no effect.
        break;
    }
}

void ConsumerHandler::switchGKeyPage()
{
    const LedStatusWord word = m_mirror.toggleGKeyPage();
    {
        // The keyboard shows the page on its LEDs: the new word replaces the previous
        // status request.
        std::lock_guard<std::mutex> lock(m_ledLock);
        // The previous request is cancelled even when the handle is 0. The handle is then cleared,
        // so if `requestStatusWrite` is absent, `ledHandle` reports none.
        if (m_library.deleteRequestFromUnitId != nullptr)
            m_library.deleteRequestFromUnitId(m_ledHandle);
        m_ledHandle = 0;
        if (m_library.requestStatusWrite != nullptr) {
            const VelhubFilter filter = velhub::makeFilter(VELHUB_STATUS_PAGE, VELHUB_STATUS_USAGE);
            // The check value is computed from the same filter, callback, tag and word that go
            // into the request.
            const uint32_t check = velhub::requestCheck(filter, &InputListener::OnDeviceInput,
                                                        VELHUB_TAG_LED, word.data(), word.size());
            m_library.requestStatusWrite(&filter, &InputListener::OnDeviceInput, VELHUB_TAG_LED,
                                         word.data(), static_cast<uint32_t>(word.size()), check,
                                         &m_ledHandle);
        }
    }
    // The window is told only after the lock is released, so `m_ledLock` is never held while the
    // window handles these calls.
    m_window.sendLedChanged();
    // Bit 0 of byte 1 is passed on: 0 for page A, 1 for page B.
    m_window.relabelGKeys(word[1] & led_status::GKeyPageBit);
}

} // namespace hx1
