/*
 * Tests the simulated keyboard. Each command must echo its command and length, and must answer Ok
 * or a refusal depending on whether its address range fits the area. Writes must read back, and
 * each fault the emulator can inject must act on the reports it targets. A second group parses the
 * text form of fault rules and checks their effect. Frame builds a request, and Send returns the
 * answer, or nothing when the emulator stays silent.
 */
#include <gtest/gtest.h>

#include "report_builder.h"
#include "sim/emulator.h"

using namespace hx1;
using namespace hx1::sim;
using namespace hx1::sim::testing;

namespace {

// One row: a request built from command, length and address, and the status expected in its
// answer.
struct CommandCase {
    const char* name;
    uint8_t cmd;
    uint8_t length;
    uint16_t address;
    uint8_t expectedStatus;
};

// One row per command of the command set, inside and just outside its area.
const CommandCase Commands[] = {
    {"BeginSession", command::BeginSession, 0, 0, status::Ok},
    {"EndSession", command::EndSession, 0, 0, status::Ok},
    {"TestCommand", command::TestCommand, 0, 0, status::Ok},
    {"ReadSettingsBlock", command::ReadSettingsBlock, 44, 0, status::Ok},
    {"ReadSettingsBlockPastEnd", command::ReadSettingsBlock, 44, 1, report::StatusRefused},
    {"WriteSettingsBlock", command::WriteSettingsBlock, 44, 0, status::Ok},
    {"ReadMemoryThirdRecord56", command::ReadMemory, 56, 84, status::Ok},
    {"ReadMemoryPastEnd", command::ReadMemory, 56, 85, report::StatusRefused},
    {"WriteMemory", command::WriteMemory, 1, 42 + 15, status::Ok},
    {"ReadDefaultKeyTableLastChunk", command::ReadDefaultKeyTable, 42, 336, status::Ok},
    {"ReadDefaultKeyTablePastEnd", command::ReadDefaultKeyTable, 56, 336, report::StatusRefused},
    {"WriteKeyTableProfile2Last", command::WriteKeyTable, 42, 2 * 378 + 336, status::Ok},
    {"WriteKeyTablePastProfile2", command::WriteKeyTable, 43, 2 * 378 + 336, report::StatusRefused},
    {"ReadKeyTable", command::ReadKeyTable, 56, 378, status::Ok},
    {"ReadMacroArea", command::ReadMacroArea, 16, 0, status::Ok},
    {"ReadMacroAreaPastCapacity", command::ReadMacroArea, 1, 16384, report::StatusRefused},
    {"WriteMacroAreaLastByte", command::WriteMacroArea, 1, 16383, status::Ok},
    {"ReadKeyColours", command::ReadKeyColours, 56, 2 * 512 + 456, status::Ok},
    {"WriteKeyColoursPastEnd", command::WriteKeyColours, 3, 3 * 512 - 2, report::StatusRefused},
    {"LengthAbove56", command::ReadMemory, 57, 0, report::StatusRefused},
    {"UnknownCommand", 0x30, 0, 0, report::StatusRefused},
    {"CommandZero", 0, 0, 0, report::StatusRefused},
};

// The table's edges give the area sizes. The settings block is 44 bytes, so 44 at address 1 is
// refused. Memory ends at 140, where 56 bytes fit at 84 but not at 85. A key table is 378 bytes,
// which 42 bytes at 336 end exactly, and three key tables end at 1134. The macro area holds 16384
// bytes. Three colour blocks of 512 end at 1536, so 3 bytes at 1534 overrun by one.
class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, AnswersWithEchoAndStatus)
{
    const CommandCase& c = GetParam();
    Emulator emulator;
    const Report request = Frame(c.cmd, c.length, c.address);
    const auto answer = Send(emulator, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[report::Id], report::RequestId);
    EXPECT_EQ((*answer)[report::Command], c.cmd);
    EXPECT_EQ((*answer)[report::Status], c.expectedStatus);
    EXPECT_EQ((*answer)[report::Length], c.length);
}

INSTANTIATE_TEST_SUITE_P(Emulator, CommandTable, ::testing::ValuesIn(Commands),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Emulator, BadChecksumIsRefusedWith0xFEAndChangesNothing)
{
    Emulator emulator;
    const auto before = emulator.readArea(Area::SettingsMemory);
    Report r = Frame(command::WriteMemory, 1, 0, {0x09});
    // Flipping one bit of the checksum is enough for the request to be refused as bad, with
    // nothing written.
    r[report::ChecksumLow] ^= 1;
    const auto answer = Send(emulator, r);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[report::Status], report::StatusBadRequest);
    EXPECT_EQ(emulator.readArea(Area::SettingsMemory), before);
}

