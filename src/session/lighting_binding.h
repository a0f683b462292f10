// The lighting model and the per-key colour sets as the main window uses them. The core
// headers of colours and of the widget kit both define colour helpers of the same name, so
// the window reaches the lighting core only through this header, which names plain types.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hx1 {
class BackgroundFileWriter;
class DeviceLink;
class DeviceWriteQueue;
class Texts;
struct ConfigMirror;
class LightingModel;
class ColourSets;
} // namespace hx1

namespace hx1::ui {

struct KeyColour {
    int controlId = 0;
    uint32_t colour = 0;
};

class LightingBinding {
public:
    LightingBinding(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                    const std::filesystem::path& settingsFile,
                    const std::filesystem::path& userColourPrefix,
                    const std::filesystem::path& templatePrefix);
    ~LightingBinding();

    // The lighting model (every setter sends at once through the write queue).
    int readLightingState(bool deviceDetected);
    std::vector<int> effectCodes() const;
    std::string effectName(int code) const;
    int positionOf(int code) const;
    int effect() const;
    int brightness() const;
    int speed() const;
    int direction() const;
    bool randomColour() const;
    uint32_t breathColour() const;
    uint32_t reactionColour() const;
    int colourChoice() const;
    int reportRate() const;
    std::optional<int> selectEffect(int position);
    void setBrightness(int position);
    void setSpeedPosition(int position);
    void setDirection(bool first);
    void toggleRandomColour(bool reaction);
    void setEffectColour(uint32_t colour);
    void setReactionColour(uint32_t colour);
    void setColourChoice(int choice);
    void setReportRate(int k);
    void resetLighting();
    bool readLightingView();
    bool setLightingView(bool on);

    // Per-key colours of effect 20. The colour files are written off the window thread, one
    // write per user action.
    /// Paints a key when `selectedCode` (the code of the effect list's selected entry) is 20.
    bool paintKey(int controlId, int selectedCode);
    /// Waits until every colour-file edit handed over so far is on disk.
    void flushColourFiles();
    /// Colour-file writes done so far (each one whole file, renamed into place).
    int colourFileWrites() const;
    /// The lighting changes go to the keyboard from a thread of their own, in order; this
    /// waits until every change handed over so far was sent.
    void drainDeviceWrites();
    /// As drainDeviceWrites, at most `limit`; true when every change went out.
    bool drainDeviceWrites(std::chrono::milliseconds limit);
    /// Called on the write queue's thread with the result of every change the keyboard did
    /// not take.
    void setWriteFailureHandler(std::function<void(int)> handler);
    /// Called on the colour-file writer's thread with every colour file that could not be
    /// saved.
    void setFileFailureHandler(std::function<void(const std::filesystem::path&)> handler);
    std::vector<KeyColour> overlays() const;
    std::array<uint32_t, 126> userColours() const;
    uint32_t baseColour() const;
    uint32_t paintColour() const;
    int paintTool() const;
    int colourSet() const;
    std::vector<std::string> setNames() const;
    void fillColourSetList();
    void loadColourSet();
    void chooseBaseColour(uint32_t colour);
    void choosePaintColour(uint32_t colour);
    void chooseTool(int tool);
    void chooseColourSet(int index);
    void renameColourSet(const std::string& name);
    void recomputeBaseFlags();
    bool baseFlag(int controlId, int profile) const;
    bool seedProfileStore(const std::filesystem::path& store) const;

private:
    std::filesystem::path m_templatePrefix;
    std::filesystem::path m_userPrefix;
    std::unique_ptr<BackgroundFileWriter> m_writer;
    std::unique_ptr<DeviceWriteQueue> m_queue;
    std::unique_ptr<ColourSets> m_sets;
    std::unique_ptr<LightingModel> m_model;
};

} // namespace hx1::ui
