#include "shell/companion.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hx1 {
namespace {

using test::TempFolder;
using test::WriteText;

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(temp / "prog" / "Skins");
        paths = ProgramPaths::ForExecutableFolder(temp / "prog");
    }

    // Reads one line that the started program writes into the FIFO, waiting at most 10 s.
    std::optional<std::string> readReport(const std::filesystem::path& fifo)
    {
        // Opened read-write so that the open does not wait for the writer and the poll does
        // not report a hang-up before the program has opened its end.
        int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        std::string text;
        while (text.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            char buffer[256];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        if (text.find('\n') == std::string::npos)
            return std::nullopt;
        return text.substr(0, text.find('\n'));
    }

    TempFolder temp;
    ProgramPaths paths = ProgramPaths::ForExecutableFolder("/nonexistent");
};

TEST_F(CompanionTest, StartsDetachedWithNullStreamsInItsOwnSession)
{
    std::filesystem::path fifo = temp / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reports its stdin, stdout and session id.
    WriteText(paths.companionProgram(),
              "#!/bin/sh\n"
              "echo \"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
              "$(cut -d' ' -f6 /proc/$$/stat)\" > '" +
                  fifo.string() + "'\n");
    std::filesystem::permissions(paths.companionProgram(), std::filesystem::perms::owner_all);

    // Opened before the start so the report cannot be missed.
    int keep = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    ASSERT_TRUE(StartCompanion(paths));
    // Nothing is left to wait for: the intermediate process is reaped, the program adopted.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    auto report = readReport(fifo);
    ::close(keep);
    ASSERT_TRUE(report.has_value());
    std::string expectedPrefix = "/dev/null /dev/null ";
    ASSERT_EQ(report->substr(0, expectedPrefix.size()), expectedPrefix);
    EXPECT_NE(std::stol(report->substr(expectedPrefix.size())), static_cast<long>(::getsid(0)));
}

TEST_F(CompanionTest, OnlyExecutableRegularFilesAreStarted)
{
    EXPECT_FALSE(StartCompanion(paths)); // absent

    std::filesystem::create_directories(paths.companionProgram()); // a folder
    EXPECT_FALSE(StartCompanion(paths));
    std::filesystem::remove(paths.companionProgram());

    WriteText(paths.companionProgram(), "#!/bin/sh\nexit 0\n"); // not executable
    std::filesystem::permissions(paths.companionProgram(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
    EXPECT_FALSE(StartCompanion(paths));

    WriteText(paths.companionProgram(), "not a program"); // executable but cannot run
    std::filesystem::permissions(paths.companionProgram(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(StartCompanion(paths));
}

class RecordingOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override
    {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

TEST_F(CompanionTest, HelpOpensTheProgramsPageWhateverTheCurrentFolder)
{
    std::filesystem::create_directories(temp / "my prog" / "Skins");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    ProgramPaths relative = ProgramPaths::ForExecutableFolder("my prog");
    std::filesystem::current_path("/");

    RecordingOpener opener;
    OpenHelp(relative, opener);
    std::filesystem::current_path(previous);

    ASSERT_EQ(opener.urls.size(), 1u);
    std::string expected = "file://" + temp.path().string() + "/my%20prog/Help/index.html";
    EXPECT_EQ(opener.urls[0], expected);
}

} // namespace
} // namespace hx1
