// A scratch folder per test and a few helpers over profile file bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "profiles/profile_image.h"

namespace hx1::testing {

using Bytes = std::vector<uint8_t>;

// The folder is named by suite and test. Parameterized names contain '/', which would otherwise
// create nested folders, and anything an earlier run left there is removed first.
inline std::filesystem::path ScratchFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const auto folder = std::filesystem::path(::testing::TempDir()) / "hx1_profiles" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    // Truncating means a shorter write leaves no bytes of an earlier file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The whole file is read; a missing file gives empty bytes.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <typename T> void Poke(Bytes& b, size_t at, T value)
{
    // Bytes are copied in host byte order; at + sizeof(T) must lie within b.
    std::memcpy(b.data() + at, &value, sizeof value);
}
template <typename T> T Peek(const Bytes& b, size_t at)
{
    T value;
    std::memcpy(&value, b.data() + at, sizeof value);
    return value;
}

/// Recomputes the header checksum after a change.
inline void FixChecksum(Bytes& b)
{
    // The checksum is the byte sum of bytes 0 to 30, modulo 256, stored in byte 31.
    uint8_t sum = 0;
    for (size_t i = 0; i < 31; ++i) {
        sum = static_cast<uint8_t>(sum + b[i]);
    }
    b[31] = sum;
}

/// Offset of record i's field in a file.
inline size_t RecordAt(size_t i)
{
    // Records follow the 64-byte header and KH block at 16 bytes each, so record 700 is at 64 +
    // 11200 = 11264.
    return 64 + 16 * i;
}

} // namespace hx1::testing
