#include "device/listener.h"

#include <climits>
#include <condition_variable>
#include <mutex>

#include "device/consumer.h"
#include "device/presence.h"
#include "velhub/check.h"

namespace hx1 {

namespace {

// The callback is a plain function; it reaches the one live listener through this pointer.
// Callbacks run side by side on the library's threads without holding the lock, so a slow
// window call for one notification does not hold up the delivery of an answer; the count
// lets the destructor wait until none of them still uses the listener.
std::mutex g_liveLock;
std::condition_variable g_idle;
InputListener* g_live = nullptr;
int g_inFlight = 0;

} // namespace

void IssueStandingRead(const VendorEntryTable& library, uint16_t usagePage, uint16_t usage,
                       uint32_t tag, uint32_t* handle)
{
    if (library.deleteRequestFromUnitId != nullptr)
        library.deleteRequestFromUnitId(*handle);
    *handle = 0;
    if (library.requestAsyncRead == nullptr)
        return;
    const VelhubFilter filter = velhub::makeFilter(usagePage, usage);
    const uint32_t check =
        velhub::requestCheck(filter, &InputListener::OnDeviceInput, tag, nullptr, 0);
    library.requestAsyncRead(&filter, &InputListener::OnDeviceInput, tag, check, handle);
}

InputListener::InputListener(DeviceLink& link, ConsumerHandler* consumer, PresenceHandler* presence)
    : m_link(link), m_consumer(consumer), m_presence(presence)
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live = this;
}

InputListener::~InputListener()
{
    {
        std::unique_lock<std::mutex> lock(g_liveLock);
        if (g_live == this)
            g_live = nullptr;
        g_idle.wait(lock, [] { return g_inFlight == 0; });
    }
    const VendorEntryTable& library = m_link.library();
    if (library.deleteRequestFromUnitId != nullptr) {
        if (m_consumerHandle != 0)
            library.deleteRequestFromUnitId(m_consumerHandle);
        if (m_answerHandle != 0)
            library.deleteRequestFromUnitId(m_answerHandle);
    }
}

void InputListener::startConsumerListener()
{
    IssueStandingRead(m_link.library(), VELHUB_CONSUMER_PAGE, VELHUB_CONSUMER_USAGE,
                      VELHUB_TAG_CONS, &m_consumerHandle);
}

void InputListener::startAnswerListener()
{
    IssueStandingRead(m_link.library(), VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE, VELHUB_TAG_CTRL,
                      &m_answerHandle);
}

int InputListener::OnDeviceInput(const VelhubNotification* notification)
{
    if (notification == nullptr || notification->request == nullptr)
        return 1;
    InputListener* live = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        live = g_live;
        if (live == nullptr)
            return 1;
        ++g_inFlight;
    }
    live->dispatch(*notification);
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        --g_inFlight;
    }
    g_idle.notify_all();
    return 1;
}

void InputListener::dispatch(const VelhubNotification& notification)
{
    const VelhubRequestRecord& request = *notification.request;
    if (notification.kind == VELHUB_NOTIFY_INPUT && request.tag == VELHUB_TAG_CTRL) {
        // Anything shorter than the header up to the status byte cannot be an answer.
        if (request.data == nullptr || request.length <= report::Status)
            return;
        m_link.deliverAnswer(request.data, request.length);
    } else if (notification.kind == VELHUB_NOTIFY_INPUT && request.tag == VELHUB_TAG_CONS) {
        if (m_consumer != nullptr)
            m_consumer->usage(request.consumerUsage);
    } else if (notification.kind == VELHUB_NOTIFY_PRESENCE && request.tag == VELHUB_TAG_CTRL) {
        if (m_presence != nullptr)
            m_presence->post(request.length > INT_MAX ? INT_MAX : static_cast<int>(request.length));
    }
}

} // namespace hx1
