// What the request registry needs from a way of reaching keyboards: hidraw nodes of real
// keyboards, or the emulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velhub {

enum class Collection { Vendor, Consumer, Status, Unknown };

Collection CollectionOf(uint16_t usagePage, uint16_t usage);

/// Receives what the keyboard sends. Called on the backend's own threads, never on a thread
/// that is inside a Backend call made by the registry.
class Sink {
public:
    virtual ~Sink() = default;
    /// An input report on the vendor or consumer collection.
    virtual void onInput(Collection collection, const uint8_t* data, size_t length) = 0;
    /// The number of attached keyboards changed.
    virtual void onPresence(int count) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    /// Starts the backend's threads; from now on `sink` gets reports and presence changes
    /// until stop() returns. False when the backend cannot run at all.
    virtual bool start(Sink& sink) = 0;
    /// Stops and joins every thread. No call into the sink happens after it returns.
    virtual void stop() = 0;
    virtual int deviceCount() = 0;
    /// Sends one report on the vendor collection; false when no keyboard took it.
    virtual bool writeVendor(const uint8_t* report, size_t length) = 0;
    /// Sends the status word on the status collection; false when no keyboard took it.
    virtual bool writeStatus(const uint8_t* data, size_t length) = 0;
    /// The registry has (or no longer has) a standing read on `collection`.
    virtual void setListening(Collection collection, bool listening) = 0;
};

std::unique_ptr<Backend> MakeHidrawBackend();

/// Installs the backend that the next Init uses instead of the one VELHUB_DEVICE names; null
/// removes it. Used by the in-process keyboard of tests and benchmarks.
void InstallBackend(std::shared_ptr<Backend> backend);

} // namespace velhub
