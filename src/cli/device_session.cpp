/*
 * Opens the keyboard for the command-line tool: open loads and initialises the vendor library,
 * builds the device link, joins the shared sequence lock when a runtime folder exists, and starts
 * the answer listener. readKeyboard must follow open; it checks that a keyboard is attached and
 * fills the mirror with the factory key table, the macro capacity and the active profile. The
 * destructor tears the parts down in an order that keeps the listener from outliving the link.
 */
#include "cli/device_session.h"

#include "device/commands.h"
#include "device/report.h"
#include "shell/single_instance.h"
#include "velhub/hidraw_nodes.h"

namespace hx1::cli {

// The constructor is private, so open is the only way to build a session; on any failure the
// partial session is freed by its unique_ptr.
std::unique_ptr<DeviceSession> DeviceSession::open(const std::string& libraryFolder,
                                                   std::string* error)
{
    std::unique_ptr<DeviceSession> session(new DeviceSession);
    std::string loadError;
    session->m_library = VendorLibrary::load(libraryFolder, &loadError);
    if (!session->m_library) {
        if (error != nullptr)
            *error = "The vendor library could not be loaded: " + loadError;
        return nullptr;
    }
    const VendorEntryTable& entries = session->m_library->entries();
    // A result of zero or below from init counts as refusal.
    if (entries.init(0) <= 0) {
        if (error != nullptr)
            *error = "The vendor library refused to start (check VELHUB_DEVICE).";
        return nullptr;
    }
    session->m_link = std::make_unique<DeviceLink>(entries);
    // A running program may use the same keyboard; the two never interleave their sequences.
    if (const auto runtime = RuntimeFolder())
        session->m_link->shareSequences(SharedSequenceLockFile(*runtime));
    // The listener is started here, before readKeyboard sends any request, so answers to those
    // requests have somewhere to go.
    session->m_listener = std::make_unique<InputListener>(*session->m_link, nullptr, nullptr);
    session->m_listener->startAnswerListener();
    return session;
}

DeviceSession::~DeviceSession()
{
    // The listener must stop routing before the link it delivers to goes away.
    m_listener.reset();
    // The library, declared first, is destroyed last by the language's reverse member order, after
    // both the listener and the link.
    m_link.reset();
}

int DeviceSession::readKeyboard(std::string* error)
{
    // No device at all gives either the access advice, when a keyboard is present but cannot be
    // opened, or the plain absence message.
    if (m_link->DeviceCount() <= 0) {
        if (error != nullptr)
            *error = velhub::KeyboardPresentButUnopenable() ? KeyboardAccessAdvice()
                                                           : "No HX-1 keyboard is attached.";
        return result::NoDevice;
    }
    KeyTableBytes defaults{};
    int rc = ReadDefaultKeyTable(*m_link, defaults.data());
    if (rc != result::Success) {
        if (error != nullptr)
            *error = "Reading the keyboard's factory key table failed: " + DescribeDeviceResult(rc);
        return rc;
    }
    // The factory table reaches the mirror only after a successful read.
    m_mirror.setDefaultKeyTable(defaults);
    SettingsBlock block{};
    rc = ReadSettingsBlock(*m_link, block.data());
    if (rc != result::Success) {
        if (error != nullptr)
            *error = "Reading the keyboard's settings failed: " + DescribeDeviceResult(rc);
        return rc;
    }
    // Both factors are widened to unsigned before multiplying: a capacity byte of 4 gives 4 ×
    // MacroCapacityUnit.
    m_mirror.macroCapacity = static_cast<unsigned>(block[settings_block::MacroCapacity]) *
                             static_cast<unsigned>(settings_block::MacroCapacityUnit);
    m_mirror.activeProfileCache = block[settings_block::ActiveProfile];
    return result::Success;
}

std::string KeyboardAccessAdvice()
{
    return "An HX-1 keyboard is attached, but this user may not open its hidraw device. Install "
           "the udev rule 70-halvora-hx1.rules into /etc/udev/rules.d/ (see the README), run "
           "'udevadm control --reload', then plug the keyboard in again or log out and in "
           "again.";
}

std::string DescribeDeviceResult(int code)
{
    return DescribeResult(code);
}

} // namespace hx1::cli
