/*
 * Launches programs detached from this process and builds the help page address for the desktop
 * opener. StartDetached forks twice. The middle child starts a session and exits at once, and the
 * grandchild execs the program. A close-on-exec pipe carries errno back when exec or the second
 * fork fails, so the parent learns the outcome after reaping only the middle child.
 */
#include "shell/companion.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

namespace hx1 {

namespace {

// Between fork and exec only async-signal-safe calls are made: the parent may have threads.
[[noreturn]] void execInGrandchild(const char* program, int errorPipe)
{
    // Descriptors 0 to 2 point at /dev/null, so the program never writes to this process's
    // terminal or pipes. When open itself returns one of them, that descriptor is kept in place.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2)
            ::close(null);
    }
#if defined(CLOSE_RANGE_CLOEXEC) && defined(SYS_close_range)
    // Descriptors of this process must not leak into a program that outlives it.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
#endif
    char* const argv[] = {const_cast<char*>(program), nullptr};
    ::execv(program, argv);
    // This runs only when execv failed. The errno value goes into the pipe, and _exit(127) ends
    // the grandchild without flushing the stdio buffers it copied from the parent.
    int error = errno;
    ssize_t ignored = ::write(errorPipe, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

} // namespace

bool StartDetached(const std::filesystem::path& program)
{
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(program.c_str(), X_OK) != 0)
        return false;

    // The path string is built before fork, so neither child has to allocate memory.
    std::string path = program.string();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child starts a new session and leaves at once; the program is
        // then adopted by init and never becomes our zombie.
        ::close(pipeFds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0)
            execInGrandchild(path.c_str(), pipeFds[1]);
        if (grandchild < 0) {
            int error = errno;
            ssize_t ignored = ::write(pipeFds[1], &error, sizeof error);
            (void)ignored;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without data when exec succeeded (close-on-exec).
    int error = 0;
    ssize_t n;
    do {
        // read returns 0 once every write end is closed: the parent's end was closed above, the
        // middle child's at its exit, and the grandchild's by exec. Any bytes mean an errno
        // arrived, so the result is false.
        n = ::read(pipeFds[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    return n == 0;
}

bool StartCompanion(const ProgramPaths& paths)
{
    return StartDetached(paths.companionProgram());
}

std::string HelpPageUrl(const ProgramPaths& paths)
{
    std::filesystem::path page = paths.helpFolder() / "index.html";
    std::error_code ec;
    // When the path cannot be made absolute, the relative path is used as it is.
    if (page.is_relative()) {
        std::filesystem::path absolute = std::filesystem::absolute(page, ec);
        if (!ec)
            page = absolute;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Each byte outside the unreserved set becomes %XX. A space (0x20) gives "%20", and each byte
    // of a multi-byte UTF-8 name is encoded on its own.
    for (unsigned char c : page.lexically_normal().string()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

void OpenHelp(const ProgramPaths& paths, UrlOpener& opener)
{
    opener.openUrl(HelpPageUrl(paths));
}

} // namespace hx1
