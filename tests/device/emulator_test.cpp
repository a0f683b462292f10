// The link against the keyboard emulator behind the linked-in vendor library.
#include <gtest/gtest.h>

#include "device/commands.h"
#include "device/consumer.h"
#include "device/listener.h"
#include "device/presence.h"
#include "sim/in_process.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"
#include "support/recording_window.h"
#include "support/scripted_exchange.h"

namespace hx1 {
namespace {

using Events = std::vector<std::string>;
using test::Bytes;

// Fixture that wires the whole device chain over an in-process keyboard emulator. Members are
// built in declaration order, not initialiser order, so kb precedes link (link needs
// kb.library()), window precedes tray, and consumer, presence and listener follow everything they
// take by reference; reordering the member list would hand them unbuilt objects.
class EmulatorLinkTest : public ::testing::Test {
protected:
    EmulatorLinkTest()
        : link(kb.library(), test::ShortTiming), tray(window),
          consumer(kb.library(), mirror, window, tray),
          presence(link, mirror, window, tray, prompter, texts, autoOpenDone,
                   std::chrono::milliseconds(1)),
          listener(link, &consumer, &presence)
    {
        // Both standing requests start at construction: consumer usages reach ConsumerHandler, and
        // command answers reach the link only through the answer listener, so every command in
        // these tests depends on this call.
        listener.startConsumerListener();
        listener.startAnswerListener();
    }

    sim::InProcessKeyboard kb;
    DeviceLink link;
    ConfigMirror mirror;
    test::RecordingWindow window;
    test::RecordingPrompter prompter;
    test::FakeTexts texts;
    // True means an arrival does not open the window, which is why the event lists below never
    // contain "open".
    std::atomic<bool> autoOpenDone{true};
    TrayIcons tray;
    ConsumerHandler consumer;
    PresenceHandler presence;
    InputListener listener;
};

TEST_F(EmulatorLinkTest, ReadsEveryAreaAsTheEmulatorHoldsIt)
{
    sim::Emulator& e = kb.emulator();
    ASSERT_EQ(link.DeviceCount(), 1);

    SettingsBlock block{};
    // Each area the link reads is compared byte for byte with the emulator's own copy of that
    // area.
    ASSERT_EQ(ReadSettingsBlock(link, block.data()), 1);
    EXPECT_EQ(Bytes(block.begin(), block.end()), e.readArea(sim::Area::SettingsBlock));

    // The per-profile lighting reads run inside a BeginSession/EndSession pair. Each read fills a
    // 56-byte buffer, but only the first LightingRecordSize bytes are compared with the record.
    ASSERT_EQ(BeginSession(link), 1);
    for (int p = 0; p < ProfileCount; ++p) {
        std::array<uint8_t, 56> memory{};
        ASSERT_EQ(ReadMemory(link, memory.data(), 56, lightingRecordAddress(p)), 1);
        EXPECT_EQ(
            test::Bytes(memory.begin(), memory.begin() + LightingRecordSize),
            e.readArea(sim::Area::SettingsMemory, lightingRecordAddress(p), LightingRecordSize));
    }
    ASSERT_EQ(EndSession(link), 1);

    KeyTableBytes table{};
    ASSERT_EQ(ReadDefaultKeyTable(link, table.data()), 1);
    EXPECT_EQ(test::Bytes(table.begin(), table.end()), e.readArea(sim::Area::DefaultKeyTable));
    for (int p = 0; p < ProfileCount; ++p) {
        ASSERT_EQ(ReadKeyTable(link, table.data(), p), 1);
        EXPECT_EQ(test::Bytes(table.begin(), table.end()),
                  e.readArea(sim::Area::KeyTables, keyTableAddress(p), KeyTableSize));
    }

    // The macro capacity comes from one settings byte times a unit. With the 128-byte unit implied
    // by the listener tests, a byte of 40 gives 5120 bytes to read.
    const unsigned capacity =
        block[settings_block::MacroCapacity] * unsigned{settings_block::MacroCapacityUnit};
    test::Bytes area(capacity);
    ASSERT_EQ(ReadMacroArea(link, area.data(), area.size()), 1);
    EXPECT_EQ(area, e.readArea(sim::Area::MacroArea, 0, capacity));
}

TEST_F(EmulatorLinkTest, WrittenKeyTableAndColoursReadBack)
{
    KeyTableBytes table;
    // An index-derived pattern, so a chunk written to or read from the wrong offset shows up as a
    // mismatch.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i ^ 0x5C);
    ASSERT_EQ(BeginSession(link), 1);
    ASSERT_EQ(WriteKeyTable(link, table.data(), 2), 1);
    const uint8_t rgb[3] = {1, 2, 3};
    ASSERT_EQ(WriteKeyColours(link, rgb, 3, 125, 2), 1);
    ASSERT_EQ(EndSession(link), 1);

    KeyTableBytes back{};
    ASSERT_EQ(ReadKeyTable(link, back.data(), 2), 1);
    EXPECT_EQ(back, table);
    std::array<uint8_t, 56> colours{};
    // ReadKeyColours takes the same three arguments as the write, so it reads back the three
    // colour bytes written just before.
    ASSERT_EQ(ReadKeyColours(link, colours.data(), 3, 125, 2), 1);
    EXPECT_EQ(colours[0], 1);
    EXPECT_EQ(colours[2], 3);
}

TEST_F(EmulatorLinkTest, FaultsOfTheKeyboardBecomeResultCodes)
{
    sim::Faults f;
    // Failing statuses carrying the bad-request code make TestCommand give -103.
    f.failStatus = 3;
    f.failStatusCode = report::StatusBadRequest;
    kb.emulator().setFaults(f);
    EXPECT_EQ(TestCommand(link), -103);
    f = {};
    // A single wrong echo is retried and the command still succeeds, so the result is 1.
    f.wrongEcho = 1;
    kb.emulator().setFaults(f);
    EXPECT_EQ(TestCommand(link), 1);
}

TEST_F(EmulatorLinkTest, UnplugAndPlugReachThePresenceHandler)
{
    // Posting the current count runs the arrival path, which copies the emulator's factory key
    // table into the mirror.
    presence.post(link.DeviceCount());
    ASSERT_TRUE(presence.waitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(mirror.defaultKeyTableCopy(), sim::FactoryKeyMatrix());
    kb.unplug();
    // Once unplugged, the link finds no device and TestCommand gives 0.
    EXPECT_EQ(TestCommand(link), 0);
    // Five events follow an unplug: "reload" and "tray 141" from the arrival, then
    // "closeChildren", "hide" and "tray 128". The replug adds "reload" and "tray 141", so seven in
    // all.
    ASSERT_TRUE(window.waitForEvents(5));
    kb.plug();
    ASSERT_TRUE(window.waitForEvents(7));
    ASSERT_TRUE(presence.waitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141", "closeChildren", "hide", "tray 128",
                                       "reload", "tray 141"}));
    EXPECT_EQ(mirror.deviceCount.load(), 1);
}

TEST_F(EmulatorLinkTest, PageSwitchReachesTheKeyboardsStatusWord)
{
    // Usage 0x02FF is a page switch. It sends the status word 0x05 0x03 to the keyboard and
    // produces two window events, "led" and "relabel 1".
    ASSERT_TRUE(kb.sendConsumer(0x02FF));
    ASSERT_TRUE(window.waitForEvents(2));
    EXPECT_EQ(kb.emulator().ledStatus(), (std::array<uint8_t, 2>{0x05, 0x03}));
}

} // namespace
} // namespace hx1
