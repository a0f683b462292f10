/*
 * Builds an emulator, wraps it in a SimBackend installed into the linked vendor library, and
 * starts the library with Init; the destructor undoes these steps in reverse order. library()
 * hands out the library's own entry points, so callers drive the emulator through the same calls a
 * real device would take. plug, unplug and sendConsumer act on the backend directly. An optional
 * control server shares the same backend so another process can command it.
 */
#include "sim/in_process.h"

#include "velhub/control_socket.h"
#include "velhub/sim_backend.h"
#include "velhub/velhub.h"

namespace hx1::sim {

InProcessKeyboard::InProcessKeyboard() : InProcessKeyboard(Options{}) {}

InProcessKeyboard::InProcessKeyboard(Options options)
{
    m_emulator =
        std::make_shared<Emulator>(EmulatorOptions{options.macroCapacityUnits, options.memoryFile});
    m_emulator->setLatency(options.latency);
    m_backend = std::make_shared<velhub::SimBackend>(m_emulator);
    // The backend is installed before Init, so Init runs against the emulator backend.
    velhub::InstallBackend(m_backend);
    ::Init(0);
    if (!options.controlSocket.empty()) {
        // Another process (hx1ctl) attaches to this keyboard by naming its memory file.
        auto control =
            std::make_unique<velhub::ControlServer>(*m_backend, options.memoryFile.string());
        // A failed start leaves m_control empty, which controlSocketOpen reports; the keyboard
        // still works without it.
        if (control->start(options.controlSocket))
            m_control = std::move(control);
    }
}

InProcessKeyboard::~InProcessKeyboard()
{
    // The control server goes first because it was built on *m_backend; End then runs while the
    // backend is still installed.
    m_control.reset();
    ::End();
    velhub::InstallBackend(nullptr);
}

VendorEntryTable InProcessKeyboard::library() const
{
    VendorEntryTable t;
    t.init = &::Init;
    t.end = &::End;
    t.debug = &::Debug;
    t.requestGetDeviceCount = &::RequestGetDeviceCount;
    t.requestAsyncRead = &::RequestAsyncRead;
    t.deleteRequestFromUnitId = &::DeleteRequestFromUnitId;
    t.deleteRequestFromHandle = &::DeleteRequestFromHandle;
    t.requestWriteOne = &::RequestWriteOne;
    t.requestWrite = &::RequestWrite;
    t.requestStatusWrite = &::RequestStatusWrite;
    t.requestStatusGet = &::RequestStatusGet;
    t.requestStatusSetFeature = &::RequestStatusSetFeature;
    return t;
}

Emulator& InProcessKeyboard::emulator()
{
    return *m_emulator;
}

void InProcessKeyboard::plug()
{
    m_backend->plug();
}

void InProcessKeyboard::unplug()
{
    m_backend->unplug();
}

bool InProcessKeyboard::sendConsumer(uint16_t usage)
{
    return m_backend->sendConsumer(usage);
}

} // namespace hx1::sim
