/*
 * Exercises InputListener, ConsumerHandler and PresenceHandler over a scripted keyboard that
 * records each library call, handle deletion, sent report and status write. The fixture builds the
 * chain and starts both standing requests. scriptArrival queues the requests an arrival makes, and
 * settle waits until those requests are delivered and the presence handler is idle. Tests then
 * compare window events, prompter messages and mirror fields with what each consumer usage or
 * presence count should cause. Because the mirror starts from a known built-in matrix, a failed
 * read can be told apart from a successful one.
 */
#include <gtest/gtest.h>

#include "device/commands.h"
#include "device/consumer.h"
#include "device/listener.h"
#include "device/presence.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"
#include "support/recording_window.h"
#include "support/scripted_exchange.h"

namespace hx1 {
namespace {

using test::Bytes;
using Events = std::vector<std::string>;

// A uniform 0x5A table that the mirror starts with, so a test can tell a kept copy from one read
// off the keyboard.
KeyTableBytes builtInMatrix()
{
    KeyTableBytes t{};
    t.fill(0x5A);
    return t;
}

// Everything the program starts at bind time, over a scripted keyboard.
class ListenerTest : public ::testing::Test {
protected:
    // Member declaration order matters here too: each handler takes references to members declared
    // above it. The tray is given a 1 ms delay so that icon changes land quickly.
    ListenerTest()
        : link(kb.library(), test::ShortTiming), mirror(builtInMatrix()),
          tray(window, std::chrono::milliseconds(1)), consumer(kb.library(), mirror, window, tray),
          presence(link, mirror, window, tray, prompter, texts, autoOpenDone,
                   std::chrono::milliseconds(1)),
          listener(link, &consumer, &presence)
    {
        // The prompt text the failed-factory-table test expects to see.
        texts.setText(DefaultMatrixPromptKey, "Cannot read the default matrix.");
        listener.startConsumerListener();
        listener.startAnswerListener();
    }

    // The two reads of an arrival: the factory key table in seven chunks, then the
    // settings block with `capacityUnits` in byte 11.
    KeyTableBytes scriptArrival(uint8_t capacityUnits, uint8_t seed, bool settingsAnswer = true)
    {
        KeyTableBytes table;
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<uint8_t>(seed + i);
        // 378 bytes in 56-byte chunks gives offsets 0, 56, …, 336, and the last chunk is 378 − 336
        // = 42 bytes. That makes seven table requests, plus the settings read, so an arrival sends
        // 8 reports.
        for (size_t o = 0; o < 378; o += 56) {
            const size_t chunk = std::min<size_t>(56, 378 - o);
            kb.expect(test::requestHeader(command::ReadDefaultKeyTable, static_cast<uint8_t>(chunk),
                                          static_cast<uint16_t>(o)))
                .reply(0, Bytes(table.begin() + o, table.begin() + o + chunk));
        }
        // A 44-byte settings block that is all zero except the macro-capacity byte.
        Bytes block(44, 0);
        block[settings_block::MacroCapacity] = capacityUnits;
        auto& settings = kb.expect(test::requestHeader(command::ReadSettingsBlock, 44, 0));
        // With settingsAnswer false the keyboard refuses the settings request, which exercises the
        // keep-old-capacity path.
        if (settingsAnswer)
            settings.reply(0, block);
        else
            settings.refuse();
        return table;
    }

    void settle()
    {
        // First every scripted request must be delivered, then the presence handler must finish
        // what those answers started.
        ASSERT_TRUE(kb.waitDelivered());
        ASSERT_TRUE(presence.waitIdle(std::chrono::seconds(10)));
    }

    test::ScriptedExchange kb;
    DeviceLink link;
    ConfigMirror mirror;
    test::RecordingWindow window;
    test::RecordingPrompter prompter;
    test::FakeTexts texts;
    std::atomic<bool> autoOpenDone{false};
    TrayIcons tray;
    ConsumerHandler consumer;
    PresenceHandler presence;
    InputListener listener;
};

TEST_F(ListenerTest, EachStandingRequestFirstCancelsItsStoredHandle)
{
    // Each start first deletes its stored handle, which is 0 before any request exists, then
    // issues RequestAsyncRead. The consumer request comes first, then the vendor one.
    const Events calls = kb.calls();
    EXPECT_EQ(calls, (Events{"DeleteRequestFromUnitId", "RequestAsyncRead",
                             "DeleteRequestFromUnitId", "RequestAsyncRead"}));
    EXPECT_EQ(kb.deletedHandles(), (std::vector<uint32_t>{0, 0}));
    const auto regs = kb.registrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].usagePage, VELHUB_CONSUMER_PAGE);
    EXPECT_EQ(regs[0].tag, uint32_t{VELHUB_TAG_CONS});
    EXPECT_EQ(regs[1].usagePage, VELHUB_VENDOR_PAGE);
    EXPECT_EQ(regs[1].tag, uint32_t{VELHUB_TAG_CTRL});
    EXPECT_EQ(regs[1].callback, &InputListener::OnDeviceInput);

