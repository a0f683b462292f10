// Skin layout reading: rectangles, placement routines, [SCREEN] and [BUTTONINFO2] values, the
// face source area, and the window outline built from a mask.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "skin/button_face.h"
#include "skin/mask_region.h"
#include "skin/skin_layout.h"

namespace hx1 {

// gtest prints a SkinRect with this overload in failure messages, as "x,y,width,height".
void PrintTo(const SkinRect& r, std::ostream* os)
{
    *os << r.x << "," << r.y << "," << r.width << "," << r.height;
}

namespace {

// Each test gets its own temporary folder holding a Main.ini. That file has a [SCREEN] section,
// three [BUTTONINFO] rectangles and two [BUTTONINFO2] arrow sources.
class SkinLayoutFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the run's random seed and the test's name, so no two tests in the
        // fixture share a folder.
        m_dir = std::filesystem::temp_directory_path() /
                ("hx1_skin_reader_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        // Every test starts from this layout, and a later write() replaces the whole file.
        write("[SCREEN]\nMain=main_normal.jpg\nMask=main_mask.bmp\nLink=https://example.org/x\n"
              "[BUTTONINFO]\nCONTROL_OK=10,20,80,24\nLEFT_ARROW=300,400,16,22\n"
              "KEY_01E=133,262,34,34\n"
              "[BUTTONINFO2]\nDOWN_ARROW_LEFT1=336,420,16,22\nUP_ARROW_LEFT2=446,420,16,22\n");
    }
    // Removes the folder together with Main.ini and anything else a test put there.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void write(const std::string& text)
    {
        // Binary mode keeps each "\n" one byte, so the character counts in the buffer test hold as
        // written.
        std::ofstream(m_dir / "Main.ini", std::ios::binary) << text;
    }
    // Builds a new IniFile on each call, so a read after write() goes through a fresh object.
    IniFile layout() const { return IniFile(m_dir / "Main.ini"); }

