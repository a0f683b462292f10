/*
 * Forwards the main window's lighting calls to a lighting model and per-key colour sets, which it
 * builds and owns together with a background colour-file writer and a device write queue. The
 * writer is handed to the sets, the sets to the model, and the queue to both, so lighting setters
 * and paint actions return without waiting for the keyboard or the disk. Getters read the model's
 * fields or the sets directly, and the drain and flush calls wait for the queue and writer
 * threads. Teardown reverses construction: model, then sets, then queue, then writer.
 */
#include "session/lighting_binding.h"

#include "device/memory_map.h"
#include "device/write_queue.h"
#include "lighting/colour_sets.h"
#include "lighting/lighting_model.h"
#include "shell/file_writer.h"

namespace hx1::ui {

// Members are initialised in declaration order (prefixes, writer, queue, sets, model), and the
// sets take `m_writer.get()` while the model takes `m_sets.get()`. Moving a declaration in the
// header would hand over a null pointer.
LightingBinding::LightingBinding(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                                 const std::filesystem::path& settingsFile,
                                 const std::filesystem::path& userColourPrefix,
                                 const std::filesystem::path& templatePrefix)
    : m_templatePrefix(templatePrefix), m_userPrefix(userColourPrefix),
      m_writer(std::make_unique<BackgroundFileWriter>()),
      m_queue(std::make_unique<DeviceWriteQueue>()),
      m_sets(std::make_unique<ColourSets>(link, mirror, userColourPrefix, templatePrefix,
                                          m_writer.get())),
      m_model(std::make_unique<LightingModel>(link, mirror, texts, settingsFile, m_sets.get()))
{
    // The window thread never waits for the keyboard's end-of-sequence pause.
    m_sets->setWriteQueue(m_queue.get());
    m_model->setWriteQueue(m_queue.get());
}

// The model and the sets go first; then the queue sends and the writer writes what still
// waits before their threads end.
LightingBinding::~LightingBinding()
{
    // The model holds a pointer to the sets, so it goes first. The writer is not reset here; as
    // the first-declared member it is destroyed last, after this body.
    m_model.reset();
    m_sets.reset();
    m_queue.reset();
}

int LightingBinding::readLightingState(bool deviceDetected)
{
    return m_model->readLightingState(deviceDetected);
}
std::vector<int> LightingBinding::effectCodes() const
{
    return m_model->effects().codes();
}
std::string LightingBinding::effectName(int code) const
{
    return m_model->effectName(code);
}
int LightingBinding::positionOf(int code) const
{
    return m_model->effects().positionOf(code);
}
int LightingBinding::effect() const
{
    return m_model->fields().effect;
}
int LightingBinding::brightness() const
{
    return m_model->fields().brightness;
}
int LightingBinding::speed() const
{
    return m_model->fields().speed;
}
int LightingBinding::direction() const
{
    return m_model->fields().direction;
}
bool LightingBinding::randomColour() const
{
    return m_model->fields().randomColour;
}
uint32_t LightingBinding::breathColour() const
{
    return m_model->fields().breathColour;
}
uint32_t LightingBinding::reactionColour() const
{
    return m_model->fields().reactionColour;
}
int LightingBinding::colourChoice() const
{
    return m_model->fields().colourChoice;
}
// Unlike the other getters, the report rate comes from the model itself, not from its `fields()`.
int LightingBinding::reportRate() const
{
    return m_model->reportRate();
}
std::optional<int> LightingBinding::selectEffect(int position)
{
    return m_model->selectEffect(position);
}
void LightingBinding::setBrightness(int position)
{
    m_model->setBrightness(position);
}
void LightingBinding::setSpeedPosition(int position)
{
    m_model->setSpeedPosition(position);
}
void LightingBinding::setDirection(bool first)
{
    m_model->setDirection(first);
}
void LightingBinding::toggleRandomColour(bool reaction)
{
    m_model->toggleRandomColour(reaction);
}
void LightingBinding::setEffectColour(uint32_t colour)
{
    m_model->setEffectColour(colour);
}
void LightingBinding::setReactionColour(uint32_t colour)
{
    m_model->setReactionColour(colour);
}
void LightingBinding::setColourChoice(int choice)
{
    m_model->setColourChoice(choice);
}
void LightingBinding::setReportRate(int k)
{
    m_model->setReportRate(k);
}
void LightingBinding::resetLighting()
{
    m_model->resetLighting();
}
bool LightingBinding::readLightingView()
{
    return m_model->readLightingView();
}
bool LightingBinding::setLightingView(bool on)
{
    return m_model->setLightingView(on);
}

bool LightingBinding::paintKey(int controlId, int selectedCode)
{
    // Whether to paint is decided by comparing the selected entry's code with UserColourEffect. Of
    // the sets' result, only its `painted` flag reaches the caller, which the session returns as
    // the PaintKey intent's success.
    return m_sets->paintKey(controlId, selectedCode == UserColourEffect).painted;
}
void LightingBinding::flushColourFiles()
{
    m_writer->flush();
}
int LightingBinding::colourFileWrites() const
{
    return m_writer->written();
}
void LightingBinding::drainDeviceWrites()
{
    m_queue->drain();
}

bool LightingBinding::drainDeviceWrites(std::chrono::milliseconds limit)
{
    // The session's shutDown calls this with its budget and then stops the link. If this returned
    // false, it afterwards calls the untimed drain so that the queue's thread ends.
    return m_queue->drainFor(limit);
}
void LightingBinding::setWriteFailureHandler(std::function<void(int)> handler)
{
    m_queue->setFailureHandler(std::move(handler));
}
void LightingBinding::setFileFailureHandler(
    std::function<void(const std::filesystem::path&)> handler)
{
    m_writer->setFailureHandler(std::move(handler));
}
std::vector<KeyColour> LightingBinding::overlays() const
{
    // Copies each overlay's control id and colour into the plain KeyColour type, keeping the sets'
    // order, so callers need no core header.
    std::vector<KeyColour> result;
    for (const KeyOverlay& overlay : m_sets->overlays())
        result.push_back({overlay.controlId, overlay.colour});
    return result;
}
std::array<uint32_t, 126> LightingBinding::userColours() const
{
    // Reads slots 0..125 of the model's current profile from the sets' table. The profile is read
    // once, so all slots come from the same profile.
    std::array<uint32_t, 126> colours{};
    const int profile = m_model->currentProfile();
    for (int slot = 0; slot < 126; ++slot)
        colours[static_cast<size_t>(slot)] = m_sets->table().at(profile, slot);
    return colours;
}
uint32_t LightingBinding::baseColour() const
{
    return m_sets->baseColour();
}
uint32_t LightingBinding::paintColour() const
{
    return m_sets->paintColour();
}
int LightingBinding::paintTool() const
{
    return m_sets->paintTool();
}
int LightingBinding::colourSet() const
{
    return m_sets->colourSet();
}
std::vector<std::string> LightingBinding::setNames() const
{
    return m_sets->setNames();
}
void LightingBinding::fillColourSetList()
{
    m_sets->fillColourSetList();
}
void LightingBinding::loadColourSet()
{
    m_sets->loadColourSet();
}
void LightingBinding::chooseBaseColour(uint32_t colour)
{
    m_sets->chooseBaseColour(colour);
}
void LightingBinding::choosePaintColour(uint32_t colour)
{
    m_sets->choosePaintColour(colour);
}
void LightingBinding::chooseTool(int tool)
{
    m_sets->chooseTool(tool);
}
void LightingBinding::chooseColourSet(int index)
{
    m_sets->chooseColourSet(index);
}
void LightingBinding::renameColourSet(const std::string& name)
{
    m_sets->renameColourSet(name);
}
void LightingBinding::recomputeBaseFlags()
{
    m_sets->recomputeBaseFlags();
}
bool LightingBinding::baseFlag(int controlId, int profile) const
{
    return m_sets->baseFlag(controlId, profile);
}
bool LightingBinding::seedProfileStore(const std::filesystem::path& store) const
{
    // Uses the two prefixes kept from construction and returns the helper's result unchanged.
    return EnsureProfileStoreWithColourFiles(store, m_templatePrefix, m_userPrefix);
}

} // namespace hx1::ui
