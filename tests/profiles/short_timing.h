// Link timing for the profile tests against the in-process keyboard: answers come at once, so
// the waits are cut short and a lost answer fails fast.
#pragma once

#include <chrono>

#include "device/transact.h"

namespace hx1 {

inline LinkTiming ShortTiming()
{
    LinkTiming t;
    t.answerWait = std::chrono::milliseconds(200);
    t.handOver = std::chrono::milliseconds(201);
    t.retryPause = std::chrono::milliseconds(1);
    t.endSessionPause = std::chrono::milliseconds(1);
    return t;
}

} // namespace hx1
