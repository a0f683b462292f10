// The configuration-text commands of hx1ctl against the simulated keyboard, run as a user
// would run the built tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hx1ctl_run.h"
#include "profiles/profile_file.h"
#include "profiles/profile_image.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::ReadText;

// Adds a helper that writes a configuration text into the per-test folder, so each text sits
// beside keyboard.bin and is removed with the folder at TearDown.
class ConfigCommands : public test::Hx1ctlRun {
protected:
    fs::path write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_dir / name;
        // Binary mode writes the bytes as given, and the temporary stream is flushed and closed at
        // the end of the statement, before the path is returned and a run reads the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ConfigCommands, DiffDryRunAndApplyTellTheSameChangesAndOnlyApplyWrites)
{
    // Exports the simulated keyboard's current settings. Diffing that same text must print nothing
    // and exit 0, which is the baseline for the change below.
    Outcome exported = run("export");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    ASSERT_NE(exported.out.find("[profile.2.keys]\n"), std::string::npos) << exported.out;
    Outcome same = run("diff " + quoted(write("same.toml", exported.out)));
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "");

    std::string changed = exported.out;
    // 17 is the length of "[profile.2.keys]\n", so the F5 line goes right after the section header
    // as the section's first key. The expected line below shows F5 was at its default before.
    changed.insert(changed.find("[profile.2.keys]\n") + 17, "F5 = { media = \"Mute\" }\n");
    const fs::path text = write("changed.toml", changed);
    // Keeps the memory bytes so the dry run can be shown to leave keyboard.bin untouched.
    const std::string memory = ReadText(m_dir / "keyboard.bin");
    const std::string line = "profile 2, key F5: default → media key Mute\n";

    // diff exits 1 when the text differs from the keyboard and prints one line per change. The dry
    // run and apply print the same line but exit 0.
    Outcome diff = run("diff " + quoted(text));
    EXPECT_EQ(diff.exitCode, 1) << diff.err;
    EXPECT_EQ(diff.out, line);
    Outcome dry = run("apply " + quoted(text) + " --dry-run");
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, line);
    EXPECT_EQ(ReadText(m_dir / "keyboard.bin"), memory);

    Outcome apply = run("apply " + quoted(text));
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_EQ(apply.out, line);
    // Only the real apply changes the memory file. Afterwards the text matches the keyboard, so
    // diff exits 0, a repeated apply has nothing to change, and export gives back the edited text
    // byte for byte.
    EXPECT_NE(ReadText(m_dir / "keyboard.bin"), memory);
    EXPECT_EQ(run("diff " + quoted(text)).exitCode, 0);
    EXPECT_EQ(run("apply " + quoted(text)).out, "Nothing to change.\n");
    EXPECT_EQ(run("export").out, changed);
}

TEST_F(ConfigCommands, AFailedWriteExitsOneNamingThePart)
{
    // Disables key A in profile 1, so applying this text needs a key-table write.
    const fs::path text = write("t.toml", "format = 1\n[profile.1.keys]\nA = \"disabled\"\n");
    // Command 8 is the key-table write, by the list in the profile command tests. Dropping it
    // leaves the write unreported, so the read-back check after it is what fails.
    faults = "drop-write@8";
    Outcome apply = run("apply " + quoted(text));
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_NE(apply.err.find("Checking the key table of profile 1 after the write failed"),
              std::string::npos)
        << apply.err;
    // With the faults cleared, diff still exits 1, because the dropped write left the keyboard
    // without the change.
    faults.clear();
    EXPECT_EQ(run("diff " + quoted(text)).exitCode, 1);
}

