// Whole-file reads and writes. A write never leaves a truncated file behind: the bytes go to
// a temporary file in the same folder, are flushed to disk and renamed over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx1 {

/// Writes `data` to `path` atomically. Returns false with a sentence in `error` (when given)
/// if any step fails; the previous file, if any, is then left as it was.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error = nullptr);
bool WriteFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& data,
                         std::string* error = nullptr);

/// Reads the whole file, at most `limit` bytes; nullopt when it cannot be opened or read, or
/// when it is larger than `limit`.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t limit = 256u << 20,
                                                  std::string* error = nullptr);

} // namespace hx1
