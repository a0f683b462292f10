#include "shell/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hx1 {

namespace {

void setError(std::string* error, const std::string& what, const std::filesystem::path& path)
{
    if (error != nullptr)
        *error = what + " " + path.string() + ": " + std::strerror(errno);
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
    if (::close(fd) != 0) {
        setError(error, "Cannot close", path);
        ::unlink(pattern.c_str());
        return false;
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        setError(error, "Cannot replace", path);
        ::unlink(pattern.c_str());
        return false;
    }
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
