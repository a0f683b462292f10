// Files of a test's own: one scratch folder per process, since ctest runs the cases of a
// program as processes at once, and whole files read and written as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hx1::test {

/// `name` in this process's scratch folder for `tag`, with no file there yet.
inline std::filesystem::path ScratchFile(const std::string& tag, const std::string& name)
{
    const auto dir =
        std::filesystem::path(::testing::TempDir()) / (tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / name;
    std::filesystem::remove(file);
    return file;
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace hx1::test
