// The size a picture file declares in its header, read without decoding the picture: a window
// hidden at start-up sizes itself without decoding its background.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "skin/skin_layout.h"

namespace hx1 {

/// The width and height in the frame header of the JPEG stream `bytes`; nullopt when the bytes
/// are not a JPEG stream, end before a frame header, or declare an empty picture.
std::optional<SkinSize> JpegPictureSize(std::string_view bytes);

/// JpegPictureSize of the file at `path`; nullopt also when it cannot be read.
std::optional<SkinSize> JpegFileSize(const std::filesystem::path& path);

} // namespace hx1
