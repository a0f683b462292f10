/*
 * Finds the program's folders from where the executable lies, and the user's folders from the XDG
 * variables, HOME or the password database. ForExecutableFolder picks the build layout or the
 * installed layout by whether a "Skins" folder sits beside the executable. ForFolders fixes the
 * profile store and the config folder, and ensureProfileStore creates the store on demand. Folders
 * pass through withoutTrailingSeparator.
 */
#include "shell/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace hx1 {

namespace {

std::filesystem::path withoutTrailingSeparator(std::filesystem::path p)
{
    // lexically_normal keeps a trailing separator ("/a/b/" stays "/a/b/"), so the loop strips it
    // to "/a/b"; the size check keeps the root "/" whole.
    p = p.lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::filesystem::path homeFolder()
{
    const char* home = std::getenv("HOME");
    // Only an absolute HOME counts; otherwise the password entry's home folder is used, then
    // "/tmp".
    if (home != nullptr && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit, so 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/')
        return result->pw_dir;
    return "/tmp";
}

std::filesystem::path xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    // An empty or relative value is ignored and the default under the home folder is used.
    if (value != nullptr && value[0] == '/')
        return withoutTrailingSeparator(value);
    return homeFolder() / fallbackUnderHome;
}

} // namespace

ProgramPaths ProgramPaths::FromExecutable()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder (or ".") stands in and the executable name
    // keeps its default.
    if (ec || exe.empty()) {
        std::filesystem::path here = std::filesystem::current_path(ec);
        return ForExecutableFolder(ec ? std::filesystem::path(".") : here);
    }
    return ForExecutableFolder(exe.parent_path(), exe.filename().string());
}

ProgramPaths ProgramPaths::ForExecutableFolder(const std::filesystem::path& folder,
                                               std::string executableName)
{
    ProgramPaths paths;
    // Absolute from the start, so that later changes of the current folder (the updater's
    // open dialog changes it) do not move the program's files.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    // If absolute fails, the folder is kept as given.
    paths.m_executableFolder = withoutTrailingSeparator(ec ? folder : absolute);
    paths.m_executableName = std::move(executableName);
    // An error reads as "no Skins folder", so the installed layout is chosen.
    if (std::filesystem::is_directory(paths.m_executableFolder / "Skins", ec)) {
        paths.m_programFolder = paths.m_executableFolder;
        paths.m_libraryFolder = paths.m_executableFolder;
    } else {
        // For example, an executable in /usr/bin gives a program folder under /usr/share once ".."
        // is normalised.
        paths.m_programFolder =
            withoutTrailingSeparator(paths.m_executableFolder / ".." / "share" / "halvora-hx1");
        paths.m_libraryFolder =
            withoutTrailingSeparator(paths.m_executableFolder / ".." / "lib" / "halvora-hx1");
    }
    return paths;
}

UserPaths UserPaths::FromEnvironment()
{
    return ForFolders(xdgFolder("XDG_DATA_HOME", ".local/share"),
                      xdgFolder("XDG_CONFIG_HOME", ".config"));
}

UserPaths UserPaths::ForFolders(std::filesystem::path dataHome, std::filesystem::path configHome)
{
    UserPaths paths;
    paths.m_profileStore = withoutTrailingSeparator(dataHome) / "Halvora HX-1";
    paths.m_configFolder = withoutTrailingSeparator(configHome);
    return paths;
}

UserPaths::StoreState UserPaths::ensureProfileStore() const
{
    std::error_code ec;
    if (std::filesystem::is_directory(m_profileStore, ec))
        return StoreState::Existed;
    // create_directories returns false when it made nothing, so both checks are needed for
    // Created.
    if (std::filesystem::create_directories(m_profileStore, ec) && !ec)
        return StoreState::Created;
    return StoreState::Failed;
}

} // namespace hx1