    // Re-issuing replaces the previous request.
    const uint32_t old = listener.answerHandle();
    // Re-issuing deletes the handle stored by the previous request and stores a new one.
    listener.startAnswerListener();
    EXPECT_EQ(kb.deletedHandles().back(), old);
    EXPECT_NE(listener.answerHandle(), old);
}

TEST_F(ListenerTest, GKeyPageSwitchTwiceSendsTheWordAndRelabels)
{
    // Each 0x02FF toggles the page: the first writes 0x05 0x03 and relabels to 1, the second
    // writes 0x05 0x02 and relabels to 0. The mirror keeps the last word.
    kb.sendConsumer(0x02FF);
    ASSERT_TRUE(kb.waitDelivered());
    const uint32_t firstHandle = consumer.ledHandle();
    kb.sendConsumer(0x02FF);
    ASSERT_TRUE(kb.waitDelivered());

    const auto writes = kb.statusWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].data, (Bytes{0x05, 0x03}));
    EXPECT_EQ(writes[1].data, (Bytes{0x05, 0x02}));
    EXPECT_EQ(writes[0].tag, uint32_t{VELHUB_TAG_LED});
    // The previous status request is cancelled before the next is issued.
    const auto deleted = kb.deletedHandles();
    // The last deletion is the handle of the first status request, so it is cancelled before the
    // second is issued.
    EXPECT_EQ(deleted[deleted.size() - 1], firstHandle);
    EXPECT_EQ(window.events(), (Events{"led", "relabel 1", "led", "relabel 0"}));
    EXPECT_EQ(mirror.ledStatusCopy(), (LedStatusWord{0x05, 0x02}));
}

TEST_F(ListenerTest, ConsumerUsagesTable)
{
    struct Row {
        uint16_t usage;
        Events events;
    };
    // Only 0x0401 (lighting reread), 0x1811 (tray 142) and 0x1810 (tray 128) have an effect. The
    // other usages cause no events, and none of them writes a status word.
    const std::vector<Row> rows = {
        {0x0401, {"lightingReread"}},
        {0x1811, {"tray 142"}},
        {0x1810, {"tray 128"}},
        {0x1801, {}},
        {0x1804, {}},
        {0x1234, {}},
        {0x0000, {}},
    };
    for (const Row& row : rows) {
        // Events are cleared per row so each row sees only its own effects.
        window.clear();
        kb.sendConsumer(row.usage);
        ASSERT_TRUE(kb.waitDelivered());
        if (!row.events.empty()) {
            ASSERT_TRUE(window.waitForEvents(row.events.size()));
        }
        // Tray changes run on short threads; a later change would have shown up by the time
        // the next row's event arrives, so the last row is an unknown usage.
        EXPECT_EQ(window.events(), row.events) << "usage " << row.usage;
    }
    EXPECT_TRUE(kb.statusWrites().empty());
}

TEST_F(ListenerTest, WrongSizeVendorReportIsIgnored)
{
    // Nothing waits, and the report is too short to be an answer: dropped without effect.
    kb.sendVendorReport({4, 0, 0});
    // An empty report takes the same drop path as the three-byte one.
    kb.sendVendorReport({});
    ASSERT_TRUE(kb.waitDelivered());
    EXPECT_TRUE(window.events().empty());
    // Nothing was sent, so dropping the reports caused no commands.
    EXPECT_EQ(kb.sentCount(), 0u);
}

TEST_F(ListenerTest, FirstArrivalReadsTablesReloadsAndOpensTheWindow)
{
    // Capacity byte 40 gives 5120 bytes in the mirror. With autoOpenDone false, the arrival ends
    // in "open" and sets the flag.
    const KeyTableBytes table = scriptArrival(40, 3);
    kb.sendPresence(1);
    settle();
    EXPECT_EQ(mirror.defaultKeyTableCopy(), table);
    EXPECT_EQ(mirror.macroCapacity.load(), 5120u);
    EXPECT_EQ(mirror.deviceCount.load(), 1);
    EXPECT_TRUE(autoOpenDone.load());
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141", "open"}));
    EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(ListenerTest, SecondPresenceEventWithTheSameCountDoesNothing)
{
    scriptArrival(40, 3);
    kb.sendPresence(1);
    // The second event with the same count is ignored, so only the arrival's 8 requests go out.
    kb.sendPresence(1);
    settle();
    EXPECT_EQ(kb.sentCount(), 8u);
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141", "open"}));
}

TEST_F(ListenerTest, UnplugAndReplugWithTheWindowOpenedBefore)
{
    autoOpenDone = true;
    scriptArrival(40, 3);
    presence.post(1);
    settle();
    // A cached profile set here must be reset to -1 by the removal below.
    mirror.activeProfileCache = 2;
    presence.post(0);
    settle();
    EXPECT_EQ(mirror.activeProfileCache.load(), -1);
    EXPECT_EQ(mirror.deviceCount.load(), 0);

    // The replug reads a different table and a capacity of 20, giving 2560. The tray remembers the
    // arrival icon, 141.
    const KeyTableBytes second = scriptArrival(20, 9);
    presence.post(1);
    settle();
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141", "closeChildren", "hide", "tray 128",
                                       "reload", "tray 141"}));
    EXPECT_EQ(mirror.defaultKeyTableCopy(), second);
    EXPECT_EQ(mirror.macroCapacity.load(), 2560u);
    EXPECT_EQ(tray.remembered(), 141);
}

