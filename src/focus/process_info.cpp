/*
 * Turns a window's process id into the program behind it by reading two entries under the proc
 * root. The exe link gives the native executable. The NUL-separated cmdline is scanned for the
 * first argument ending in .exe, which names the Windows program when Wine runs it. The scan is
 * its own function, so it can be used on any command-line string.
 */
#include "focus/process_info.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace hx1::focus {

namespace {

bool EndsWithExeNoCase(const std::string& s)
{
    if (s.size() < 4)
        return false;
    // Only the last four bytes are lowered, and only ASCII letters, so "GAME.EXE" and "game.Exe"
    // both match.
    std::string tail = s.substr(s.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".exe";
}

} // namespace

std::string WindowsExecutableFromCommandLine(const std::string& commandLine)
{
    size_t start = 0;
    while (start < commandLine.size()) {
        size_t end = commandLine.find('\0', start);
        if (end == std::string::npos)
            end = commandLine.size();
        std::string arg = commandLine.substr(start, end - start);
        if (EndsWithExeNoCase(arg))
            return arg;
        // end + 1 steps past the NUL; after the last argument it passes size() and the loop stops.
        // An empty argument between two NULs is skipped because it is shorter than four bytes.
        start = end + 1;
    }
    return {};
}

void ResolveExecutable(FocusedWindow& window, const std::filesystem::path& procRoot)
{
    // Both fields are cleared first, so a reused window never keeps names from an earlier process.
    window.executable.clear();
    window.windowsExecutable.clear();
    if (window.pid <= 0)
        return;
    const std::filesystem::path dir = procRoot / std::to_string(window.pid);
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink(dir / "exe", ec);
    // If the link cannot be read, executable stays empty, but cmdline is still tried.
    if (!ec)
        window.executable = exe.string();
    // A command line is at most a few pages; more than that is not a program's name.
    std::ifstream in(dir / "cmdline", std::ios::binary);
    if (!in)
        return;
    std::string commandLine;
    // The read takes at most 64 KiB, and gcount then shrinks the buffer to what was actually read.
    commandLine.resize(64 * 1024);
    in.read(commandLine.data(), static_cast<std::streamsize>(commandLine.size()));
    commandLine.resize(static_cast<size_t>(in.gcount()));
    window.windowsExecutable = WindowsExecutableFromCommandLine(commandLine);
}

} // namespace hx1::focus
