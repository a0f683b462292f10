/*
 * Checks how ProgramPaths places every program file relative to the executable's folder. It uses
 * that folder itself when Skins sits beside it, and otherwise the share and lib folders of an
 * installed layout. It also checks how UserPaths takes its folders from XDG variables or HOME, and
 * how it creates the profile store.
 */
#include "shell/paths.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

namespace hx1 {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(ProgramPaths, BuildsEveryPathFromTheProgramFolder)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "x" / "Skins");
    const std::string root = (temp / "x").string();
    // The trailing slash given on the root is dropped from programFolder, while skinFolder and
    // helpFolder end with one of their own and updaterFolder has none.
    ProgramPaths paths = ProgramPaths::ForExecutableFolder(root + "/", "hx1");

    struct Row {
        std::filesystem::path actual;
        std::string expected;
    };
    for (const Row& row : {
             Row{paths.programFolder(), root},
             Row{paths.mainSkinFile(), root + "/Skins/Main.ini"},
             Row{paths.skinFolder(), root + "/Skins/"},
             Row{paths.helpFolder(), root + "/Help/"},
             Row{paths.colourTemplatePrefix(), root + "/Skins/UserDengColor_"},
             Row{paths.profileSkinFile(), root + "/Skins/Profile.ini"},
             Row{paths.updateSkinFile(), root + "/Skins/UpdateDlg.ini"},
             Row{paths.compositeSkinFile(), root + "/Skins/Composite.ini"},
             Row{paths.updaterFolder(), root + "/Package"},
             Row{paths.companionProgram(), root + "/Tolvexd"},
             Row{paths.skinImage("key_down.jpg"), root + "/Skins/key_down.jpg"},
         }) {
        EXPECT_EQ(row.actual.string(), row.expected);
    }
    EXPECT_EQ(paths.executableName(), "hx1");
    // The colour prefix is a file-name stem, so the number and extension are appended to it rather
    // than joined as a path component.
    std::filesystem::path colourFile = paths.colourTemplatePrefix();
    colourFile += "1.userd";
    EXPECT_EQ(colourFile.string(), root + "/Skins/UserDengColor_1.userd");
}

TEST(ProgramPaths, InstalledLayoutFallsBackToShare)
{
    TempFolder temp;
    // Only bin exists, with no Skins beside it, so data and library come from the share and lib
    // folders under bin's parent.
    std::filesystem::create_directories(temp / "usr" / "bin");
    ProgramPaths paths = ProgramPaths::ForExecutableFolder(temp / "usr" / "bin");
    EXPECT_EQ(paths.executableFolder(), temp / "usr" / "bin");
    EXPECT_EQ(paths.programFolder(), temp / "usr" / "share" / "halvora-hx1");
    EXPECT_EQ(paths.mainSkinFile(), temp / "usr" / "share" / "halvora-hx1" / "Skins" / "Main.ini");
    EXPECT_EQ(paths.libraryFolder(), temp / "usr" / "lib" / "halvora-hx1");
}

TEST(ProgramPaths, ProgramFolderBesideTheExecutableHoldsTheLibraryToo)
{
    // A build tree or a copied program folder: Skins beside the executable, and so the library.
    TempFolder temp;
    std::filesystem::create_directories(temp / "bin" / "Skins");
    ProgramPaths paths = ProgramPaths::ForExecutableFolder(temp / "bin");
    EXPECT_EQ(paths.programFolder(), temp / "bin");
    EXPECT_EQ(paths.libraryFolder(), temp / "bin");
}

TEST(ProgramPaths, FromExecutableNamesThisProgram)
{
    // The name and folder come from the running test executable itself.
    ProgramPaths paths = ProgramPaths::FromExecutable();
    EXPECT_EQ(paths.executableName(), "test_shell");
    EXPECT_TRUE(std::filesystem::exists(paths.executableFolder() / "test_shell"));
}

TEST(UserPaths, FollowsXdgVariables)
{
    // The trailing slash of XDG_DATA_HOME is not carried into the paths; the settings file, colour
    // prefix and profile cache all sit inside the profile store.
    ScopedEnv data("XDG_DATA_HOME", "/d/data/");
    ScopedEnv config("XDG_CONFIG_HOME", "/d/config");
    UserPaths paths = UserPaths::FromEnvironment();
    EXPECT_EQ(paths.profileStore().string(), "/d/data/Halvora HX-1");
    EXPECT_EQ(paths.configFolder().string(), "/d/config");
    EXPECT_EQ(paths.settingsFile().string(), "/d/data/Halvora HX-1/mrkb.ini");
    EXPECT_EQ(paths.userColourPrefix().string(), "/d/data/Halvora HX-1/UserDengColor_");
    EXPECT_EQ(paths.profileCacheFile().string(), "/d/data/Halvora HX-1/$Profile0");
}

TEST(UserPaths, UnsetEmptyOrRelativeVariablesUseHome)
{
    ScopedEnv home("HOME", "/home/someone");
    // Unset, empty and relative values are treated alike: each falls back to .local/share and
    // .config under HOME.
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/dir")}) {
        ScopedEnv data("XDG_DATA_HOME", value);
        ScopedEnv config("XDG_CONFIG_HOME", value);
        UserPaths paths = UserPaths::FromEnvironment();
        EXPECT_EQ(paths.profileStore().string(), "/home/someone/.local/share/Halvora HX-1");
        EXPECT_EQ(paths.configFolder().string(), "/home/someone/.config");
    }
}

TEST(UserPaths, EnsureProfileStoreCreatesOnceAndFailsQuietly)
{
    TempFolder temp;
    // The store two levels below an absent folder is created as a whole and then reported as
    // existing; a regular file at the store path makes the call return Failed.
    UserPaths paths = UserPaths::ForFolders(temp / "a" / "b", temp / "c");
    EXPECT_EQ(paths.ensureProfileStore(), UserPaths::StoreState::Created);
    EXPECT_TRUE(std::filesystem::is_directory(paths.profileStore()));
    EXPECT_EQ(paths.ensureProfileStore(), UserPaths::StoreState::Existed);

    test::WriteText(temp / "file", "not a folder");
    UserPaths blocked = UserPaths::ForFolders(temp / "file", temp / "c");
    EXPECT_EQ(blocked.ensureProfileStore(), UserPaths::StoreState::Failed);
}

} // namespace
} // namespace hx1
