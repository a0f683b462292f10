/*
 * Tests the per-profile colour sets of the keyboard lighting. It covers parsing and formatting key
 * colour entries, loading a set from a profile's INI file into the colour table and sending it to
 * an emulated keyboard, painting single keys with a tool, changing the base colour, and choosing
 * or renaming sets. The fixture's sets, mirror, model and emulator share one folder of colour
 * files, so most tests write a file first and call loadColourSet before painting or querying.
 * Later tests substitute a counting writer, a background file writer and a device write queue to
 * check write counts, what reads see before saving, and the order of queued device transfers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <set>

#include "lighting/key_button_map.h"
#include "lighting_fixture.h"
#include "shell/ini_file.h"

namespace hx1::test {
namespace {

constexpr int KeyA = 1058; // slot 64
constexpr int SlotA = 64;
constexpr int KeyEsc = 1022; // slot 0
// Control ids with no key button; the painting test expects G3 on GKeySlot and Fn on FnSlot.
constexpr int G3 = 1002;
constexpr int Fn = 1174;

class ColourSetsTest : public EmulatedLighting {
protected:
    // Returns the raw text of one slot from section "Mode<set>" of a profile's colour file. The
    // "<missing>" default lets a test tell an unwritten slot from any stored value, e.g. entry(1,
    // 3, 64) reads key "64" of [Mode3].
    std::string entry(int profile, int set, int slot)
    {
        return IniFile(colourFile(profile))
            .readString("Mode" + std::to_string(set), std::to_string(slot), "<missing>");
    }
    // Splits a Colour into the three-byte form that deviceColour returns, so table colours compare
    // directly with what the emulated keyboard holds.
    std::vector<uint8_t> rgb(Colour c) { return {ColourRed(c), ColourGreen(c), ColourBlue(c)}; }
};

TEST(ColourEntry, ParsesLikeTheScanfFormats)
{
    struct Row {
        const char* text;
        Colour colour;
        bool flag;
    };
    // Each row pins one parse case. A nonzero fourth field (7) reads as flag on. Empty or
    // non-numeric text falls back to red with the flag on. "10,20" fills blue with 0 and leaves
    // the flag on. Channels clamp, so 300 becomes 255 and -4 becomes 0.
    for (const Row& row : std::vector<Row>{{"0,0,255,7", ColourFromRgb(0, 0, 255), true},
                                           {"1,2,3,0", ColourFromRgb(1, 2, 3), false},
                                           {"", ColourFromRgb(255, 0, 0), true},
                                           {"10,20", ColourFromRgb(10, 20, 0), true},
                                           {"300,-4,17,0", ColourFromRgb(255, 0, 17), false},
                                           {"x,1,2,0", ColourFromRgb(255, 0, 0), true}}) {
        const KeyColourEntry e = ParseKeyColourEntry(row.text);
        EXPECT_EQ(e.colour, row.colour) << row.text;
        EXPECT_EQ(e.baseFlag, row.flag) << row.text;
    }
    // Formatting always writes the flag as 1 or 0, and a triple that fails to parse yields 0.
    EXPECT_EQ(FormatKeyColourEntry(ColourFromRgb(1, 2, 3), true), "1,2,3,1");
    EXPECT_EQ(ParseColourTriple("7,8,9"), ColourFromRgb(7, 8, 9));
    EXPECT_EQ(ParseColourTriple("junk"), 0u);
}

TEST_F(ColourSetsTest, MissingFileLoadsDefaultsAndSendsThem)
{
    // Profile 2 has no colour file here; loading follows the mirror's current profile, so the
    // defaults must land in profile 2's device memory.
    mirror.currentProfile = 2;
    sets.fillColourSetList();
    // With no file, loading still returns 1 and falls back to set 0, tool 0, zero base and paint
    // colours, and "0" for all ten names.
    EXPECT_EQ(sets.loadColourSet(), 1);

    EXPECT_EQ(sets.colourSet(), 0);
    EXPECT_EQ(sets.paintTool(), 0);
    EXPECT_EQ(sets.baseColour(), 0u);
    EXPECT_EQ(sets.paintColour(), 0u);
    EXPECT_EQ(sets.setNames(), std::vector<std::string>(10, "0"));
    for (int control : {KeyA, KeyEsc, G3, Fn}) {
        EXPECT_EQ(sets.overlayColour(control), ColourFromRgb(255, 0, 0));
        // A missing entry reads as red with the base flag on, for key buttons, G-keys and Fn
        // alike.
        EXPECT_TRUE(sets.baseFlag(control, 2));
    }
    EXPECT_EQ(deviceColour(2, SlotA), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(deviceColour(2, GKeySlot), (std::vector<uint8_t>{255, 0, 0}));
    // Slots without a key button stay black on the keyboard.
    EXPECT_EQ(deviceColour(2, 1), (std::vector<uint8_t>{0, 0, 0}));
    // Loading defaults sends them to the keyboard but must not create the file.
    EXPECT_FALSE(std::filesystem::exists(colourFile(2)));
}

TEST_F(ColourSetsTest, StoredEntryWithFlagSevenReadsBlueWithFlagOn)
{
    // mode=2 under [PRESENTMODE] selects set 2; slot 64's trailing 7 reads as flag on and slot
    // 65's trailing 0 as off.
    WriteText(colourFile(0), "[PRESENTMODE]\nmode=2\n[Mode2]\n64=0,0,255,7\n65=0,255,0,0\n");
    sets.loadColourSet();
    EXPECT_EQ(sets.colourSet(), 2);
    EXPECT_EQ(sets.overlayColour(KeyA), ColourFromRgb(0, 0, 255));
    EXPECT_TRUE(sets.baseFlag(KeyA, 0));
    EXPECT_FALSE(sets.baseFlag(1059, 0)); // S, slot 65
    EXPECT_EQ(deviceColour(0, SlotA), (std::vector<uint8_t>{0, 0, 255}));
}

TEST_F(ColourSetsTest, PaintingWithEachToolStoresColourAndFlag)
{
    // tool=0 paints with color (10,20,30) and stores flag 0; tool=1 paints with jcolor, the base
    // colour (0,0,200), and stores flag 1.
    WriteText(colourFile(1), "[PRESENTMODE]\nmode=3\n[Mode3]\ntool=0\njcolor=0,0,200\n"
                             "color=10,20,30\n");
    mirror.currentProfile = 1;
    sets.loadColourSet();

    struct Row {
        int tool;
        int control;
        int slot;
        Colour colour;
        const char* stored;
    };
    for (const Row& row :
         std::vector<Row>{{0, KeyA, SlotA, ColourFromRgb(10, 20, 30), "10,20,30,0"},
                          {1, KeyEsc, 0, ColourFromRgb(0, 0, 200), "0,0,200,1"},
                          {1, Fn, FnSlot, ColourFromRgb(0, 0, 200), "0,0,200,1"},
                          {0, G3, GKeySlot, ColourFromRgb(10, 20, 30), "10,20,30,0"}}) {
        ASSERT_TRUE(sets.chooseTool(row.tool));
        // One paint must update the file entry, profile 1's device memory, the table and the base
        // flag together; Esc lands on slot 0, Fn on FnSlot, G3 on GKeySlot.
        const PaintResult r = sets.paintKey(row.control, true);
        EXPECT_TRUE(r.painted);
        EXPECT_EQ(r.slot, row.slot);
        EXPECT_TRUE(r.fileWritten);
        EXPECT_EQ(entry(1, 3, row.slot), row.stored);
        EXPECT_EQ(deviceColour(1, row.slot), rgb(row.colour));
        EXPECT_EQ(sets.table().at(1, row.slot), row.colour);
        // Only tool 1, which paints with the base colour, leaves the key flagged as following the
        // base colour.
        EXPECT_EQ(sets.baseFlag(row.control, 1), row.tool == 1);
    }
    // Other profiles' colour memory keeps the keyboard's factory white.
    EXPECT_EQ(deviceColour(0, SlotA), (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(ColourSetsTest, PaintingG3WritesKey125AndColoursEveryGKeyAfterReload)
{
    WriteText(colourFile(0), "[Mode0]\ncolor=1,2,3\n");
    sets.loadColourSet();
    // With no [PRESENTMODE] the file loads set 0. The shared G-key slot is stored under key 125,
    // so after a reload all nine G-key controls read 1,2,3.
    sets.paintKey(G3, true);
    EXPECT_EQ(entry(0, 0, 125), "1,2,3,0");

    sets.loadColourSet();
    for (int control : GKeyControls) {
        EXPECT_EQ(sets.overlayColour(control), ColourFromRgb(1, 2, 3));
        EXPECT_FALSE(sets.baseFlag(control, 0));
    }
}

TEST_F(ColourSetsTest, NothingIsPaintedOutsideEffect20OrWithoutSlotOrTool)
{
    sets.loadColourSet();
    const unsigned reports = emulator().reportsSeen();
    // paintKey does nothing when its second argument is false or the control has no slot (1016).
    EXPECT_FALSE(sets.paintKey(KeyA, false).painted);
    EXPECT_FALSE(sets.paintKey(1016, true).painted); // D1 has no slot
    // Tool 2 is refused here, and tool=5 loaded from the file below also blocks painting.
    EXPECT_FALSE(sets.chooseTool(2));
    WriteText(colourFile(0), "[Mode0]\ntool=5\n");
    sets.loadColourSet();
    const unsigned afterLoad = emulator().reportsSeen();
    EXPECT_FALSE(sets.paintKey(KeyA, true).painted);
    EXPECT_EQ(emulator().reportsSeen(), afterLoad);
    // The load itself sends reports, which shows the counter moves; the refused paint sends none
    // and writes no entry.
    EXPECT_GT(afterLoad, reports);
    EXPECT_EQ(entry(0, 0, SlotA), "<missing>");
}

TEST_F(ColourSetsTest, UnchangedBaseColourWritesAndSendsNothing)
{
    WriteText(colourFile(0), "[Mode0]\njcolor=9,9,9\n");
    sets.loadColourSet();
    const std::string file = ReadText(colourFile(0));
    const unsigned reports = emulator().reportsSeen();
    // Re-choosing the loaded base colour returns nullopt and touches neither the keyboard nor the
    // file.
    EXPECT_EQ(sets.chooseBaseColour(ColourFromRgb(9, 9, 9)), std::nullopt);
    EXPECT_EQ(emulator().reportsSeen(), reports);
    EXPECT_EQ(ReadText(colourFile(0)), file);
}

TEST_F(ColourSetsTest, NewBaseColourRecoloursFlaggedKeysOnly)
{
    // Slot 64 has flag 1 and slot 65 flag 0, so only slot 64 follows the change from 9,9,9 to
    // green.
    WriteText(colourFile(0), "[Mode0]\njcolor=9,9,9\n64=9,9,9,1\n65=1,1,1,0\n");
    sets.loadColourSet();
    const Colour green = ColourFromRgb(0, 255, 0);
    EXPECT_EQ(sets.chooseBaseColour(green), 1);

    EXPECT_EQ(sets.overlayColour(KeyA), green);
    EXPECT_EQ(sets.overlayColour(1059), ColourFromRgb(1, 1, 1));
    EXPECT_EQ(deviceColour(0, SlotA), rgb(green));
    EXPECT_EQ(deviceColour(0, 65), (std::vector<uint8_t>{1, 1, 1}));
    // Keys missing from the file read with the flag on, so they follow the base colour too.
    EXPECT_EQ(deviceColour(0, 0), rgb(green));
    // The file is rewritten whole: the recoloured entry, the new jcolor, and tool=0, which was
    // absent before.
    EXPECT_EQ(entry(0, 0, SlotA), "0,255,0,1");
    EXPECT_EQ(entry(0, 0, 65), "1,1,1,0");
    EXPECT_EQ(IniFile(colourFile(0)).readString("Mode0", "jcolor", ""), "0,255,0");
    EXPECT_EQ(IniFile(colourFile(0)).readString("Mode0", "tool", ""), "0");
}

TEST_F(ColourSetsTest, ChoosingAndRenamingSets)
{
    // Seeding copies the factory template (index 3) into the three profile files and returns how
    // many it made.
    ASSERT_EQ(SeedUserColourFiles(FactoryTemplatePrefix(), folder.path() / "UserDengColor_"), 3);
    sets.fillColourSetList();
    ASSERT_EQ(sets.setNames().size(), 10u);
    EXPECT_EQ(std::set<std::string>(sets.setNames().begin(), sets.setNames().end()).size(), 10u);

    // Sets run 0..9, so 10 is refused. Choosing 6 stores mode=6 and sends set 6's colours.
    EXPECT_EQ(sets.chooseColourSet(10), std::nullopt);
    ASSERT_EQ(sets.chooseColourSet(6), 1);
    EXPECT_EQ(IniFile(colourFile(0)).readString("PRESENTMODE", "mode", ""), "6");
    const Colour expected = ParseKeyColourEntry(entry(0, 6, SlotA)).colour;
    EXPECT_EQ(sets.overlayColour(KeyA), expected);
    EXPECT_EQ(deviceColour(0, SlotA), rgb(expected));

    // An empty name survives a reload rather than reverting to the default "0".
    sets.renameColourSet("");
    EXPECT_EQ(sets.setNames()[6], "");
    sets.fillColourSetList();
    EXPECT_EQ(sets.setNames()[6], "");
    sets.renameColourSet("Night");
    sets.fillColourSetList();
    EXPECT_EQ(sets.setNames()[6], "Night");
}

TEST_F(ColourSetsTest, ColourCommandsShowAndLoadSets)
{
    ASSERT_EQ(SeedUserColourFiles(FactoryTemplatePrefix(), folder.path() / "UserDengColor_"), 3);
    sets.fillColourSetList();
    const unsigned reports = emulator().reportsSeen();
    // Passing false loads set 0 without sending any report, which the unchanged count at the end
    // of the loop confirms.
    ASSERT_EQ(sets.loadColourSet(false), 1);
    // Each bad argument (empty, out of range, negative, non-digit, trailing space) yields an error
    // message and changes neither the set nor the keyboard.
    for (const char* bad : {"", "10", "-1", "x", "3 "}) {
        EXPECT_NE(ApplyColourSetLoad(sets, bad), "") << bad;
    }
    EXPECT_EQ(emulator().reportsSeen(), reports);
    EXPECT_EQ(sets.colourSet(), 0);

    EXPECT_EQ(ApplyColourSetLoad(sets, "3"), "");
    const std::string shown = FormatColourSetsSummary(SummariseColourSets(sets, 0));
    // The summary marks the current set as "* <index> <name>".
    EXPECT_NE(shown.find("* 3 " + sets.setNames()[3]), std::string::npos) << shown;
    const Colour a = ParseKeyColourEntry(entry(0, 3, SlotA)).colour;
    EXPECT_EQ(deviceColour(0, SlotA), rgb(a));
}

// Counts the whole-file writes and keeps them waiting until told, as the window's writer does.
class CountingWriter : public TextFileWriter {
public:
    // Counts the write and keeps the text waiting under its path; a later write to the same path
    // replaces it. Returns true, so callers treat the write as taken.
    bool write(const std::filesystem::path& path, std::string text) override
    {
        ++writes;
        waiting[path] = std::move(text);
        return true;
    }
    // Hands back the waiting text so reads see changes that are not yet on disk.
    std::optional<std::string> pending(const std::filesystem::path& path) const override
    {
        const auto it = waiting.find(path);
        return it == waiting.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // Writes every waiting text to disk, then forgets them.
    void flush()
    {
        for (const auto& [path, text] : waiting)
            WriteText(path, text);
        waiting.clear();
    }
    int writes = 0;
    std::map<std::filesystem::path, std::string> waiting;
};

TEST_F(ColourSetsTest, EachUserActionIsOneWholeFileWriteAndReadsSeeWhatWaits)
{
    ASSERT_EQ(SeedUserColourFiles(FactoryTemplatePrefix(), folder.path() / "UserDengColor_"), 3);
    CountingWriter writer;
    // Passing &writer routes every colour-file save through the counting writer; filling the list
    // and loading must not write.
    ColourSets counted{link, mirror, folder.path() / "UserDengColor_", FactoryTemplatePrefix(),
                       &writer};
    counted.fillColourSetList();
    counted.loadColourSet();
    ASSERT_EQ(writer.writes, 0);

    struct Action {
        const char* name;
        std::function<void()> run;
    };
    const Colour base = ColourFromRgb(1, 2, 3);
    const std::vector<Action> actions = {
        {"tool", [&] { counted.chooseTool(1); }},
        {"paint", [&] { counted.paintKey(KeyA, true); }},
        {"base colour", [&] { counted.chooseBaseColour(base); }},
        {"paint colour", [&] { counted.choosePaintColour(ColourFromRgb(4, 5, 6)); }},
        {"set load", [&] { counted.chooseColourSet(2); }},
        {"rename", [&] { counted.renameColourSet("Mine"); }},
    };
    // Each action must cost exactly one whole-file write, however many entries it changes.
    for (const Action& action : actions) {
        const int before = writer.writes;
        action.run();
        EXPECT_EQ(writer.writes, before + 1) << action.name;
    }

    // Nothing has reached the disk yet; what waits is what the sets read back.
    EXPECT_EQ(ReadText(colourFile(0)), ReadText(ColourFilePath(FactoryTemplatePrefix(), 3)));
    // Returning to set 0 reads through pending. The key painted with tool 1 carried the flag, so
    // the new base colour 1,2,3 recoloured it too.
    counted.chooseColourSet(0);
    EXPECT_EQ(counted.baseColour(), base);
    EXPECT_EQ(counted.overlayColour(KeyA), base);
    counted.fillColourSetList();
    EXPECT_EQ(counted.setNames()[2], "Mine");

    // After flushing, the disk holds every action's result, including mode=0 from the last set
    // choice.
    writer.flush();
    EXPECT_EQ(entry(0, 0, SlotA), "1,2,3,1");
    EXPECT_EQ(IniFile(colourFile(0)).readString("Mode0", "jcolor", ""), "1,2,3");
    EXPECT_EQ(IniFile(colourFile(0)).readString("MODENAME", "2", ""), "Mine");
    EXPECT_EQ(IniFile(colourFile(0)).readString("PRESENTMODE", "mode", ""), "0");
}

TEST(BackgroundWriter, AWriteThatFailsIsHandedToTheFailureHandler)
{
    ScratchFolder scratch;
    // A file where the folder should be: the folder cannot be made, the file not saved.
    const auto blocker = scratch.path() / "store";
    WriteText(blocker, "not a folder");
    const auto file = blocker / "a.ini";
    // The failure list is guarded by a mutex both where the handler fills it and where it is
    // checked.
    std::vector<std::filesystem::path> failed;
    std::mutex lock;
    BackgroundFileWriter writer;
    writer.setFailureHandler([&](const std::filesystem::path& path) {
        std::lock_guard<std::mutex> guard(lock);
        failed.push_back(path);
    });
    // The write is accepted at once; the failure shows only when it is carried out, through the
    // handler with the failing path.
    EXPECT_TRUE(writer.write(file, "[S]\nn=1\n")); // taken; the write comes later
    writer.write(scratch.path() / "b.ini", "[S]\n");
    writer.flush();
    std::lock_guard<std::mutex> guard(lock);
    // Only a.ini fails; b.ini in the scratch folder is written, so each counter reads 1.
    EXPECT_EQ(failed, std::vector<std::filesystem::path>{file});
    EXPECT_EQ(writer.failed(), 1);
    EXPECT_EQ(writer.written(), 1);
}

TEST(BackgroundWriter, LaterTextsReplaceWaitingOnesAndAllReachTheDisk)
{
    ScratchFolder scratch;
    const auto file = scratch.path() / "sub" / "a.ini";
    {
        BackgroundFileWriter writer;
        // Rapid writes to one path let later texts replace waiting ones, so written() may fall
        // anywhere from 1 to 200.
        for (int i = 0; i < 200; ++i) {
            writer.write(file, "[S]\nn=" + std::to_string(i) + "\n");
            // A reader never sees an older text than the last one handed over.
            const std::optional<std::string> seen = writer.pending(file);
            if (seen) {
                EXPECT_EQ(*seen, "[S]\nn=" + std::to_string(i) + "\n");
            } else {
                EXPECT_EQ(ReadText(file), "[S]\nn=" + std::to_string(i) + "\n");
            }
        }
        writer.flush();
        EXPECT_EQ(writer.pending(file), std::nullopt);
        EXPECT_EQ(ReadText(file), "[S]\nn=199\n");
        EXPECT_GE(writer.written(), 1);
        EXPECT_LE(writer.written(), 200);
        EXPECT_EQ(writer.failed(), 0);
        writer.write(file, "last");
    }
    // The destructor writes what still waits.
    EXPECT_EQ(ReadText(file), "last");
    // Only a.ini remains in the folder, so the writer leaves no temporary files beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(DeviceWriteQueue, RunsInOrderAndARowDropsTheWaitingWritesOfItsGroup)
{
    std::vector<std::string> ran;
    std::mutex ranLock;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        DeviceWriteQueue queue;
        std::vector<int> failures;
        queue.setFailureHandler([&](int rc) {
            std::lock_guard<std::mutex> lock(ranLock);
            failures.push_back(rc);
        });
        // Builds a job that records its name and returns rc; name and rc are captured by value
        // because the inner lambda outlives each call of job.
        const auto job = [&](std::string name, int rc = result::Success) {
            return [&, name, rc] {
                std::lock_guard<std::mutex> lock(ranLock);
                ran.push_back(name);
                return rc;
            };
        };
        // The first job holds the thread so that the next ones wait.
        queue.post([released] { released.wait(); return result::Success; }, 9);
        // Post arguments are a job, a group, and whether the job is a row. Group 0 holds "paint
        // p0" waiting when "row p0" of the same group arrives, so it is dropped. "paint p1" in
        // group 1 and the ungrouped "field" still run.
        queue.post(job("paint p0"), 0);
        queue.post(job("paint p1", result::StatusFF), 1);
        queue.post(job("field"));
        queue.post(job("row p0", result::Mismatch), 0, true);
        release.set_value();
        queue.drain();
        EXPECT_EQ(ran, (std::vector<std::string>{"paint p1", "field", "row p0"}));
        EXPECT_EQ(queue.dropped(), 1);
        // The blocking job plus three survivors make 4 runs.
        EXPECT_EQ(queue.ran(), 4);
        // Nobody waited for the writes, yet every failed one was handed on, in order.
        EXPECT_EQ(failures, (std::vector<int>{result::StatusFF, result::Mismatch}));
        queue.post(job("last"));
    }
    // The destructor runs what still waits.
    EXPECT_EQ(ran.back(), "last");
}

TEST_F(ColourSetsTest, QueuedTransfersLeaveTheKeyboardWithTheTable)
{
    ASSERT_EQ(SeedUserColourFiles(FactoryTemplatePrefix(), folder.path() / "UserDengColor_"), 3);
    DeviceWriteQueue queue;
    // Both the colour sets and the lighting model post device transfers to one queue, so paints,
    // set loads, base-colour changes and field writes all run in posting order.
    sets.setWriteQueue(&queue);
    model.setWriteQueue(&queue);
    sets.loadColourSet();
    sets.chooseTool(0);
    sets.choosePaintColour(ColourFromRgb(9, 8, 7));
    for (int control : {KeyA, KeyEsc, G3, Fn})
        EXPECT_TRUE(sets.paintKey(control, true).painted);
    sets.chooseColourSet(4);
    sets.paintKey(KeyA, true);
    sets.chooseBaseColour(ColourFromRgb(1, 1, 1));
    const uint8_t brightness = 2;
    model.writeLightingField(1, &brightness, 1);
    // Draining before checking ensures every queued transfer has reached the emulator.
    queue.drain();
    // The last row sent holds every slot as the table has it now.
    for (int slot = 0; slot < 126; ++slot)
        EXPECT_EQ(deviceColour(0, slot), rgb(sets.table().at(0, slot))) << slot;
    // The brightness field written through the model also lands in profile 0's record.
    EXPECT_EQ(record(0)[1], 2);
    // The queue is local to this test and dies before the fixture's sets and model, so both are
    // detached first.
    sets.setWriteQueue(nullptr);
    model.setWriteQueue(nullptr);
}

TEST_F(ColourSetsTest, UnwritableFileStillChangesTableAndKeyboard)
{
    // A plain file where the folder should be: no write can succeed, whoever runs the test.
    const auto blocker = folder.path() / "blocked";
    WriteText(blocker, "not a folder");
    // These sets write under the blocker, so every file save fails.
    ColourSets blocked{link, mirror, blocker / "UserDengColor_", FactoryTemplatePrefix()};
    blocked.loadColourSet();
    blocked.choosePaintColour(ColourFromRgb(4, 5, 6));
    const PaintResult r = blocked.paintKey(KeyA, true);
    EXPECT_TRUE(r.painted);
    // The failed save does not stop the table and the keyboard from changing.
    EXPECT_FALSE(r.fileWritten);
    EXPECT_EQ(blocked.table().at(0, SlotA), ColourFromRgb(4, 5, 6));
    EXPECT_EQ(deviceColour(0, SlotA), (std::vector<uint8_t>{4, 5, 6}));

    ASSERT_EQ(blocked.chooseColourSet(4), 1);
    // Choosing a set still switches even though mode cannot be stored, and the blocker file stays
    // untouched.
    EXPECT_EQ(blocked.colourSet(), 4);
    EXPECT_EQ(ReadText(blocker), "not a folder");
}

TEST_F(ColourSetsTest, RecomputedFlagsFollowTheLoadedBaseColour)
{
    WriteText(colourFile(0), "[Mode0]\njcolor=5,5,5\n64=5,5,5,0\n65=6,6,6,1\n");
    sets.loadColourSet();
    sets.table().set(1, SlotA, ColourFromRgb(5, 5, 5));
    // Flags are recomputed from colour alone. Slot 64 at 5,5,5 gains the flag despite a stored 0,
    // slot 65 at 6,6,6 loses it despite a stored 1, and profile 1's slot 64, set to 5,5,5, gains
    // it.
    sets.recomputeBaseFlags();
    EXPECT_TRUE(sets.baseFlag(KeyA, 0));
    EXPECT_FALSE(sets.baseFlag(1059, 0));
    EXPECT_TRUE(sets.baseFlag(KeyA, 1));
    EXPECT_FALSE(sets.baseFlag(KeyEsc, 2));
}

TEST_F(ColourSetsTest, OverlaysCoverEveryColourKeyOnce)
{
    sets.loadColourSet();
    const auto overlays = sets.overlays();
    // 104 key buttons plus nine G-keys plus Fn, with each control appearing only once.
    EXPECT_EQ(overlays.size(), 104u + 9u + 1u);
    std::set<int> controls;
    for (const KeyOverlay& o : overlays) {
        controls.insert(o.controlId);
    }
    EXPECT_EQ(controls.size(), overlays.size());
}

TEST_F(ColourSetsTest, DetectionReadLoadsSetsOnlyWhenEffect20IsListed)
{
    WriteText(colourFile(0), "[PRESENTMODE]\nmode=1\n[MODENAME]\n1=Mine\n[Mode1]\n64=7,7,7,0\n");
    listEffects({1, 4});
    const std::vector<uint8_t> factoryWhite{255, 255, 255};
    // Sets load only when effect 20 is listed and the argument is true; the first two reads leave
    // the keyboard's factory white.
    ASSERT_EQ(model.readLightingState(true), 0);
    EXPECT_EQ(deviceColour(0, SlotA), factoryWhite);

    listEffects({1, 20});
    ASSERT_EQ(model.readLightingState(false), 0);
    EXPECT_EQ(deviceColour(0, SlotA), factoryWhite);
    ASSERT_EQ(model.readLightingState(true), 0);
    // The true read with effect 20 listed loads set 1, its name, and slot 64's 7,7,7.
    EXPECT_EQ(sets.colourSet(), 1);
    EXPECT_EQ(sets.setNames()[1], "Mine");
    EXPECT_EQ(deviceColour(0, SlotA), (std::vector<uint8_t>{7, 7, 7}));
}

TEST(ProfileStoreSeeding, MissingFilesGetExactCopiesAndExistingOnesAreKept)
{
    ScratchFolder scratch;
    const auto store = scratch.path() / "data" / "Halvora HX-1";
    const auto prefix = store / "UserDengColor_";
    const std::string factory = ReadText(ColourFilePath(FactoryTemplatePrefix(), 3));
    ASSERT_FALSE(factory.empty());

    // A fresh store gets three exact copies of the factory file, one for each profile 0..2.
    ASSERT_TRUE(EnsureProfileStoreWithColourFiles(store, FactoryTemplatePrefix(), prefix));
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(ReadText(ColourFilePath(prefix, p)), factory) << p;
    }

    WriteText(ColourFilePath(prefix, 1), "[MODENAME]\n0=Kept\n");
    WriteText(ColourFilePath(prefix, 0), "");
    std::filesystem::remove(ColourFilePath(prefix, 2));
    // A second run keeps existing files, even an empty one, and reseeds only the removed file.
    ASSERT_TRUE(EnsureProfileStoreWithColourFiles(store, FactoryTemplatePrefix(), prefix));
    EXPECT_EQ(ReadText(ColourFilePath(prefix, 1)), "[MODENAME]\n0=Kept\n");
    EXPECT_EQ(ReadText(ColourFilePath(prefix, 0)), "");
    // A file missing from a folder that already exists is seeded again.
    EXPECT_EQ(ReadText(ColourFilePath(prefix, 2)), factory);
    // Nothing is missing now, so seeding makes no files.
    EXPECT_EQ(SeedUserColourFiles(FactoryTemplatePrefix(), prefix), 0);
    // No temporary files are left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store),
                            std::filesystem::directory_iterator()),
              3);

    // A folder made by someone else first (the profile cache's store) still gets the files.
    const auto other = scratch.path() / "data2" / "Halvora HX-1";
    std::filesystem::create_directories(other);
    ASSERT_TRUE(EnsureProfileStoreWithColourFiles(other, FactoryTemplatePrefix(),
                                                  other / "UserDengColor_"));
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(ReadText(ColourFilePath(other / "UserDengColor_", p)), factory) << p;
    }
}

TEST(FactoryColourFile, HoldsTenNamedSetsWithEveryColourKey)
{
    const IniFile factory(ColourFilePath(FactoryTemplatePrefix(), 3));
    // The factory file selects set 0, names all ten sets with something other than the default
    // "0", and gives every colour key's slot a value in every set.
    EXPECT_EQ(factory.readString("PRESENTMODE", "mode", ""), "0");
    for (int set = 0; set < 10; ++set) {
        EXPECT_NE(factory.readString("MODENAME", std::to_string(set), "0"), "0") << set;
        for (int control : ColourKeyControls()) {
            const int slot = *KeySlotOf(control);
            EXPECT_TRUE(factory.value("Mode" + std::to_string(set), std::to_string(slot)))
                << set << " " << slot;
        }
    }
}

} // namespace
} // namespace hx1::test