    std::filesystem::path m_dir;
};

TEST_F(SkinLayoutFile, OkButtonIsPlacedAtItsRectangleAndShowsTheAreaOnePixelUpLeft)
{
    const SkinButtonPlacement placed =
        SkinButtonLayout(layout(), skin::ButtonSection, "CONTROL_OK");
    EXPECT_EQ(placed.rect, (SkinRect{10, 20, 80, 24}));
    EXPECT_EQ(placed.source, (SkinPoint{10, 20}));
    EXPECT_TRUE(placed.enabled);
    // The face source is the placement source moved up and left by one pixel with the size kept:
    // (10,20) gives (9,19,80,24).
    EXPECT_EQ(FaceSourceRect(placed.source, placed.rect.width, placed.rect.height),
              (SkinRect{9, 19, 80, 24}));
}

TEST_F(SkinLayoutFile, MissingKeyGivesADisabledOnePixelButtonAtOneOne)
{
    // KeyButtonSkinKey(0xB7) gives "KEY_0B7", which the layout does not contain.
    const SkinButtonPlacement placed =
        SkinButtonLayout(layout(), skin::ButtonSection, KeyButtonSkinKey(0xB7));
    EXPECT_EQ(placed.rect, MissingSkinRect);
    EXPECT_EQ(placed.source, (SkinPoint{1, 1}));
    EXPECT_FALSE(placed.enabled);
    // Reading the same absent key by name through PlaceControlLayout also gives the missing
    // rectangle.
    EXPECT_EQ(PlaceControlLayout(layout(), skin::ButtonSection, "KEY_0B7"), MissingSkinRect);
}

TEST_F(SkinLayoutFile, MissingFileGivesTheMissingRectangle)
{
    const IniFile absent(m_dir / "absent.ini");
    // A file that does not exist reads like one with no keys.
    EXPECT_EQ(ReadSkinRect(absent, skin::ButtonSection, "CONTROL_OK"), MissingSkinRect);
    const SkinScreen screen = ReadSkinScreen(absent);
    EXPECT_EQ(screen.main, "");
    EXPECT_EQ(screen.mask, "");
    // The link falls back to its default, while main and mask stay empty.
    EXPECT_EQ(screen.link, skin::DefaultLink);
}

TEST_F(SkinLayoutFile, ValuesAreReadThroughA260CharacterBuffer)
{
    // The buffer keeps 259 characters: the fourth number loses all but its first three digits.
    const std::string padded = "5,6,7," + std::string(250, ' ') + "123456789";
    // The padded value is 6 characters ("5,6,7,"), then 250 spaces, then 9 digits: 265 in all.
    // Keeping 259 leaves 3 digits, so the fourth number reads as 123.
    write("[BUTTONINFO]\nCONTROL_OK=" + padded + "\n");
    ASSERT_EQ(padded.size(), 265u);
    EXPECT_EQ(ReadSkinRect(layout(), skin::ButtonSection, "CONTROL_OK"), (SkinRect{5, 6, 7, 123}));
}

struct RectCase {
    const char* value;
    // nullopt marks a value that must be rejected.
    std::optional<SkinRect> expected;
};

TEST(ParseSkinRect, ReadsFourCommaSeparatedIntegersAndIgnoresTheRest)
{
    // Text after the fourth integer is ignored. Whitespace is allowed before a number but not
    // before a comma. A value that does not fit an int is rejected, and INT_MIN is written as
    // -2147483647 - 1 because 2147483648 is not an int literal.
    const RectCase cases[] = {
        {"10,20,80,24", SkinRect{10, 20, 80, 24}},
        {"1,1,1,1,x", SkinRect{1, 1, 1, 1}},
        {"10,20,80,24,99,abc", SkinRect{10, 20, 80, 24}},
        {"10,20,80,24junk", SkinRect{10, 20, 80, 24}},
        {" 10, 20,\t80, 24", SkinRect{10, 20, 80, 24}},
        {"-5,+7,0,-1", SkinRect{-5, 7, 0, -1}},
        {"2147483647,-2147483648,0,0", SkinRect{2147483647, -2147483647 - 1, 0, 0}},
        // Malformed: read like a missing key.
        {"", std::nullopt},
        {"10,20,80", std::nullopt},
        {"10,20,80,", std::nullopt},
        {"10 ,20,80,24", std::nullopt},
        {"10;20;80;24", std::nullopt},
        {"a,b,c,d", std::nullopt},
        {"10,,80,24", std::nullopt},
        {"10,20,-,24", std::nullopt},
        {"2147483648,0,0,0", std::nullopt},
        {"99999999999999999999,1,1,1", std::nullopt},
    };
    for (const RectCase& c : cases) {
        // Each failure is labelled with the value that produced it.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseSkinRect(c.value), c.expected);
    }
}

TEST_F(SkinLayoutFile, MalformedValueIsReadLikeAMissingKey)
{
    // Each value rewrites the file and goes through the whole placement path; every one gives the
    // missing rectangle and a disabled button.
    for (const char* value : {"10,20,80", "ten,20,80,24", "10 ,20,80,24", ""}) {
        SCOPED_TRACE(value);
        write(std::string("[BUTTONINFO]\nCONTROL_OK=") + value + "\n");
        const SkinButtonPlacement placed =
            SkinButtonLayout(layout(), skin::ButtonSection, "CONTROL_OK");
        EXPECT_EQ(placed.rect, MissingSkinRect);
        EXPECT_FALSE(placed.enabled);
    }
}

TEST_F(SkinLayoutFile, OnlyARectangleStartingAtOneOneDisablesTheButton)
{
    // Only the corner decides: (1,1) disables the button, while (1,2) and (2,1) leave it enabled
    // whatever the size.
    write("[BUTTONINFO]\nA=1,1,30,30\nB=1,2,30,30\nC=2,1,30,30\n");
    EXPECT_FALSE(SkinButtonLayout(layout(), skin::ButtonSection, "A").enabled);
    EXPECT_TRUE(SkinButtonLayout(layout(), skin::ButtonSection, "B").enabled);
    EXPECT_TRUE(SkinButtonLayout(layout(), skin::ButtonSection, "C").enabled);
}

TEST_F(SkinLayoutFile, MoveControlTakesOnlyTheTopLeftCorner)
{
    // Only x and y of KEY_01E's 133,262,34,34 are returned.
    EXPECT_EQ(MoveControlLayout(layout(), skin::ButtonSection, "KEY_01E"), (SkinPoint{133, 262}));
}

TEST_F(SkinLayoutFile, ArrowTakesItsRectangleAndItsSourceFromTheSecondSection)
{
    // The rectangle comes from LEFT_ARROW in [BUTTONINFO]. The source comes from the [BUTTONINFO2]
    // key that ArrowSourceKey names, and here the expected point matches DOWN_ARROW_LEFT1.
    const SourcedPlacement down =
        PlaceWithSourceLayout(layout(), skin::ButtonSection, "LEFT_ARROW", skin::SourceSection,
                              ArrowSourceKey(false, true, 1));
    EXPECT_EQ(down.rect, (SkinRect{300, 400, 16, 22}));
    EXPECT_EQ(down.source, (SkinPoint{336, 420}));
    // With up and index 2 the expected source matches UP_ARROW_LEFT2 at (446,420).
    const SourcedPlacement up =
        PlaceWithSourceLayout(layout(), skin::ButtonSection, "LEFT_ARROW", skin::SourceSection,
                              ArrowSourceKey(true, true, 2));
    EXPECT_EQ(up.source, (SkinPoint{446, 420}));
}

TEST_F(SkinLayoutFile, ScreenValuesAndTheMaskDefault)
{
    SkinScreen screen = ReadSkinScreen(layout());
    EXPECT_EQ(screen.main, "main_normal.jpg");
    EXPECT_EQ(screen.mask, "main_mask.bmp");
    EXPECT_EQ(screen.link, "https://example.org/x");

    // With only Main given, the mask falls back to Main's file name and the link to its default.
    write("[SCREEN]\nMain=Profile_normal.jpg\n");
    screen = ReadSkinScreen(layout());
    EXPECT_EQ(screen.mask, "Profile_normal.jpg");
    EXPECT_EQ(screen.link, skin::DefaultLink);
}

TEST(SkinKeys, NamesFollowTheirFormats)
{
    // Key codes print as three upper-case hex digits after KEY_, so 0x1E gives 01E.
    EXPECT_EQ(KeyButtonSkinKey(0x1E), "KEY_01E");
    EXPECT_EQ(KeyButtonSkinKey(0xB7), "KEY_0B7");
    EXPECT_EQ(KeyButtonSkinKey(0x1FF), "KEY_1FF");
    EXPECT_EQ(GKeySkinKey(9), "FUNC_G9");
    EXPECT_EQ(ArrowSourceKey(false, false, 2), "DOWN_ARROW_RIGHT2");
    EXPECT_EQ(ArrowSourceKey(true, false, 1), "UP_ARROW_RIGHT1");
}

TEST(WindowSize, BackgroundOf640By400SizesTheWindowAndItsSurfaces)
{
    const SkinSize window = WindowSizeFromBackground(640, 400);
    EXPECT_EQ(window, (SkinSize{640, 400}));
    // Each state surface is 100 pixels larger than the window in each direction: 640x400 gives
    // 740x500.
    EXPECT_EQ(StateSurfaceSize(window), (SkinSize{740, 500}));
}

// A 9 x 7 white mask with a filled disc of radius 3 around (4, 3): x*x + y*y <= 9.
uint32_t CirclePixel(int x, int y)
{
    const int dx = x - 4, dy = y - 3;
    // Black inside the disc, white outside. Row 3 (dy 0) covers dx -3..3, which is x 1..7. Row 1
    // (dy -2) allows dx*dx <= 5, which is x 2..6.
    return dx * dx + dy * dy <= 9 ? 0x000000 : 0xFFFFFF;
}

TEST(MaskRuns, WhiteMaskWithACircleGivesOneRunPerRowOfTheDisc)
{
    // One height-1 rectangle for each horizontal run of non-white pixels, in row order.
    const std::vector<SkinRect> runs = MaskRuns(9, 7, CirclePixel);
    const std::vector<SkinRect> expected = {
        {4, 0, 1, 1}, {2, 1, 5, 1}, {2, 2, 5, 1}, {1, 3, 7, 1},
        {2, 4, 5, 1}, {2, 5, 5, 1}, {4, 6, 1, 1},
    };
    EXPECT_EQ(runs, expected);
}

TEST(MaskRuns, OnlyPureWhiteIsAHoleAndRunsSplitAtHoles)
{
    // Row 0: hole, near-white, near-white, hole, black, hole ... row 1 all holes.
    const std::vector<uint32_t> row0 = {0xFFFFFF, 0xFEFFFF, 0xFFFFFE, 0xFFFFFF, 0x000000, 0xFFFFFF};
    // 0xFEFFFF and 0xFFFFFE are not holes, so x 1..2 form one run of width 2. The black pixel at x
    // 4 is a run of width 1, and row 1 gives nothing.
    const auto pixel = [&](int x, int y) { return y == 0 ? row0[size_t(x)] : 0xFFFFFFu; };
    const std::vector<SkinRect> runs = MaskRuns(6, 2, pixel);
    const std::vector<SkinRect> expected = {{1, 0, 2, 1}, {4, 0, 1, 1}};
    EXPECT_EQ(runs, expected);
}

TEST(MaskRuns, AllWhiteMaskGivesNothing)
{
    EXPECT_TRUE(MaskRuns(5, 5, [](int, int) { return 0xFFFFFFu; }).empty());
    // A 0 by 0 mask gives no runs even though every pixel would be black.
    EXPECT_TRUE(MaskRuns(0, 0, [](int, int) { return 0u; }).empty());
}

TEST(MaskRuns, BatchesHoldAtMost2000RunsAndCoverEveryRunInOrder)
{
    // Every other pixel is a hole: 2 x 2100 runs of width 1 on 2 rows.
    const auto pixel = [](int x, int) { return x % 2 ? 0xFFFFFFu : 0u; };
    const std::vector<SkinRect> runs = MaskRuns(4200, 2, pixel);
    ASSERT_EQ(runs.size(), 4200u);
    std::vector<size_t> sizes;
    std::vector<SkinRect> seen;
    // Each batch arrives as a pointer and a count. Joining the batches in call order must rebuild
    // the run list exactly.
    ForEachMaskBatch(runs, [&](const SkinRect* first, size_t count) {
        sizes.push_back(count);
        seen.insert(seen.end(), first, first + count);
    });
    // 4200 runs split into full batches of 2000 and a remainder of 200.
    EXPECT_EQ(sizes, (std::vector<size_t>{2000, 2000, 200}));
    EXPECT_EQ(seen, runs);
}

TEST(MergeRowRuns, IdenticalConsecutiveRowsBecomeOneTallerRectangle)
{
    // The disc: rows 1-2 and 4-5 repeat.
    const std::vector<SkinRect> disc = {{4, 0, 1, 1}, {2, 1, 5, 2}, {1, 3, 7, 1}, {2, 4, 5, 2},
                                        {4, 6, 1, 1}};
    // Rows 1 and 2 of the disc both hold x 2..6, so they become one rectangle of height 2. Rows 4
    // and 5 merge the same way.
    EXPECT_EQ(MergeRowRuns(MaskRuns(9, 7, CirclePixel)), disc);

    // Two runs on rows 0-2, one on row 3, two again on row 4, nothing on row 5, two on row 6:
    // only adjacent rows with the same runs merge.
    const std::vector<SkinRect> runs = {{0, 0, 2, 1}, {4, 0, 2, 1}, {0, 1, 2, 1}, {4, 1, 2, 1},
                                        {0, 2, 2, 1}, {4, 2, 2, 1}, {0, 3, 2, 1}, {0, 4, 2, 1},
                                        {4, 4, 2, 1}, {0, 6, 2, 1}, {4, 6, 2, 1}};
    // Row 3 has one run, so it merges with neither neighbour. Row 5 is empty, so rows 4 and 6 stay
    // apart even though their runs match.
    const std::vector<SkinRect> merged = {{0, 0, 2, 3}, {4, 0, 2, 3}, {0, 3, 2, 1},
                                          {0, 4, 2, 1}, {4, 4, 2, 1}, {0, 6, 2, 1},
                                          {4, 6, 2, 1}};
    EXPECT_EQ(MergeRowRuns(runs), merged);
    EXPECT_TRUE(MergeRowRuns({}).empty());
}

struct FaceCase {
    bool enabled, pressed, hovered, checked;
    ButtonFace face;
};

TEST(ChooseButtonFace, DisabledThenPressedThenHoverThenCheckedThenNormal)
{
    // The first true state wins in the order disabled, pressed, hover, checked; with none set the
    // face is normal.
    const FaceCase cases[] = {
        {false, true, true, true, ButtonFace::Disabled},
        {true, true, true, true, ButtonFace::Pressed},
        {true, false, true, true, ButtonFace::Hover},
        {true, false, false, true, ButtonFace::Checked},
        {true, false, false, false, ButtonFace::Normal},
        {true, true, false, false, ButtonFace::Pressed},
    };
    for (const FaceCase& c : cases)
        EXPECT_EQ(ChooseButtonFace(c.enabled, c.pressed, c.hovered, c.checked), c.face);
}

TEST(Overlay, BlendsEachChannelByOpacityHeldTo100)
{
    const uint32_t base = MakeColour(200, 100, 0);
    const uint32_t red = MakeColour(255, 0, 0);
    // At 50 the red channel goes halfway from 200 to 255: 227.5, expected as 228. Green goes from
    // 100 to 50, and blue stays 0.
    EXPECT_EQ(BlendOverlay(base, red, 50), MakeColour(228, 50, 0));
    EXPECT_EQ(BlendOverlay(base, red, 0), base);
    EXPECT_EQ(BlendOverlay(base, red, 100), red);
    // Opacity above 100 acts as 100, and below 0 acts as 0.
    EXPECT_EQ(BlendOverlay(base, red, 250), red);
    EXPECT_EQ(BlendOverlay(base, red, -20), base);
    // Red is the lowest byte and blue the third, so 0x123456 gives 0x56 and 0x12.
    EXPECT_EQ(ColourRed(0x123456), 0x56);
    EXPECT_EQ(ColourBlue(0x123456), 0x12);
}

TEST(Slider, PositionsAndThumbEdgesAgree)
{
    const SliderGeometry g{185, 15, 0, 5}; // travel 170, one step every 34 pixels
    for (int p = 0; p <= 5; ++p) {
        SCOPED_TRACE(p);
        const int left = SliderThumbLeft(g, p);
        EXPECT_EQ(left, 34 * p);
        // A point 7 pixels into the thumb, about its middle, reads back the position the thumb was
        // drawn at.
        EXPECT_EQ(SliderPositionAt(g, left + 7), p);
    }
    // Points outside the track are held to positions 0 and 5.
    EXPECT_EQ(SliderPositionAt(g, -100), 0);
    EXPECT_EQ(SliderPositionAt(g, 1000), 5);
    // Measured from thumb 0's middle, 16 pixels still reads 0 and 18 reads 1. The change falls
    // near half of the 34-pixel step.
    EXPECT_EQ(SliderPositionAt(g, 7 + 16), 0);
    EXPECT_EQ(SliderPositionAt(g, 7 + 18), 1);
    // A track narrower than its thumb reads position 0.
    EXPECT_EQ(SliderPositionAt(SliderGeometry{10, 20, 0, 5}, 5), 0);
}

} // namespace
} // namespace hx1
