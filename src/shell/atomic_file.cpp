#include "shell/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hx1 {

namespace {

void setError(std::string* error, const std::string& what, const std::filesystem::path& path)
{
    if (error != nullptr)
        *error = what + " " + path.string() + ": " + std::strerror(errno);
}

// The temporary name of a save of `name`: "." + name + "." + the six characters mkstemp
// puts in place of XXXXXX.
constexpr size_t TempSuffixLength = 6;

bool IsTemporaryOf(const std::string& candidate, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    if (candidate.size() != prefix.size() + TempSuffixLength ||
        candidate.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < candidate.size(); ++i) {
        const char c = candidate[i];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}

// Removes the temporary files that interrupted saves of `path` left in its folder. A save
// holds a lock on its temporary file until it is renamed, so a file whose lock can be taken
// belongs to a save that no longer runs; one still being written is left alone.
void RemoveAbandonedTemporaries(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        const std::string candidate = entry.path().filename().string();
        if (!IsTemporaryOf(candidate, name))
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        setError(error, "Cannot create a temporary file beside", path);
        return false;
    }
    // Held until the rename: it tells a later save that this file is not abandoned.
    ::flock(fd, LOCK_EX);
    // Keep the permissions of the file being replaced; a new file gets the usual 0644 less umask.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setError(error, "Cannot write", path);
            ::close(fd);
            ::unlink(pattern.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        setError(error, "Cannot flush", path);
        ::close(fd);
        ::unlink(pattern.c_str());
        return false;
    }
    // Renamed while still open, so that its lock covers it until it has its final name.
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        setError(error, "Cannot replace", path);
        ::unlink(pattern.c_str());
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        setError(error, "Cannot close", path);
        return false;
    }
    RemoveAbandonedTemporaries(folder, path.filename().string());
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& data,
                         std::string* error)
{
    return WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path, size_t limit,
                                                  std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "Cannot open", path);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setError(error, "Cannot read", path);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            if (error != nullptr)
                *error = "The file " + path.string() + " is too large.";
            ::close(fd);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

} // namespace hx1
