// The command-line tool's connection to the keyboard: the vendor library (beside the tool, or
// in lib/halvora-hx1 when installed), the answer listener and the device link, no window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/listener.h"
#include "device/memory_map.h"
#include "device/transact.h"
#include "device/vendor_library.h"

namespace hx1::cli {

/// Exit codes of hx1ctl.
namespace exit_code {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;   // the operation failed or a file is not valid
inline constexpr int Usage = 2;    // the command line is wrong
inline constexpr int NoDevice = 3; // no library or no keyboard
} // namespace exit_code

class DeviceSession {
public:
    /// Loads libVelhub.so from `libraryFolder`, initialises it and starts the answer listener.
    /// Returns null with a sentence in `error` when the library is missing or refuses.
    static std::unique_ptr<DeviceSession> open(const std::string& libraryFolder,
                                               std::string* error);
    ~DeviceSession();

    DeviceLink& link() { return *m_link; }
    ConfigMirror& mirror() { return m_mirror; }

    /// Checks that a keyboard is attached and reads what the program reads on its arrival:
    /// the factory key table and the settings block (macro capacity, active profile). Returns
    /// 1, or the device result code of the first failure with a sentence in `error`.
    int readKeyboard(std::string* error);

private:
    DeviceSession() = default;

    std::optional<VendorLibrary> m_library;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<InputListener> m_listener;
    ConfigMirror m_mirror;
};

/// What to do when a keyboard is attached but its hidraw nodes cannot be opened.
std::string KeyboardAccessAdvice();

/// A sentence for a device result code.
std::string DescribeDeviceResult(int code);

} // namespace hx1::cli
