// Where the program's files are: the program folder (skins, help, language files, updaters,
// the companion program) and the per-user folders (profile store, settings).
#pragma once

#include <filesystem>
#include <string>

namespace hx1 {

/// Paths inside the program folder, built once at start-up and never changed. The program
/// folder is the executable's folder; when that folder holds no "Skins" folder it is
/// "../share/halvora-hx1" relative to it (the installed layout), and the vendor library then
/// lies in "../lib/halvora-hx1".
class ProgramPaths {
public:
    /// From the running executable (/proc/self/exe). When that cannot be read, the current
    /// folder stands in for the executable's folder.
    static ProgramPaths FromExecutable();
    /// From a given executable folder and executable name (tests, tools).
    static ProgramPaths ForExecutableFolder(const std::filesystem::path& folder,
                                            std::string executableName = "halvora-hx1");

    /// The folder of the executable itself.
    const std::filesystem::path& executableFolder() const { return m_executableFolder; }
    /// The folder that holds the program's resources (see above).
    const std::filesystem::path& programFolder() const { return m_programFolder; }
    /// The folder that holds libVelhub.so: the executable's folder when that is the program
    /// folder (a build tree or a copied program folder), else "../lib/halvora-hx1" relative to
    /// it (the installed layout).
    const std::filesystem::path& libraryFolder() const { return m_libraryFolder; }
    /// File name of the executable (single-instance search).
    const std::string& executableName() const { return m_executableName; }

    /// "Help/" in the program folder (ends with a separator).
    std::filesystem::path helpFolder() const { return m_programFolder / "Help" / ""; }
    /// "Skins/Main.ini".
    std::filesystem::path mainSkinFile() const { return m_programFolder / "Skins" / "Main.ini"; }
    /// The folder of the main skin file (ends with a separator).
    std::filesystem::path skinFolder() const { return m_programFolder / "Skins" / ""; }
    /// A skin image by file name: "Skins/" + name.
    std::filesystem::path skinImage(const std::string& name) const
    {
        return m_programFolder / "Skins" / name;
    }
    /// "Skins/UserDengColor_": the colour-file template; the profile number and ".userd"
    /// follow (append with +=).
    std::filesystem::path colourTemplatePrefix() const
    {
        return m_programFolder / "Skins" / "UserDengColor_";
    }
    /// "Skins/Profile.ini", "Skins/UpdateDlg.ini", "Skins/Composite.ini".
    std::filesystem::path profileSkinFile() const
    {
        return m_programFolder / "Skins" / "Profile.ini";
    }
    std::filesystem::path updateSkinFile() const
    {
        return m_programFolder / "Skins" / "UpdateDlg.ini";
    }
    std::filesystem::path compositeSkinFile() const
    {
        return m_programFolder / "Skins" / "Composite.ini";
    }
    /// "Package", without a trailing separator: the folder of firmware updaters.
    std::filesystem::path updaterFolder() const { return m_programFolder / "Package"; }
    /// "Tolvexd": the companion program.
    std::filesystem::path companionProgram() const { return m_programFolder / "Tolvexd"; }

private:
    std::filesystem::path m_executableFolder;
    std::filesystem::path m_programFolder;
    std::filesystem::path m_libraryFolder;
    std::string m_executableName;
};

/// Per-user folders, from the XDG base-directory variables: the profile store is
/// $XDG_DATA_HOME/Halvora HX-1 (default ~/.local/share/Halvora HX-1) and the settings files
/// lie in $XDG_CONFIG_HOME (default ~/.config). A variable that is unset, empty or not an
/// absolute path is ignored, as the XDG rules require.
class UserPaths {
public:
    static UserPaths FromEnvironment();
    static UserPaths ForFolders(std::filesystem::path dataHome, std::filesystem::path configHome);

    /// `ProfileStore`: the folder "Halvora HX-1" in the data folder.
    const std::filesystem::path& profileStore() const { return m_profileStore; }
    /// The config folder that holds the settings files.
    const std::filesystem::path& configFolder() const { return m_configFolder; }
    /// "mrkb.ini" in the profile store.
    std::filesystem::path settingsFile() const { return m_profileStore / "mrkb.ini"; }
    /// "UserDengColor_" in the profile store; the profile number and ".userd" follow.
    std::filesystem::path userColourPrefix() const { return m_profileStore / "UserDengColor_"; }
    /// The profile cache file, named from "$Profile%d" with 0 ("$Profile0"); the same file for
    /// every profile index.
    std::filesystem::path profileCacheFile() const { return m_profileStore / "$Profile0"; }
    /// The edits not applied when the program last ended without asking (a profile file).
    std::filesystem::path recoveryFile() const { return m_profileStore / "$Recovery.orv"; }
    /// Where a recovery file that cannot be read is set aside.
    std::filesystem::path unreadableRecoveryFile() const
    {
        return m_profileStore / "$Recovery.unreadable.orv";
    }

    enum class StoreState { Existed, Created, Failed };
    /// Makes sure the profile store exists (creating missing parents). Failure is not fatal:
    /// files in it then fail to open and their owners use their defaults.
    StoreState ensureProfileStore() const;

private:
    std::filesystem::path m_profileStore;
    std::filesystem::path m_configFolder;
};

} // namespace hx1
