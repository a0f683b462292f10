/*
 * Computes one preview frame per timer tick and keeps the animation state between ticks. tick
 * checks the view flag and a per-effect busy flag, runs initialise on the first tick after
 * construction or reset, then draw picks the picture by effect code. Most effects colour columns,
 * rows, the spiral or the rings from a per-effect phase. Effects 10, 13, 14, 15 and 16 are
 * reactive: lightKey sets a key to brightness 255, and drawReactive fades every key a little each
 * frame. The ripple, rain and script effects move lit cells with four bit planes that advance one
 * cell per frame.
 */
#include "lighting/preview.h"

namespace hx1 {

namespace {

constexpr int kColumnsOf14 = 20; // script stage 0 walks grid columns 1..20
// Pairs are taken as step % 16, so steps 0..15 light all sixteen pairs and steps 16..30 light
// pairs 0..14 again; L is lit only at step 15.
constexpr int kScriptPairSteps = 31;
constexpr int kPlaneLeft = 0;
constexpr int kPlaneRight = 1;
constexpr int kPlaneUp = 2;
constexpr int kPlaneDown = 3;
// One bit per grid row. A plane byte with this value covers a whole column.
constexpr uint8_t kAllRows = (1u << GridRows) - 1;

// Seed cells (row, column) of the ripples: G for effect 13; D and Num 5 for effect 16; P for
// the script of effect 14.
struct Cell {
    int row;
    int column;
};
constexpr Cell kRippleSeed13 = {3, 6};
constexpr std::array<Cell, 2> kRippleSeeds16 = {{{3, 4}, {3, 20}}};
constexpr Cell kScriptSeed = {2, 11};

// The sixteen key pairs of the script's stage 1: mirrored keys closing in on the home row; the
// last pair holds L, whose fading ends the stage.
constexpr std::array<std::array<const char*, 2>, 16> kScriptPairs = {{
    {"Esc", "F12"},
    {"F1", "F11"},
    {"F2", "F10"},
    {"F3", "F9"},
    {"F4", "F8"},
    {"Q", "P"},
    {"W", "O"},
    {"E", "I"},
    {"R", "U"},
    {"T", "Y"},
    {"Z", "Slash"},
    {"X", "Period"},
    {"C", "Comma"},
    {"V", "M"},
    {"B", "N"},
    {"A", "L"},
}};

// Clears the busy flag when tick leaves its scope, even if drawing throws. Without it, every later
// tick of that effect would return Skipped.
struct BusyGuard {
    std::atomic<bool>& flag;
    ~BusyGuard() { flag.store(false); }
};

// C++ % keeps the sign of the dividend, so negatives are shifted up: WrapIndex(-11, 128) gives m =
// -11 and returns 117.
int WrapIndex(int value, int period)
{
    const int m = value % period;
    return m < 0 ? m + period : m;
}

} // namespace

// A single add or subtract wraps only when step is below period. Example: direction 255, phase
// 190, step 9, period 192 gives 199 - 192 = 7. Direction 0, phase 3, step 4, period 96 gives -1 +
// 96 = 95.
int StepPhase(int direction, int phase, int step, int period)
{
    if (direction != 0) {
        phase += step;
        if (phase >= period) {
            phase -= period;
        }
    } else {
        phase -= step;
        if (phase < 0) {
            phase += period;
        }
    }
    return phase;
}

// Bands are tested from the top. With s1 = 20 and s2 = 16, a lit key goes 255, 235, ..., 135, 115,
// then 99, 83, 67, 51, and so on, down to 0.
int DecayBrightness(int b, int s1, int s2)
{
    if (b >= 128) {
        return b - s1;
    }
    if (b >= 64) {
        return b - s2;
    }
    if (b >= 32) {
        return b - 10;
    }
    if (b >= 17) {
        return b - 5;
    }
    if (b >= 1) {
        return b - 1;
    }
    return 0;
}

// The seed is kept so that initialise can restart the generator and give the same random sequence
// after every reset.
PreviewEngine::PreviewEngine(uint32_t seed) : m_seed(seed), m_random(seed) {}

// Only the flag changes here; the state itself is cleared by initialise on the next tick.
void PreviewEngine::reset()
{
    m_initialised = false;
}

TickResult PreviewEngine::tick(const PreviewInput& input, PreviewFrame& frame)
{
    if (!input.lightingView) {
        return TickResult::ViewOff;
    }
    // Codes outside 0..255 share busy slot 0.
    const size_t busyIndex =
        input.effect >= 0 && input.effect < static_cast<int>(m_busy.size()) ? input.effect : 0;
    // exchange returns the previous value. If a frame of this effect is still running, for example
    // a tick made from inside the frame observer, the frame is left as it was.
    if (m_busy[busyIndex].exchange(true)) {
        return TickResult::Skipped;
    }
    BusyGuard guard{m_busy[busyIndex]};
    if (!m_initialised) {
        initialise();
        m_initialised = true;
    }
    draw(input, frame);
    return TickResult::Drawn;
}

// Zeroes every phase, brightness, colour index and plane, then spreads key phases 33 apart round
// the wheel: key 7 starts at 231 % 192 = 39 when WheelSize is 192.
void PreviewEngine::initialise()
{
    m_phase.fill(0);
    m_brightness.fill(0);
    m_colourIndex.fill(0);
    for (auto& plane : m_planes) {
        plane.fill(0);
    }
    for (int k = 0; k < KeyButtonCount; ++k) {
        m_keyPhase[k] = (33 * k) % WheelSize;
    }
    m_cursor = 0;
    m_lastDrop = 0;
    m_stage = 0;
    m_scriptStep = 0;
    m_scriptColour = 0;
    m_random.seed(m_seed);
}

void PreviewEngine::drawColumns(PreviewFrame& frame, const std::function<Colour(int)>& columnColour)
{
    const auto& grid = KeyGrid();
    // Columns are drawn left to right, so a wide key shows the colour of its right-hand cell.
    for (int c = 0; c < GridColumns; ++c) {
        const Colour colour = columnColour(c);
        for (int r = 0; r < GridRows; ++r) {
            const int key = grid[r][c];
            if (key != NoKey) {
                frame.keys[key] = {colour, true};
            }
        }
    }
}

void PreviewEngine::draw(const PreviewInput& input, PreviewFrame& frame)
{
    // Every overlay is cleared first, so codes with no case end with all overlays off.
    for (auto& key : frame.keys) {
        key = {};
    }
    const int code = input.effect;
    if (m_observer) {
        m_observer(code);
    }
    const auto& wheel = ColourWheel();
    const int dir = input.direction;
    const bool colourful = input.randomColour;
    // Each code keeps its own phase, so switching effects and back resumes where it was. Codes
    // outside 0..255 use slot 0.
    int& phase = m_phase[code >= 0 && code < 256 ? code : 0];

    switch (code) {
    case 1:
        if (colourful) {
            phase = StepPhase(dir, phase, 9, WheelSize);
            // Column c shows the wheel entry 9 * c past the phase: with phase 0, column 3 shows
            // entry 27.
            drawColumns(frame, [&](int c) { return wheel[(phase + 9 * c) % WheelSize]; });
        } else {
            phase = StepPhase(dir, phase, 7, 96);
            drawColumns(frame, [&](int c) {
                return ScaleColour(input.colour, TriangleLevels()[(phase + 7 * c) % 96]);
            });
        }
        break;
    case 2:
        if (colourful) {
            phase = StepPhase(dir, phase, 4, WheelSize);
            drawColumns(frame, [&](int c) { return wheel[(phase + 5 * c) % WheelSize]; });
        } else {
            // In single colour, the phase always moves forwards. Direction only flips the sign of
            // the column offset, which is why WrapIndex is needed: phase 4, column 3, direction 0
            // gives index -11, which wraps to 117.
            phase = StepPhase(1, phase, 4, 128);
            drawColumns(frame, [&](int c) {
                const int offset = dir != 0 ? 5 * c : -5 * c;
                return ScaleColour(input.colour, PulseLevels()[WrapIndex(phase + offset, 128)]);
            });
        }
        break;
    case 3: {
        const auto& spiral = SpiralOrder();
        if (colourful) {
            phase = StepPhase(dir, phase, 4, WheelSize);
        } else {
            phase = StepPhase(dir, phase, 4, 96);
        }
        // Keys get successive entries 5 apart along the spiral, so the colour seems to travel
        // round the edge towards the centre.
        for (int k = 0; k < static_cast<int>(spiral.size()); ++k) {
            const Colour colour =
                colourful ? wheel[(phase + 5 * k) % WheelSize]
                          : ScaleColour(input.colour, TriangleLevels()[(phase + 5 * k) % 96]);
            frame.keys[spiral[k]] = {colour, true};
        }
        break;
    }
    case 4:
        phase = StepPhase(dir, phase, 2, WheelSize);
        for (auto& key : frame.keys) {
            key = {wheel[phase], true};
        }
        break;
    case 5: {
        // The phase always moves forwards here and ignores direction. In colourful mode each
        // column keeps the fixed wheel entry 7 * c, and only its level breathes.
        phase = StepPhase(1, phase, 2, 128);
        const int level = BreathLevels()[phase];
        drawColumns(frame, [&](int c) {
            return ScaleColour(colourful ? wheel[7 * c] : input.colour, level);
        });
        break;
    }
    case 6:
        if (colourful) {
            // A still rainbow: nine entries per column, starting over at entry 0 once the
            // wheel's end would be passed.
            std::array<Colour, GridColumns> columns{};
            int index = 0;
            for (int c = 0; c < GridColumns; ++c) {
                columns[c] = wheel[index];
                index += 9;
                if (index >= WheelSize) {
                    index = 0;
                }
            }
            drawColumns(frame, [&](int c) { return columns[c]; });
        } else {
            for (auto& key : frame.keys) {
                key = {input.colour, true};
            }
        }
        break;
    case 10:
        frameTwinkle(input, frame);
        break;
    case 11:
        // Each key wraps to 0 instead of taking the remainder, so 189 + 3 = 192 becomes 0.
        // Overlays past KeyButtonCount stay off.
        for (int k = 0; k < KeyButtonCount; ++k) {
            m_keyPhase[k] += 3;
            if (m_keyPhase[k] >= WheelSize) {
                m_keyPhase[k] = 0;
            }
            frame.keys[k] = {wheel[m_keyPhase[k]], true};
        }
        break;
    case 12: {
        phase = StepPhase(dir, phase, 3, WheelSize);
        const auto& grid = KeyGrid();
        for (int r = 0; r < GridRows; ++r) {
            // Each row is 32 wheel entries further on than the row above.
            const Colour colour = wheel[(phase + 32 * r) % WheelSize];
            for (int c = 0; c < GridColumns; ++c) {
                if (grid[r][c] != NoKey) {
                    frame.keys[grid[r][c]] = {colour, true};
                }
            }
        }
        break;
    }
    case 13:
        frameRipple(input, frame, 1);
        break;
    case 14:
        frameScript(input, frame);
        break;
    case 15:
        frameRain(input, frame);
        break;
    case 16:
        frameRipple(input, frame, 2);
        break;
    case 18: {
        // Forwards the phase reaches 192 before it starts again at 0; backwards it goes from 0
        // to 192.
        if (dir != 0) {
            phase += 2;
            if (phase > WheelSize) {
                phase = 0;
            }
        } else {
            phase -= 2;
            if (phase < 0) {
                phase = WheelSize;
            }
        }
        const auto& rings = KeyRings();
        for (int i = 0; i < RingCount; ++i) {
            // The % keeps the index inside the wheel even when the phase equals WheelSize. Ring i
            // is offset by 21 * (i + 1).
            const Colour colour = wheel[(phase + 21 * (i + 1)) % WheelSize];
            for (int key : rings[i]) {
                frame.keys[key] = {colour, true};
            }
        }
        break;
    }
    case 20: {
        const auto& buttons = KeyButtons();
        for (int k = 0; k < KeyButtonCount; ++k) {
            // Each button reads its own colour slot; the Fn overlay is set separately from FnSlot.
            frame.keys[k] = {input.userColours[buttons[k].slot], true};
        }
        frame.keys[FnPreviewIndex] = {input.userColours[FnSlot], true};
        break;
    }
    default: // 7, 8, 9, 17 and unknown codes: every overlay off
        break;
    }
}

int PreviewEngine::randomIndex()
{
    // The % 255 gives 0..254, so index 255 is never picked at random.
    return static_cast<int>(m_random() % 255u);
}

// drawReactive fades before drawing, so a key lit this frame first shows 255 - s1, for example
// 235.
void PreviewEngine::lightKey(int key, int colourIndex)
{
    m_brightness[key] = 255;
    m_colourIndex[key] = colourIndex;
}

void PreviewEngine::drawReactive(const PreviewInput& input, PreviewFrame& frame, int s1, int s2)
{
    const auto& wheel = ColourWheel256();
    for (int k = 0; k < PreviewKeyCount; ++k) {
        m_brightness[k] = DecayBrightness(m_brightness[k], s1, s2);
        // The & 0xFF keeps the index inside the 256-entry wheel. Without random colour, every key
        // uses the single colour at its own brightness.
        const Colour base = input.randomColour ? wheel[m_colourIndex[k] & 0xFF] : input.colour;
        frame.keys[k] = {ScaleColour(base, m_brightness[k]), true};
    }
}

void PreviewEngine::frameTwinkle(const PreviewInput& input, PreviewFrame& frame)
{
    // Lights three keys per frame, walking the shuffled order and wrapping the cursor at its end.
    // A key that is lit again goes straight back to full brightness.
    const auto& order = ShuffledOrder();
    for (int i = 0; i < 3; ++i) {
        lightKey(order[m_cursor], randomIndex());
        m_cursor = (m_cursor + 1) % static_cast<int>(order.size());
    }
    drawReactive(input, frame, 20, 16);
}

void PreviewEngine::seedRipple(int row, int column)
{
    // The horizontal planes carry the seed's column outwards, the vertical planes its row, so
    // the front sweeps over every cell of the grid.
    m_planes[kPlaneLeft][column] = kAllRows;
    // The left and right planes overwrite the seed's column, while the up and down planes add the
    // row bit to every column. Because of this, effect 16 can seed two cells in the same frame.
    m_planes[kPlaneRight][column] = kAllRows;
    for (int c = 0; c < GridColumns; ++c) {
        m_planes[kPlaneUp][c] |= static_cast<uint8_t>(1u << row);
        m_planes[kPlaneDown][c] |= static_cast<uint8_t>(1u << row);
    }
}

bool PreviewEngine::planesEmpty() const
{
    for (const auto& plane : m_planes) {
        for (uint8_t bits : plane) {
            if (bits != 0) {
                return false;
            }
        }
    }
    return true;
}

void PreviewEngine::lightPlanes(bool withRandomIndex)
{
    const auto& grid = KeyGrid();
    for (int c = 0; c < GridColumns; ++c) {
        // A cell is lit if any of the four planes has its bit set. With withRandomIndex false, a
        // key keeps its current colour index.
        const uint8_t bits = m_planes[0][c] | m_planes[1][c] | m_planes[2][c] | m_planes[3][c];
        for (int r = 0; r < GridRows; ++r) {
            const int key = grid[r][c];
            if ((bits >> r & 1u) != 0 && key != NoKey) {
                lightKey(key, withRandomIndex ? randomIndex() : m_colourIndex[key]);
            }
        }
    }
}

// Left moves towards column 0 and right towards the last column. Up shifts bits towards row 0, and
// down towards the last row; the mask drops bits below it. Bits that leave the edge are gone, so
// the planes empty after at most GridColumns frames.
void PreviewEngine::advancePlanes()
{
    Plane& left = m_planes[kPlaneLeft];
    Plane& right = m_planes[kPlaneRight];
    for (int c = 0; c + 1 < GridColumns; ++c) {
        left[c] = left[c + 1];
    }
    left[GridColumns - 1] = 0;
    for (int c = GridColumns - 1; c > 0; --c) {
        right[c] = right[c - 1];
    }
    right[0] = 0;
    for (int c = 0; c < GridColumns; ++c) {
        m_planes[kPlaneUp][c] = static_cast<uint8_t>(m_planes[kPlaneUp][c] >> 1);
        m_planes[kPlaneDown][c] = static_cast<uint8_t>((m_planes[kPlaneDown][c] << 1) & kAllRows);
    }
}

void PreviewEngine::frameRipple(const PreviewInput& input, PreviewFrame& frame, int seeds)
{
    // A ripple starts again as soon as the last front has left the grid.
    if (planesEmpty()) {
        // A new seed is added only once the planes are empty, so the next ripple waits until the
        // previous front has left the grid.
        if (seeds == 1) {
            seedRipple(kRippleSeed13.row, kRippleSeed13.column);
        } else {
            for (const Cell& cell : kRippleSeeds16) {
                seedRipple(cell.row, cell.column);
            }
        }
    }
    lightPlanes(true);
    advancePlanes();
    drawReactive(input, frame, 20, 16);
}

void PreviewEngine::frameRain(const PreviewInput& input, PreviewFrame& frame)
{
    // Starts 7 columns past the last drop and drops three columns 3 apart. From m_lastDrop 0,
    // drops fall in columns 7, 10 and 13, and m_lastDrop becomes 13. The drops enter at row 0 and
    // move down through the down plane.
    const int first = (m_lastDrop + 7) % GridColumns;
    for (int i = 0; i < 3; ++i) {
        m_planes[kPlaneDown][(first + 3 * i) % GridColumns] |= 1u;
    }
    m_lastDrop = (first + 6) % GridColumns;
    lightPlanes(true);
    advancePlanes();
    drawReactive(input, frame, 20, 16);
}

void PreviewEngine::frameScript(const PreviewInput& input, PreviewFrame& frame)
{
    // These are looked up once and reused on every frame of the script.
    static const int keyL = PreviewIndexOf("L");
    static const int keyLeftCtrl = PreviewIndexOf("Left Ctrl");
    const auto& grid = KeyGrid();

    // The stages are: 0 sweeps the columns, 1 lights the pairs, 2 seeds a ripple at P, 3 waits for
    // the front to reach Left Ctrl, and 4 waits for Left Ctrl to fade, then starts over at 0.
    switch (m_stage) {
    case 0: { // one of twenty key columns per step
        const int column = 1 + m_scriptStep;
        for (int r = 0; r < GridRows; ++r) {
            const int key = grid[r][column];
            if (key != NoKey) {
                // The colour index moves 11 wheel entries for each lit key and wraps at
                // Wheel256Size.
                m_scriptColour = (m_scriptColour + 11) % Wheel256Size;
                lightKey(key, m_scriptColour);
            }
        }
        if (++m_scriptStep == kColumnsOf14) {
            m_stage = 1;
            m_scriptStep = 0;
        }
        break;
    }
    case 1: // pairs of keys, then wait for L to fade out
        if (m_scriptStep < kScriptPairSteps) {
            for (const char* label : kScriptPairs[m_scriptStep % 16]) {
                m_scriptColour = (m_scriptColour + 1) % Wheel256Size;
                lightKey(PreviewIndexOf(label), m_scriptColour);
            }
            ++m_scriptStep;
        }
        // Stage 1 ends only after all 31 steps and after L has faded to 0.
        if (m_scriptStep >= kScriptPairSteps && m_brightness[keyL] == 0) {
            m_stage = 2;
        }
        break;
    case 2:
        seedRipple(kScriptSeed.row, kScriptSeed.column);
        m_stage = 3;
        break;
    case 4:
        if (m_brightness[keyLeftCtrl] == 0) {
            m_stage = 0;
            m_scriptStep = 0;
        }
        break;
    default:
        break;
    }
    lightPlanes(true);
    // This check runs after lightPlanes and before drawReactive fades, because 255 is seen only in
    // the frame in which the front relights Left Ctrl.
    if (m_stage == 3 && m_brightness[keyLeftCtrl] == 255) {
        m_stage = 4;
    }
    // The planes advance after lighting, so the seed cells light at their own position first.
    advancePlanes();
    drawReactive(input, frame, 30, 20);
}

} // namespace hx1