TEST_F(ListenerTest, StartWithoutKeyboardEndsAtOnceAndSetsNoIcon)
{
    autoOpenDone = true; // start-up sets it when the count is 0
    // A count of 0 while no keyboard was counted changes nothing: no events and no requests.
    presence.post(0);
    settle();
    EXPECT_TRUE(window.events().empty());
    EXPECT_EQ(kb.sentCount(), 0u);
}

// A keyboard whose node this user may not open counts as absent: the user is told once what to
// do, and the question is not asked again once told nor while a keyboard counts.
TEST_F(ListenerTest, KeyboardThatCannotBeOpenedIsToldOnce)
{
    // The access check runs on the first post(0) (returns false) and the second (returns true,
    // prompt shown). The third post(0) is not asked because the user was already told, and post(1)
    // is not asked because a keyboard counts. That gives asked == 2.
    texts.setText(DeviceAccessPromptKey, "Install the udev rule.");
    std::atomic<int> asked{0};
    std::atomic<bool> unopenable{false};
    presence.setAccessCheck([&] {
        ++asked;
        return unopenable.load();
    });
    autoOpenDone = true;
    presence.post(0); // start-up with nothing attached
    settle();
    EXPECT_TRUE(prompter.messages().empty());
    unopenable = true;
    presence.post(0); // the library saw a keyboard it could not open
    presence.post(0);
    settle();
    EXPECT_EQ(prompter.messages(), (Events{"Install the udev rule."}));
    EXPECT_TRUE(window.events().empty()) << "the keyboard does not count";
    scriptArrival(2, 1);
    presence.post(1);
    settle();
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(prompter.messages().size(), 1u);
}

TEST_F(ListenerTest, FailedFactoryTableReadPromptsKeepsThePreviousCopyAndStillReloads)
{
    // Only one table chunk is scripted and it is refused. The table read stops there, and the
    // settings read still happens: 2 units give 256 bytes.
    kb.expect(test::requestHeader(command::ReadDefaultKeyTable, 56, 0)).refuse();
    Bytes block(44, 0);
    block[settings_block::MacroCapacity] = 2;
    kb.expect(test::requestHeader(command::ReadSettingsBlock, 44, 0)).reply(0, block);
    presence.post(1);
    settle();
    EXPECT_EQ(prompter.messages(), (Events{"Cannot read the default matrix."}));
    EXPECT_EQ(mirror.defaultKeyTableCopy(), builtInMatrix());
    EXPECT_EQ(mirror.macroCapacity.load(), 256u);
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141", "open"}));
}

TEST_F(ListenerTest, FailedSettingsReadKeepsTheMacroCapacity)
{
    // A non-default capacity that a refused settings read must leave unchanged, with no prompt.
    mirror.macroCapacity = 1234;
    scriptArrival(40, 3, false);
    presence.post(1);
    settle();
    EXPECT_EQ(mirror.macroCapacity.load(), 1234u);
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141", "open"}));
}

TEST_F(ListenerTest, HandlerWaitsForTheWindowBeforeTheTrayIcon)
{
    // With the window not ready, the handler sends "reload" and then blocks before setting the
    // tray icon and the device count.
    window.setReady(false);
    autoOpenDone = true;
    scriptArrival(40, 3);
    presence.post(1);
    ASSERT_TRUE(window.waitForEvents(1));
    // The reload went out; the icon and deviceCount wait for windowReady.
    EXPECT_FALSE(presence.waitIdle(std::chrono::milliseconds(20)));
    EXPECT_EQ(mirror.deviceCount.load(), 0);
    window.setReady(true);
    settle();
    EXPECT_EQ(window.events(), (Events{"reload", "tray 141"}));
    EXPECT_EQ(mirror.deviceCount.load(), 1);
}

TEST_F(ListenerTest, StopFinishesTheEventInProgressAndIgnoresLaterOnes)
{
    window.setReady(false);
    autoOpenDone = true;
    scriptArrival(40, 3);
    presence.post(1);
    ASSERT_TRUE(window.waitForEvents(1));
    // The handler waits for the window; stopping ends that wait, and nothing later is handled.
    presence.stop();
    presence.post(0);
    presence.stop();
    EXPECT_EQ(window.events(), (Events{"reload"}));
    EXPECT_EQ(mirror.deviceCount.load(), 0);
    EXPECT_EQ(kb.sentCount(), 8u);
}

} // namespace
} // namespace hx1
