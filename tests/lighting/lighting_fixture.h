// A lighting model and colour sets bound to the in-process keyboard emulator, with a fresh
// profile-store folder per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "device/listener.h"
#include "device/memory_map.h"
#include "device/transact.h"
#include "lighting/colour_sets.h"
#include "lighting/lighting_model.h"
#include "sim/in_process.h"
#include "support/fake_texts.h"
#include "support/scripted_exchange.h"

namespace hx1::test {

/// The factory colour file shipped with the program, from the source tree.
inline std::filesystem::path FactoryTemplatePrefix()
{
    // Normalised by text: the folder tests/lighting/data need not exist.
    return (std::filesystem::path(HX1_TEST_DATA_DIR) / ".." / ".." / ".." / "data" / "program" /
            "Skins" / "UserDengColor_")
        .lexically_normal();
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

/// A folder removed with everything in it when the test ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("hx1-lighting-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class EmulatedLighting : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener.startAnswerListener();
        texts.setModeText("1", "Wave");
        texts.setModeText("4", "Rainbow");
        texts.setModeText("20", "User");
    }

    sim::Emulator& emulator() { return keyboard.emulator(); }

    /// The keyboard lists these effect codes (the rest of the 32 bytes zero).
    void listEffects(std::vector<uint8_t> codes)
    {
        codes.resize(settings_block::EffectCodeCount, 0);
        emulator().writeArea(sim::Area::SettingsBlock, settings_block::EffectCodes, codes);
    }
    std::vector<uint8_t> record(int profile)
    {
        return emulator().readArea(sim::Area::SettingsMemory,
                                   static_cast<size_t>(profile) * LightingRecordSize,
                                   LightingRecordSize);
    }
    void setRecordBytes(int profile, size_t offset, std::vector<uint8_t> bytes)
    {
        emulator().writeArea(sim::Area::SettingsMemory,
                             static_cast<size_t>(profile) * LightingRecordSize + offset, bytes);
    }
    /// Red, green, blue of a key slot in the keyboard's colour memory.
    std::vector<uint8_t> deviceColour(int profile, int slot)
    {
        return emulator().readArea(sim::Area::ColourMemory,
                                   static_cast<size_t>(keyColourAddress(profile, slot)), 3);
    }
    std::filesystem::path colourFile(int profile)
    {
        return ColourFilePath(folder.path() / "UserDengColor_", profile);
    }

    ScratchFolder folder;
    sim::InProcessKeyboard keyboard;
    DeviceLink link{keyboard.library(), ShortTiming};
    InputListener listener{link, nullptr, nullptr};
    ConfigMirror mirror;
    FakeTexts texts;
    ColourSets sets{link, mirror, folder.path() / "UserDengColor_", FactoryTemplatePrefix()};
    LightingModel model{link, mirror, texts, folder.path() / "mrkb.ini", &sets};
};

} // namespace hx1::test
