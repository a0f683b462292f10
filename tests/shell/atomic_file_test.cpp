// Saving a file removes what interrupted saves of the same file left beside it, and nothing
// else.
#include "shell/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "temp_folder.h"

namespace hx1 {
namespace {

void Touch(const std::filesystem::path& path, const std::string& text = "left over")
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AtomicFile, ASaveRemovesTheTemporariesOfInterruptedSavesOfThatFileOnly)
{
    test::TempFolder folder;
    const auto target = folder / "profile.orv";
    ASSERT_TRUE(WriteFileAtomically(target, std::string_view("first")));
    struct Row {
        const char* name;
        bool removed;
    };
    const Row rows[] = {
        {".profile.orv.a1B2c3", true},    // an interrupted save of this file
        {".profile.orv.ZZZZZZ", true},
        {".profile.orv.a1B2c", false},    // not six characters
        {".profile.orv.a1B2c3d", false},  // seven
        {".profile.orv.a1-2c3", false},   // not mkstemp's characters
        {".other.orv.a1B2c3", false},     // another file's save
        {"profile.orv.a1B2c3", false},    // not hidden
        {".profile.orv", false},
        {"notes.txt", false},
    };
    for (const Row& row : rows)
        Touch(folder / row.name);
    std::filesystem::create_directories(folder / "sub");
    Touch(folder / "sub" / ".profile.orv.a1B2c3"); // another folder

    ASSERT_TRUE(WriteFileAtomically(target, std::string_view("second")));

    for (const Row& row : rows)
        EXPECT_EQ(std::filesystem::exists(folder / row.name), !row.removed) << row.name;
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / ".profile.orv.a1B2c3"));
    EXPECT_EQ(*ReadWholeFile(target), std::vector<uint8_t>({'s', 'e', 'c', 'o', 'n', 'd'}));
}

TEST(AtomicFile, ATemporaryThatAnotherSaveStillWritesIsLeftAlone)
{
    test::TempFolder folder;
    const auto busy = folder / ".profile.orv.Busy01";
    Touch(busy);
    // Another save holds its temporary file's lock while it writes.
    const int fd = ::open(busy.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(WriteFileAtomically(folder / "profile.orv", std::string_view("saved")));

    EXPECT_TRUE(std::filesystem::exists(busy));
    ::close(fd);
    ASSERT_TRUE(WriteFileAtomically(folder / "profile.orv", std::string_view("again")));
    EXPECT_FALSE(std::filesystem::exists(busy));
}

} // namespace
} // namespace hx1