TEST(Emulator, WritesAreReadBackFromEachArea)
{
    struct Case {
        uint8_t write, read;
        Area area;
        uint16_t address;
    };
    const Case cases[] = {
        {command::WriteMemory, command::ReadMemory, Area::SettingsMemory, 42 + 5},
        {command::WriteKeyTable, command::ReadKeyTable, Area::KeyTables, 378 + 56},
        {command::WriteMacroArea, command::ReadMacroArea, Area::MacroArea, 56},
        {command::WriteKeyColours, command::ReadKeyColours, Area::ColourMemory, 512 + 30},
    };
    for (const Case& c : cases) {
        Emulator emulator;
        const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33};
        ASSERT_EQ((*Send(emulator, Frame(c.write, 3, c.address, bytes)))[report::Status],
                  status::Ok);
        // readArea looks at the emulator's storage directly, so the read command is then checked
        // separately against the same bytes.
        EXPECT_EQ(emulator.readArea(c.area, c.address, 3), bytes);
        const auto answer = Send(emulator, Frame(c.read, 3, c.address));
        ASSERT_TRUE(answer);
        EXPECT_EQ(DataOf(*answer, 3), bytes);
        EXPECT_EQ((*answer)[report::Data + 3], 0) << "bytes past the length stay 0";
    }
}

TEST(Emulator, SettingsBlockKeepsItsMacroCapacityWhenWritten)
{
    // The emulator is built with a macro capacity of 40. The written block asks for 1, yet the
    // read-back keeps 40 while the active profile takes the written 2; the macro area is capacity
    // times 128 bytes, 5120 here.
    Emulator emulator(EmulatorOptions{40, {}});
    std::vector<uint8_t> block(44, 0);
    block[settings_block::ActiveProfile] = 2;
    block[settings_block::MacroCapacity] = 1;
    Send(emulator, Frame(command::WriteSettingsBlock, 44, 0, block));
    const auto answer = Send(emulator, Frame(command::ReadSettingsBlock, 44, 0));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[report::Data + settings_block::ActiveProfile], 2);
    EXPECT_EQ((*answer)[report::Data + settings_block::MacroCapacity], 40);
    EXPECT_EQ(emulator.areaSize(Area::MacroArea), 40u * 128u);
}

