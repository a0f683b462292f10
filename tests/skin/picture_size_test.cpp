// The size a JPEG header declares, read without decoding: frame headers of each kind after
// other segments and fill bytes, streams that end or scan before a frame header, and the
// delivered skin's pictures against their decoded size.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "skin/picture_size.h"

namespace hx1 {
namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// A frame header of marker `sof` for a picture of 1240 x 466 (0x04D8 x 0x01D2).
std::string Frame(int sof)
{
    return Bytes({0xFF, sof, 0x00, 0x11, 0x08, 0x01, 0xD2, 0x04, 0xD8, 0x03});
}

const std::string Start = Bytes({0xFF, 0xD8});
const std::string App0 = Bytes({0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'});
const std::string Huffman = Bytes({0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00});

TEST(JpegPictureSize, ReadsTheFrameHeaderAndRefusesWhatHasNone)
{
    const std::optional<SkinSize> size = SkinSize{1240, 466};
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<SkinSize> expected;
    };
    const Row rows[] = {
        {"baseline after APP0", Start + App0 + Frame(0xC0), size},
        {"progressive", Start + Frame(0xC2), size},
        {"after a Huffman table", Start + Huffman + Frame(0xC1), size},
        {"fill bytes before the marker", Start + Bytes({0xFF, 0xFF}) + Frame(0xC0), size},
        {"a restart marker without length", Start + Bytes({0xFF, 0xD0}) + Frame(0xC0), size},
        {"not a JPEG", Bytes({0x89, 'P', 'N', 'G'}) + Frame(0xC0), std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"ends in a segment", Start + App0.substr(0, 5), std::nullopt},
        {"ends in the frame header", Start + Frame(0xC0).substr(0, 8), std::nullopt},
        {"scan before any frame", Start + Bytes({0xFF, 0xDA, 0x00, 0x02}) + Frame(0xC0),
         std::nullopt},
        {"end of image first", Start + Bytes({0xFF, 0xD9}) + Frame(0xC0), std::nullopt},
        {"a length below two", Start + Bytes({0xFF, 0xE0, 0x00, 0x01}) + Frame(0xC0), std::nullopt},
        {"garbage between segments", Start + Bytes({0x12}) + Frame(0xC0), std::nullopt},
        {"a picture of no width",
         Start + Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xD2, 0x00, 0x00}), std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<SkinSize> got = JpegPictureSize(row.bytes);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.name;
        if (got) {
            EXPECT_EQ(*got, *row.expected) << row.name;
        }
    }
}

TEST(JpegPictureSize, TheDeliveredSkinPicturesDeclareTheSizeTheyDecodeTo)
{
    // Sizes as the skin generator draws them (its layout table).
    struct Row {
        const char* file;
        SkinSize size;
    };
    const Row rows[] = {{"main_normal.jpg", {1240, 466}},
                        {"Profile_normal.jpg", {560, 300}},
                        {"update_normal.jpg", {480, 210}}};
    const std::filesystem::path skins = std::filesystem::path(HX1_SKIN_DIR);
    for (const Row& row : rows) {
        const std::optional<SkinSize> got = JpegFileSize(skins / row.file);
        ASSERT_TRUE(got) << row.file;
        EXPECT_EQ(*got, row.size) << row.file;
    }
    EXPECT_FALSE(JpegFileSize(skins / "no such picture.jpg"));
    EXPECT_FALSE(JpegFileSize(skins / "main_mask.bmp"));
}

} // namespace
} // namespace hx1
