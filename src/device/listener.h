// The standing requests that make the vendor library report to the program, and the one
// callback, `OnDeviceInput`, through which it does: answers to the link, consumer usages to
// the consumer handler, presence changes to the presence handler.
#pragma once

#include <cstdint>

#include "device/transact.h"
#include "velhub/velhub.h"

namespace hx1 {

class ConsumerHandler;
class PresenceHandler;

class InputListener {
public:
    /// `consumer` and `presence` may be null: those notifications are then ignored. At most
    /// one listener is live at a time; the callback routes to it.
    InputListener(DeviceLink& link, ConsumerHandler* consumer, PresenceHandler* presence);
    /// Stops routing (waits for a callback in progress) and cancels both standing requests.
    ~InputListener();
    InputListener(const InputListener&) = delete;
    InputListener& operator=(const InputListener&) = delete;

    /// Issues the `ConsumerListener` (consumer collection, tag CONS).
    void startConsumerListener();
    /// Issues the `AnswerListener` (vendor collection, tag CTRL).
    void startAnswerListener();

    uint32_t consumerHandle() const { return m_consumerHandle; }
    uint32_t answerHandle() const { return m_answerHandle; }

    /// The library's callback. Returns 1 always, and quickly.
    static int OnDeviceInput(const VelhubNotification* notification);

private:
    void dispatch(const VelhubNotification& notification);

    DeviceLink& m_link;
    ConsumerHandler* m_consumer;
    PresenceHandler* m_presence;
    uint32_t m_consumerHandle = 0;
    uint32_t m_answerHandle = 0;
};

/// Consumer-control usages that concern the program.
namespace consumer_usage {
inline constexpr uint16_t GKeyPageSwitch = 0x02FF;
inline constexpr uint16_t LightingChanged = 0x0401;
inline constexpr uint16_t BusyOn = 0x1811;
inline constexpr uint16_t BusyOff = 0x1810;
} // namespace consumer_usage

/// Cancels the standing request `*handle` ("DeleteRequestFromUnitId") and issues a new one
/// with `OnDeviceInput` as the callback; the new handle goes to `*handle`.
void IssueStandingRead(const VendorEntryTable& library, uint16_t usagePage, uint16_t usage,
                       uint32_t tag, uint32_t* handle);

} // namespace hx1
