// The on-screen effect preview: one frame per tick for the selected effect, computed from the
// lighting mirror and drawn as colour overlays on the key buttons. Nothing goes to the device.
#pragma once

#include "lighting/key_button_map.h"
#include "lighting/preview_tables.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>

namespace hx1 {

/// What the preview reads from the lighting mirror.
struct PreviewInput {
    bool lightingView = true; // with the view off, a tick draws nothing
    int effect = 0;           // effect code
    int direction = 255;      // 255 = first picture (left, up, spread), 0 = second
    bool randomColour = false;
    Colour colour = 0; // the single colour (breathColour), red in the low byte
    /// The current profile's per-key user colours by slot; effect 20 shows them.
    std::array<Colour, ColourSlotCount> userColours{};
};

struct PreviewOverlay {
    Colour colour = 0;
    bool on = false;
    bool operator==(const PreviewOverlay&) const = default;
};

/// One frame: an overlay per preview key (0..103 the rows of KeyButtons(), 104 Fn).
struct PreviewFrame {
    std::array<PreviewOverlay, PreviewKeyCount> keys{};
    bool operator==(const PreviewFrame&) const = default;
};

/// step(direction, phase, step, period): forwards for a non-zero direction, wrapping at the
/// period; backwards for direction 0, wrapping below zero.
int StepPhase(int direction, int phase, int step, int period);

/// Brightness decay of the reactive previews: >= 128 loses s1, 64..127 s2, 32..63 10,
/// 17..31 5, 1..16 1.
int DecayBrightness(int brightness, int s1, int s2);

enum class TickResult {
    ViewOff, // the lighting view is off: the frame was left untouched
    Skipped, // the previous frame of this effect was still being computed
    Drawn,
};

class PreviewEngine {
public:
    /// `seed` feeds the random colours and drops, so equal seeds give equal frame sequences.
    explicit PreviewEngine(uint32_t seed = 5489u);

    /// Marks the state as not initialised; the next tick starts the effect from the beginning.
    void reset();
    bool initialised() const { return m_initialised; }

    /// One timer tick: with the view on, initialises the state if needed and computes one
    /// frame of `input.effect` into `frame`. Codes without a picture turn every overlay off.
    TickResult tick(const PreviewInput& input, PreviewFrame& frame);

    /// Called in the middle of every frame with the effect code; lets a caller see a tick
    /// that arrives while a frame is still being computed.
    void setFrameObserver(std::function<void(int)> observer) { m_observer = std::move(observer); }

    /// Reactive state, for inspection.
    int brightnessOf(int key) const { return m_brightness[static_cast<size_t>(key)]; }
    int scriptStage() const { return m_stage; }

private:
    using Plane = std::array<uint8_t, GridColumns>; // one byte per column, one bit per row

    void initialise();
    void draw(const PreviewInput& input, PreviewFrame& frame);
    void drawColumns(PreviewFrame& frame, const std::function<Colour(int)>& columnColour);
    void drawReactive(const PreviewInput& input, PreviewFrame& frame, int s1, int s2);
    void frameTwinkle(const PreviewInput& input, PreviewFrame& frame);
    void frameRipple(const PreviewInput& input, PreviewFrame& frame, int seeds);
    void frameScript(const PreviewInput& input, PreviewFrame& frame);
    void frameRain(const PreviewInput& input, PreviewFrame& frame);
    void seedRipple(int row, int column);
    bool planesEmpty() const;
    void lightPlanes(bool randomIndex);
    void advancePlanes();
    void lightKey(int key, int colourIndex);
    int randomIndex();

    bool m_initialised = false;
    uint32_t m_seed;
    std::mt19937 m_random;
    std::array<int, 256> m_phase{};
    std::array<std::atomic<bool>, 256> m_busy{};
    std::array<int, PreviewKeyCount> m_brightness{};
    std::array<int, PreviewKeyCount> m_colourIndex{};
    std::array<int, KeyButtonCount> m_keyPhase{}; // effect 11
    std::array<Plane, 4> m_planes{};
    int m_cursor = 0;   // effect 10: position in the shuffled order
    int m_lastDrop = 0; // effect 15: column of the last drop
    int m_stage = 0;    // effect 14: script stage 0..4
    int m_scriptStep = 0;
    int m_scriptColour = 0;
    std::function<void(int)> m_observer;
};

} // namespace hx1
