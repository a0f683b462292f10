// A profile manager bound to the in-process keyboard, in a scratch folder of the running test:
// what the profile manager's and the profile list's tests share. `Window` is the window side
// the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "profiles/profile_manager.h"
#include "short_timing.h"
#include "sim/in_process.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"

namespace hx1::test {

/// An empty folder of the running test's own.
inline std::filesystem::path ScratchFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "hx1_profiles" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

template <class Window> struct ManagerRig {
    explicit ManagerRig(FakeTexts keyTexts = {}) : texts(std::move(keyTexts)) {}

    /// Answers flowing, the keyboard's factory table and macro capacity known, and the
    /// default image in place, as after start-up.
    void start()
    {
        listener.startAnswerListener();
        KeyTableBytes defaults{};
        ASSERT_EQ(ReadDefaultKeyTable(link, defaults.data()), 1);
        mirror.setDefaultKeyTable(defaults);
        mirror.macroCapacity = 16384;
        CreateDefaultImage(image);
    }
    /// The keyboard's active profile becomes `index`; the manager has not read it yet.
    void WriteKeyboardActive(int index)
    {
        ASSERT_TRUE(kb.emulator().writeArea(sim::Area::SettingsBlock, settings_block::ActiveProfile,
                                            {static_cast<uint8_t>(index)}));
        mirror.activeProfileCache = -1;
    }
    int KeyboardActive()
    {
        return kb.emulator().readArea(sim::Area::SettingsBlock)[settings_block::ActiveProfile];
    }
    KeyEntry& Entry(size_t profile, size_t code)
    {
        return image.body.entries[RecordIndex(profile, code)];
    }

    std::filesystem::path folder = ScratchFolder();
    sim::InProcessKeyboard kb;
    DeviceLink link{kb.library(), ShortTiming()};
    InputListener listener{link, nullptr, nullptr};
    ConfigMirror mirror;
    ProfileImage image;
    CommittedImage committed;
    ImageLock imageLock;
    CommitLock commitLock;
    FakeTexts texts;
    RecordingPrompter prompter;
    Window window;
    UserPaths paths = UserPaths::ForFolders(folder / "data", folder / "config");
    ProfileManager manager{link,       mirror, image,    committed, imageLock,
                           commitLock, paths,  prompter, texts,     window};
};

} // namespace hx1::test
