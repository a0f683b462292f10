#include "shell/named_events.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hx1 {
namespace {

TEST(SharedEvents, NamesFromPrefixAndNumber)
{
    const std::pair<int, const char*> rows[] = {
        {1, "Orvane_Event_Main_01"},    {9, "Orvane_Event_Main_09"},
        {99, "Orvane_Event_Main_99"},   {100, "Orvane_Event_Main_100"},
        {208, "Orvane_Event_Main_208"},
    };
    for (const auto& [n, name] : rows) {
        EXPECT_EQ(SharedEventName(SharedEventPrefix, n), name);
        EXPECT_EQ(SharedEventPosixName(SharedEventPrefix, n), std::string("/") + name);
    }
}

// POSIX named semaphores live in /dev/shm as "sem." + the name without its slash.
std::string SemaphoreFile(const std::string& prefix, int n)
{
    return "/dev/shm/sem." + SharedEventName(prefix, n);
}

TEST(SharedEvents, CreatedPrivateAndGoneAfterClose)
{
    // A prefix of this test's own, so a running program's events are never touched.
    const std::string prefix = "Hx1Test_" + std::to_string(::getpid()) + "_";
    {
        SharedEventSet events(prefix);
        ASSERT_EQ(events.create(), SharedEventCount);
        for (int n : {1, 100, 208}) {
            struct stat info {};
            ASSERT_EQ(::stat(SemaphoreFile(prefix, n).c_str(), &info), 0) << n;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << n;
        }
        // Nothing signals them: a try-wait finds each at zero.
        sem_t* first = sem_open(SharedEventPosixName(prefix, 1).c_str(), 0);
        ASSERT_NE(first, SEM_FAILED);
        EXPECT_NE(sem_trywait(first), 0);
        sem_close(first);

        events.close();
        EXPECT_EQ(events.openCount(), 0);
        for (int n : {1, 100, 208}) {
            struct stat info {};
            EXPECT_NE(::stat(SemaphoreFile(prefix, n).c_str(), &info), 0) << n;
        }
        events.close(); // a second close is harmless
    }
}

} // namespace
} // namespace hx1