TEST_F(ConfigCommands, CheckListsEveryErrorWithItsLine)
{
    const fs::path text = write("bad.toml", "format = 1\n[profile.1.keys]\nFoo = \"disabled\"\n"
                                            "B = { function = 0 }\n");
    Outcome check = run("check " + quoted(text));
    EXPECT_EQ(check.exitCode, 1);
    // Each error gives the file, line and column. Counting from 1, column 18 is where the 0 stands
    // in "B = { function = 0 }".
    EXPECT_EQ(check.err, text.string() + ": line 3, column 1: unknown key name \"Foo\"\n" +
                             text.string() + ": line 4, column 18: function 0 is outside 1..11\n");
    // Nothing of a bad text is written.
    const std::string memory = ReadText(m_dir / "keyboard.bin");
    // apply of the same bad text exits 1, and the memory bytes stay as they were.
    EXPECT_EQ(run("apply " + quoted(text)).exitCode, 1);
    EXPECT_EQ(ReadText(m_dir / "keyboard.bin"), memory);

    // A text holding only the format line is valid.
    Outcome good = run("check " + quoted(write("good.toml", "format = 1\n")));
    EXPECT_EQ(good.exitCode, 0) << good.err;
}

TEST_F(ConfigCommands, AProfileFileGoesToTextAndBackUnchanged)
{
    ProfileImage image;
    CreateDefaultImage(image);
    // RecordIndex counts profiles from 0, so this makes key code 0x1E of the second profile start
    // a program. The path is held in the image's string slot for that record.
    image.body.entries[RecordIndex(1, 0x1E)] = {kind::Program, 0, 0, 0, 0};
    SetStringSlot(image, RecordIndex(1, 0x1E), u"/usr/bin/true");
    const fs::path file = m_dir / "in.orv";
    ASSERT_TRUE(WriteProfileFile(file, image));

    const fs::path text = m_dir / "in.toml";
    // export --from reads a profile file instead of the keyboard and writes the text to the named
    // path rather than to stdout.
    Outcome exported = run("export --from " + quoted(file) + " " + quoted(text));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(ReadText(text).find("A = { program = \"/usr/bin/true\" }"), std::string::npos);
    // import turns the text back into a profile file. Byte equality with the first file shows
    // nothing was lost or reordered on the way.
    Outcome imported = run("import " + quoted(text) + " --to " + quoted(m_dir / "out.orv"));
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(ReadText(m_dir / "out.orv"), ReadText(file));
}

// A record of other software (a consumer usage outside the media list) goes from the keyboard
// to a text, a profile file and back to the keyboard as its three bytes.
TEST_F(ConfigCommands, AKeyboardRecordTheProgramCannotNameKeepsItsBytesThroughTextAndFile)
{
    const std::string line = "A = { raw = \"03 96 01\" }\n";
    const std::string empty = "format = 1\n[profile.1.keys]\n";
    // Puts the raw record on key A of profile 1 through apply. The rest of the test follows those
    // three bytes through export, import and export --from.
    ASSERT_EQ(run("apply " + quoted(write("raw.toml", empty + line))).exitCode, 0);

    const fs::path text = m_dir / "keyboard.toml";
    ASSERT_EQ(run("export " + quoted(text)).exitCode, 0);
    EXPECT_NE(ReadText(text).find("[profile.1.keys]\n" + line), std::string::npos)
        << ReadText(text);
    const fs::path file = m_dir / "kept.orv";
    Outcome imported = run("import " + quoted(text) + " --to " + quoted(file));
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    Outcome fromFile = run("export --from " + quoted(file));
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_NE(fromFile.out.find("[profile.1.keys]\n" + line), std::string::npos) << fromFile.out;

    // A keyboard that lost the record gets it back from the file.
    ASSERT_EQ(run("apply " + quoted(write("empty.toml", empty))).exitCode, 0);
    ASSERT_EQ(run("export").out.find(line), std::string::npos);
    // restore writes the profile file made by import to the keyboard.
    Outcome restored = run("restore " + quoted(file));
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(run("export").out.find("[profile.1.keys]\n" + line), std::string::npos);
}

TEST_F(ConfigCommands, WrongCommandLinesAreUsageErrors)
{
    // A missing file argument, an import without --to or without a source, extra arguments and a
    // --from without a file are all usage errors, exit 2.
    for (const std::string arguments : {"import x.toml", "import --to y.orv", "check", "diff",
                                        "apply", "apply a b", "export a b", "export --from"}) {
        EXPECT_EQ(run(arguments).exitCode, 2) << arguments;
    }
    // A well-formed command whose file does not exist is a failure, exit 1, not a usage error.
    EXPECT_EQ(run("check " + quoted(m_dir / "missing.toml")).exitCode, 1);
}

} // namespace
} // namespace hx1