TEST(Emulator, EnterBootModeLeavesWithoutAnswer)
{
    Emulator emulator;
    std::vector<bool> changes;
    emulator.setPresenceObserver([&](bool p) { changes.push_back(p); });
    // A boot request marks both the command and the length byte; it draws no answer, unplugs the
    // keyboard and tells the observer false.
    Report boot{};
    boot[report::Id] = report::RequestId;
    boot[report::Command] = report::BootModeMark;
    boot[report::Length] = report::BootModeMark;
    EXPECT_FALSE(Send(emulator, boot));
    EXPECT_FALSE(emulator.plugged());
    EXPECT_EQ(changes, std::vector<bool>{false});
    EXPECT_FALSE(Send(emulator, Frame(command::BeginSession))) << "an absent keyboard is silent";
    emulator.plug();
    EXPECT_TRUE(Send(emulator, Frame(command::BeginSession)));
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST(Emulator, LoseAnswersDropsTheNextN)
{
    Emulator emulator;
    Faults f;
    f.loseAnswers = 2;
    emulator.setFaults(f);
    EXPECT_FALSE(Send(emulator, Frame(command::BeginSession)));
    EXPECT_FALSE(Send(emulator, Frame(command::BeginSession)));
    EXPECT_TRUE(Send(emulator, Frame(command::BeginSession)));
    // Lost answers still count as reports seen, so three reports give three.
    EXPECT_EQ(emulator.reportsSeen(), 3u);
}

TEST(Emulator, WrongEchoForNAnswers)
{
    Emulator emulator;
    Faults f;
    // wrongEcho counts answers: only the first echoes a different command.
    f.wrongEcho = 1;
    emulator.setFaults(f);
    EXPECT_NE((*Send(emulator, Frame(command::ReadSettingsBlock, 44)))[report::Command],
              command::ReadSettingsBlock);
    EXPECT_EQ((*Send(emulator, Frame(command::ReadSettingsBlock, 44)))[report::Command],
              command::ReadSettingsBlock);
}

TEST(Emulator, FailStatusForNAttemptsDoesNotExecute)
{
    // Both failure codes are tried. While the fault lasts, the write is answered with that code
    // but not stored, and the third attempt stores it.
    for (uint8_t code : {report::StatusRefused, report::StatusBadRequest}) {
        Emulator emulator;
        Faults f;
        f.failStatus = 2;
        f.failStatusCode = code;
        emulator.setFaults(f);
        const Report write = Frame(command::WriteMemory, 1, 0, {0x07});
        EXPECT_EQ((*Send(emulator, write))[report::Status], code);
        EXPECT_EQ((*Send(emulator, write))[report::Status], code);
        EXPECT_NE(emulator.readArea(Area::SettingsMemory, 0, 1)[0], 0x07);
        EXPECT_EQ((*Send(emulator, write))[report::Status], status::Ok);
        EXPECT_EQ(emulator.readArea(Area::SettingsMemory, 0, 1)[0], 0x07);
    }
}

TEST(Emulator, UnplugAfterKReports)
{
    Emulator emulator;
    Faults f;
    // The third report is still answered; then the keyboard is gone, and the fourth gets nothing.
    f.unplugAfter = 3;
    emulator.setFaults(f);
    EXPECT_TRUE(Send(emulator, Frame(command::BeginSession)));
    EXPECT_TRUE(Send(emulator, Frame(command::BeginSession)));
    EXPECT_TRUE(emulator.plugged());
    EXPECT_TRUE(Send(emulator, Frame(command::BeginSession))) << "the K-th report is answered";
    EXPECT_FALSE(emulator.plugged());
    EXPECT_FALSE(Send(emulator, Frame(command::BeginSession)));
}

TEST(Emulator, AnswerCarriesAValidChecksum)
{
    Emulator emulator;
    const auto answer = Send(emulator, Frame(command::ReadKeyTable, 56, 0));
    ASSERT_TRUE(answer);
    // ReportChecksum over the whole answer must match the two checksum bytes, stored low and high
    // apart.
    const uint16_t sum = ReportChecksum(answer->data());
    EXPECT_EQ((*answer)[report::ChecksumLow], static_cast<uint8_t>(sum));
    EXPECT_EQ((*answer)[report::ChecksumHigh], static_cast<uint8_t>(sum >> 8));
}

TEST(Emulator, ShortReportIsPaddedAndNonCommandReportIgnored)
{
    Emulator emulator;
    const Report full = Frame(command::BeginSession);
    EXPECT_TRUE(emulator.handleReport(full.data(), 8)); // bytes 8..63 are zero anyway
    Report other = full;
    // A report whose Id is not the request Id is not treated as a command and gets no answer.
    other[report::Id] = 1;
    EXPECT_FALSE(Send(emulator, other));
}

TEST(Emulator, StatusWordIsKept)
{
    Emulator emulator;
    const uint8_t word[2] = {0x05, 0x03};
    // The two-byte status word is kept as given, and the write is counted once.
    emulator.receiveStatus(word, 2);
    EXPECT_EQ(emulator.ledStatus(), (std::array<uint8_t, 2>{0x05, 0x03}));
    EXPECT_EQ(emulator.ledStatusWrites(), 1u);
}

} // namespace

