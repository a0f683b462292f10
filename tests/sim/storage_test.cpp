/*
 * Checks that an Emulator given a memory file keeps its areas across instances. Key table writes
 * are saved at EndSession, settings block writes at once, and the macro capacity stored in the
 * file overrides the one passed in. Short or foreign files are refused with a message in
 * storageError, factory contents are used instead, and the file is left as it was. Each test gets
 * its own temporary folder from the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "report_builder.h"
#include "sim/emulator.h"

using namespace hx1;
using namespace hx1::sim;
using namespace hx1::sim::testing;
namespace fs = std::filesystem;

namespace {

class EmulatorStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the run's random seed and the test name, and any leftover from an
        // earlier run is removed before use.
        m_dir =
            fs::temp_directory_path() /
            ("hx1-emulator-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path file() const { return m_dir / "keyboard.mem"; }

    fs::path m_dir;
};

TEST_F(EmulatorStorage, WritesSurviveARestartAfterEndSession)
{
    {
        Emulator e(EmulatorOptions{0x80, file()});
        Send(e, Frame(command::BeginSession));
        Send(e, Frame(command::WriteKeyTable, 3, 378, {0x05, 0x01, 0x00}));
        Send(e, Frame(command::EndSession));
        ASSERT_TRUE(fs::exists(file())) << "saved at EndSession, not only on destruction";
    }
    Emulator again(EmulatorOptions{0x80, file()});
    EXPECT_TRUE(again.storageError().empty()) << again.storageError();
    EXPECT_EQ(again.readArea(Area::KeyTables, 378, 3), (std::vector<uint8_t>{5, 1, 0}));
}

TEST_F(EmulatorStorage, SettingsBlockWriteIsSavedAtOnce)
{
    Emulator e(EmulatorOptions{0x80, file()});
    std::vector<uint8_t> block = e.readArea(Area::SettingsBlock);
    block[settings_block::ActiveProfile] = 1;
    Send(e, Frame(command::WriteSettingsBlock, 44, 0, block));
    // The reader opens the file while e is still alive, so the value can only come from a save
    // made by the write itself.
    Emulator reader(EmulatorOptions{0x80, file()});
    EXPECT_EQ(reader.readArea(Area::SettingsBlock)[settings_block::ActiveProfile], 1);
}

TEST_F(EmulatorStorage, MacroCapacityComesFromTheFile)
{
    {
        Emulator e(EmulatorOptions{40, file()});
        ASSERT_TRUE(e.save());
    }
    Emulator again(EmulatorOptions{0x80, file()});
    // 40 units of 128 bytes give 5120 bytes; the 0x80 passed here is ignored because the file
    // already exists.
    EXPECT_EQ(again.areaSize(Area::MacroArea), 40u * 128u);
}

TEST_F(EmulatorStorage, BadOrShortFileIsRefusedAndFactoryContentsUsed)
{
    {
        Emulator e(EmulatorOptions{0x80, file()});
        // A non-factory value makes it visible whether a later load used the file or fell back to
        // factory contents.
        e.writeArea(Area::SettingsMemory, 0, {0x0B});
        ASSERT_TRUE(e.save());
    }
    const auto good = fs::file_size(file());
    const auto factory = Emulator().readArea(Area::SettingsMemory);

    fs::resize_file(file(), good - 1);
    {
        Emulator e(EmulatorOptions{0x80, file()});
        EXPECT_NE(e.storageError().find("refused"), std::string::npos);
        EXPECT_EQ(e.readArea(Area::SettingsMemory), factory);
    }
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << "not a keyboard";
    Emulator e(EmulatorOptions{0x80, file()});
    EXPECT_NE(e.storageError().find("not a keyboard memory file"), std::string::npos);
    EXPECT_EQ(e.readArea(Area::SettingsMemory), factory);
    Send(e, Frame(command::WriteMemory, 1, 0, {0x02}));
    Send(e, Frame(command::EndSession));
    // The text written is 14 bytes long, so any save after the refusal would change the size.
    EXPECT_EQ(fs::file_size(file()), 14u) << "a refused file is never overwritten";
}

} // namespace
