// A keyboard emulator behind the linked-in vendor library, for tests and benchmarks:
//
//     hx1::sim::InProcessKeyboard kb;
//     hx1::DeviceLink link(kb.library());
//
// The constructor installs an emulator backend into the library and calls Init; the
// destructor calls End, uninstalls it and joins the library's threads. One at a time per
// process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "device/vendor_library.h"
#include "sim/emulator.h"

namespace velhub {
class SimBackend;
class ControlServer;
} // namespace velhub

namespace hx1::sim {

class InProcessKeyboard {
public:
    struct Options {
        std::chrono::microseconds latency{0};
        std::filesystem::path memoryFile;
        uint8_t macroCapacityUnits = 0x80;
        std::string controlSocket; // empty: no control socket
    };

    InProcessKeyboard();
    explicit InProcessKeyboard(Options options);
    ~InProcessKeyboard();
    InProcessKeyboard(const InProcessKeyboard&) = delete;
    InProcessKeyboard& operator=(const InProcessKeyboard&) = delete;

    /// The entry points of the linked library; all twelve are set.
    VendorEntryTable library() const;
    Emulator& emulator();
    /// False when the control socket asked for in the options could not be opened.
    bool controlSocketOpen() const { return m_control != nullptr; }

    void plug();
    void unplug();
    /// The keyboard sends a consumer-control usage; false when it is unplugged.
    bool sendConsumer(uint16_t usage);

private:
    std::shared_ptr<Emulator> m_emulator;
    std::shared_ptr<velhub::SimBackend> m_backend;
    std::unique_ptr<velhub::ControlServer> m_control;
};

} // namespace hx1::sim