namespace {

// One rule text: how many rules it yields and what the first must hold. A command of -1 means the
// rule hits any command, and nth 0 means no count was given.
struct RuleText {
    const char* text;
    size_t count;
    FaultRule::Kind kind; // of the first rule
    int command;          // -1: any
    unsigned nth;
    int lateMs;
};

// The forms seen here are a kind followed by optional @command, #nth and :milliseconds in either
// order, with rules separated by commas and spaces allowed; an empty text gives no rules.
const RuleText GoodRuleTexts[] = {
    {"lose", 1, FaultRule::Kind::Lose, -1, 0, 0},
    {"echo@3", 1, FaultRule::Kind::Echo, 3, 0, 0},
    {"status-ff@10", 1, FaultRule::Kind::StatusFF, 10, 0, 0},
    {"status-fe#2", 1, FaultRule::Kind::StatusFE, -1, 2, 0},
    {"late@9#11:1500", 1, FaultRule::Kind::Late, 9, 11, 1500},
    {"late:20@5", 1, FaultRule::Kind::Late, 5, 0, 20},
    {"drop-write, unplug#40", 2, FaultRule::Kind::DropWrite, -1, 0, 0},
    {"", 0, FaultRule::Kind::Lose, -1, 0, 0},
};

TEST(FaultRules, ParsesEachFormOfTheList)
{
    for (const RuleText& row : GoodRuleTexts) {
        std::string error;
        const auto rules = ParseFaultRules(row.text, &error);
        ASSERT_TRUE(rules) << row.text << ": " << error;
        ASSERT_EQ(rules->size(), row.count) << row.text;
        if (row.count == 0)
            continue;
        const FaultRule& r = rules->front();
        EXPECT_EQ(r.kind, row.kind) << row.text;
        EXPECT_EQ(r.command ? int(*r.command) : -1, row.command) << row.text;
        EXPECT_EQ(r.nth, row.nth) << row.text;
        EXPECT_EQ(r.late.count(), row.lateMs) << row.text;
    }
}

TEST(FaultRules, RefusesWhatItCannotRead)
{
    // Refused: a misspelt kind, late without a delay, a delay on another kind, @ with no number or
    // with 300, #0 or a non-number count, an empty or unknown item, and a delay that is not a
    // number.
    for (const char* text : {"lsoe", "late", "lose:5", "status-ff@", "status-ff@300", "echo#0",
                             "echo#x", "drop-write,,bogus", "late:abc"}) {
        std::string error;
        EXPECT_FALSE(ParseFaultRules(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(FaultRules, CommandAndCountPickTheReportsTheyHit)
{
    Emulator emulator;
    Faults f;
    // #2 picks only the second report carrying the named command: the session start and the first
    // write pass, the second write is refused and the third passes.
    f.rules = *ParseFaultRules("status-ff@6#2", nullptr);
    emulator.setFaults(f);
    const Report write = Frame(command::WriteMemory, 1, 0, {0x07});
    EXPECT_EQ((*Send(emulator, Frame(command::BeginSession)))[report::Status], status::Ok);
    EXPECT_EQ((*Send(emulator, write))[report::Status], status::Ok);
    EXPECT_EQ((*Send(emulator, write))[report::Status], report::StatusRefused);
    EXPECT_EQ((*Send(emulator, write))[report::Status], status::Ok);
}

TEST(FaultRules, DropWriteAcknowledgesAndStoresNothing)
{
    Emulator emulator;
    const auto before = emulator.readArea(Area::SettingsMemory, 0, 1);
    Faults f;
    f.rules = *ParseFaultRules("drop-write", nullptr);
    emulator.setFaults(f);
    // drop-write acknowledges with Ok while the stored byte stays as before.
    EXPECT_EQ((*Send(emulator, Frame(command::WriteMemory, 1, 0, {0x5A})))[report::Status],
              status::Ok);
    EXPECT_EQ(emulator.readArea(Area::SettingsMemory, 0, 1), before);
}

TEST(FaultRules, LateTellsTheDelayAndUnplugLeaves)
{
    Emulator emulator;
    Faults f;
    // The late rule answers the read and reports its 250 ms through the out parameter. Unplug on
    // the test command unplugs the keyboard and leaves that report unanswered, unlike unplugAfter,
    // which answers its last report.
    f.rules = *ParseFaultRules("late@3:250,unplug@13", nullptr);
    emulator.setFaults(f);
    std::chrono::microseconds late{0};
    const Report read = Frame(command::ReadSettingsBlock, 44);
    EXPECT_TRUE(emulator.handleReport(read.data(), read.size(), &late));
    EXPECT_EQ(late, std::chrono::milliseconds(250));
    const Report test = Frame(command::TestCommand);
    EXPECT_FALSE(emulator.handleReport(test.data(), test.size(), &late));
    EXPECT_FALSE(emulator.plugged());
}

TEST(FaultRules, AnswersWithoutAddressEchoCarryZero)
{
    Emulator emulator;
    Faults f;
    f.echoAddress = false;
    emulator.setFaults(f);
    // The request asks for address 378, yet with address echo off both address bytes of the answer
    // are zero.
    const auto answer = Send(emulator, Frame(command::ReadKeyTable, 56, 378));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[report::AddressLow], 0);
    EXPECT_EQ((*answer)[report::AddressHigh], 0);
}

} // namespace
