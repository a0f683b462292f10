#include "skin/picture_size.h"

#include <fstream>
#include <iterator>
#include <string>

namespace hx1 {

std::optional<SkinSize> JpegPictureSize(std::string_view bytes)
{
    const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Start of image.
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (byte(at) != 0xFF)
            return std::nullopt;
        // A marker may be preceded by any number of fill bytes 0xFF.
        while (at < bytes.size() && byte(at) == 0xFF)
            ++at;
        if (at >= bytes.size())
            return std::nullopt;
        const unsigned marker = byte(at++);
        // Markers without a length: TEM, RST0..7, SOI.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        // End of image or start of scan before any frame header.
        if (marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size())
            return std::nullopt;
        const size_t length = size_t(byte(at)) << 8 | byte(at + 1);
        if (length < 2)
            return std::nullopt;
        // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC): precision, height, width follow.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (length < 7 || at + 7 > bytes.size())
                return std::nullopt;
            const int height = int(byte(at + 3)) << 8 | byte(at + 4);
            const int width = int(byte(at + 5)) << 8 | byte(at + 6);
            if (width == 0 || height == 0)
                return std::nullopt;
            return SkinSize{width, height};
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<SkinSize> JpegFileSize(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return JpegPictureSize(bytes);
}

} // namespace hx1
