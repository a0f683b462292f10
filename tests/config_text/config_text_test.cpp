/*
 * Round-trips profile files through the TOML-like config text and checks what the reader rejects.
 * ExportText parses profile bytes into a config and writes it as text with English names.
 * ImportText reads the text back and serialises it to bytes, reporting every read error, warning
 * or build failure as a test failure. Together they give a bytes→text→bytes loop, run over each
 * corpus file and over hand-made images. The reader tests call ReadConfigText directly and match
 * each problem's line and message part.
 */
#include <gtest/gtest.h>

#include "config_corpus.h"
#include "config_text/config_file.h"
#include "config_text/config_text.h"
#include "keyboard/key_record.h"

namespace hx1::test {
namespace {

// Gives an empty string when the bytes do not parse, so a failed load shows as the EXPECT failure
// here and a text mismatch later, never a crash on the empty optional.
std::string ExportText(const Bytes& file)
{
    std::string error;
    auto config = ConfigFromProfileBytes(file, &error);
    EXPECT_TRUE(config) << error;
    return config ? WriteConfigText(*config, ConfigNames(EnglishTexts())) : std::string();
}

// Any error, any warning or a failed build fails the calling test; only the first 3000 characters
// of the text go into the message to keep it readable.
Bytes ImportText(const std::string& text)
{
    const ConfigNames names(EnglishTexts());
    ConfigReadResult read = ReadConfigText(text, names);
    for (const ConfigProblem& p : read.errors)
        ADD_FAILURE() << DescribeProblem(p) << "\n" << text.substr(0, 3000);
    // A text with errors can still yield no config; the empty Bytes then fails the caller's size
    // or equality check.
    if (!read.config)
        return {};
    std::string warning, error;
    auto bytes = ProfileBytesFromConfig(*read.config, &warning, &error);
    EXPECT_TRUE(warning.empty()) << warning;
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : Bytes{};
}

// Each corpus file must survive bytes→text→bytes unchanged, and the text of the rebuilt file must
// equal the first text, so export is stable as well as reversible.
TEST(ConfigTextRoundTrip, ProfileFileToTextAndBackGivesTheSameBytes)
{
    for (const CorpusFile& file : ProfileCorpus()) {
        SCOPED_TRACE(file.name);
        const Bytes original = file.make();
        const std::string text = ExportText(original);
        const Bytes back = ImportText(text);
        // ASSERT on the size first: a length mismatch stops this file before the byte comparison
        // floods the log.
        ASSERT_EQ(back.size(), original.size());
        EXPECT_TRUE(back == original) << text.substr(0, 4000);
        // And the text of the file made from the text is the text again.
        EXPECT_EQ(ExportText(back), text);
    }
}

// The three named corpus files are the only ones expected to need a [file] table; of those, the
// default image has the table without a patch list.
TEST(ConfigTextRoundTrip, OnlyOddFilesCarryAFileTable)
{
    for (const CorpusFile& file : ProfileCorpus()) {
        SCOPED_TRACE(file.name);
        const std::string text = ExportText(file.make());
        const bool odd = file.name == "bytes outside the fields" ||
                         file.name == "records the text cannot name" ||
                         file.name == "default image";
        // The table is looked for as its own header line so a "[file]" inside a string cannot
        // match.
        EXPECT_EQ(text.find("\n[file]\n") != std::string::npos, odd) << text;
        EXPECT_EQ(text.find("patch = [") != std::string::npos, file.name != "default image" && odd)
            << text;
    }
}

// Each listed line must appear verbatim in the export of corpus file 1: quoting of names with
// spaces, escapes in macro names, program paths and text blocks, and the "(page B)" form of G3.
TEST(ConfigTextRoundTrip, ExportNamesKeysMacrosAndKindsAsTheProgramDoes)
{
    const std::string text = ExportText(ProfileCorpus()[1].make());
    for (const char* line : {
             "format = 1\n",
             "\n[profile.1.keys]\n",
             "A = { key = \"B\" }\n",
             "S = { key = \"Left Button\" }\n",
             "\"Caps Lock\" = \"disabled\"\n",
             "F5 = { macro = \"build\" }\n",
             "F6 = { macro = \"Grüße \\\"quoted\\\"\", cycles = 7 }\n",
             "F7 = \"stop-macro\"\n",
             "F9 = { function = 11 }\n",
             "F10 = { program = \"/usr/bin/kate --new \\\"a b\\\"\" }\n",
             "Q = { text = \"Hello,\\n\\tworld — 世界 \\\\ 😀\" }\n",
             "G3 = { macro = \"Grüße \\\"quoted\\\"\", cycles = 2 }\n",
             "\"G3 (page B)\" = { key = \"C\" }\n",
             "\n[[macro]]\nname = \"build\"\ncycles = 3\nevents = [\n  \"press Q 0\",\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    }
    // Defaults are left out: no key of profile 2, no id of macros numbered 1, 2.
    EXPECT_NE(text.find("[profile.2.keys]\n\n[profile.3.keys]"), std::string::npos) << text;
    // Macros numbered 1 and 2 are expected to be written without an id line because their id is
    // the default.
    EXPECT_EQ(text.find("id = "), std::string::npos);
}

// TOML takes no control character bare: each is escaped in a text block and in a macro's
// name, and read back as it was; the quote and the backslash likewise.
TEST(ConfigTextRoundTrip, ControlCharactersAreEscapedAndReadBackAsTheyWere)
{
    // One control or special character per case: the UTF-16 text put into the image and the exact
    // TOML string the export must write for it.
    struct Case {
        const char* what;
        std::u16string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"tab", u"a\tb", "\"a\\tb\""},
        {"carriage return", u"a\rb", "\"a\\rb\""},
        {"line feed", u"a\nb", "\"a\\nb\""},
        {"start of heading",
         u"a\x01"
         u"b",
         "\"a\\u0001b\""},
        {"unit separator", u"a\x1f", "\"a\\u001F\""},
        {"delete", u"a\x7f", "\"a\\u007F\""},
        {"quote and backslash", u"\"\\", "\"\\\"\\\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Group 2 is profile 3, since groups count from 0 (profile 1's A lives in group 0 below);
        // record 0x10 of that group is exported under the name Q.
        ProfileImage image = SnapshotLikeImage();
        image.macros.push_back(Macro(1, c.text, 1, 2));
        KeyEntry* p3 = image.body.group(2);
        p3[0x10] = {kind::TextBlock, 0, 0, 0, 0};
        // The text block's content lives in a string slot keyed by group and record, set apart
        // from the record's kind.
        SetStringSlot(image, RecordIndex(2, 0x10), c.text);
        const Bytes original = Serialized(std::move(image));
        const std::string text = ExportText(original);
        // The same escaped form must appear both as the Q text block and as the macro's name.
        EXPECT_NE(text.find("Q = { text = " + c.quoted + " }\n"), std::string::npos) << text;
        EXPECT_NE(text.find("name = " + c.quoted + "\n"), std::string::npos) << text;
        EXPECT_TRUE(ImportText(text) == original) << text;
    }
}

// Corpus file 5 keeps keyboard records the text cannot express any other way; they are written as
// raw bytes inside the key tables, not in a [file] table.
TEST(ConfigTextRoundTrip, KeptKeyboardRecordsAreWrittenAsTheirBytes)
{
    const Bytes file = ProfileCorpus()[5].make();
    // Guards against the corpus order changing under the index 5 used above.
    ASSERT_EQ(ProfileCorpus()[5].name, "keyboard records kept as they stand");
    const std::string text = ExportText(file);
    for (const char* line : {"\n[profile.1.keys]\nA = { raw = \"03 96 01\" }\n",
                             "\n[profile.2.keys]\nG5 = { raw = \"06 a2 0c\" }\n"})
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    EXPECT_EQ(text.find("[file]"), std::string::npos) << text;

    // Read back, each is the disabled key that keeps its bytes, as the reload makes it.
    ProfileImage image;
    // After import and a reload, the raw record comes back as a Disabled key whose kept bytes are
    // the three written in the text.
    ASSERT_TRUE(LoadProfileBytes(ImportText(text), image));
    const KeyEntry& a = image.body.group(0)[0x1E];
    EXPECT_EQ(a.kind, kind::Disabled);
    EXPECT_EQ(KeptRecord(a), (KeyAssignment{0x03, 0x96, 0x01}));
}

// Tables, keys and comments may come in any order, and key codes may be given as hex numbers; the
// one rule tested is that format must be the first key.
TEST(ConfigTextRoundTrip, HandWrittenTextIsReadWhateverItsOrderAndComments)
{
    const std::string written = R"(# my keyboard
[[macro]]
events = ["press A 10", "release A 0"]   # a tap
name = "tap"

[profile.2.keys]
"Num 5" = { macro = "tap", cycles = 4 }
0x01E = { key = 0x030 }
F1 = { media = 3 }
Esc = "default"
format = 1
)";
    // "format" after a table header belongs to that table: it must come first.
    ConfigReadResult misplaced = ReadConfigText(written, ConfigNames(EnglishTexts()));
    // As the last line, format falls under [profile.2.keys], where it is not a key name, so the
    // read reports an error.
    ASSERT_FALSE(misplaced.errors.empty());

    // Moves format to the top by cutting the text just before its last occurrence, which drops
    // only the trailing "format = 1" line.
    const std::string text = "format = 1\n" + written.substr(0, written.rfind("format"));
    const Bytes file = ImportText(text);
    ASSERT_FALSE(file.empty());
    const std::string exported = ExportText(file);
    // The hex pair 0x01E → 0x030 must export as A → B and be listed before F1.
    EXPECT_NE(exported.find("[profile.2.keys]\nA = { key = \"B\" }\nF1 = { media = "),
              std::string::npos)
        << exported;
    EXPECT_NE(exported.find("\"Num 5\" = { macro = \"tap\", cycles = 4 }"), std::string::npos)
        << exported;
    // Esc set to "default" is the default assignment, which export leaves out altogether.
    EXPECT_EQ(exported.find("Esc"), std::string::npos) << exported;
    // The export of the file reads back to the same file.
    EXPECT_TRUE(ImportText(exported) == file);
}

// Corpus file 4 carries a [file] patch; once its macro name is edited, building bytes drops the
// patch, warns naming [file], and still yields a valid file with the new name.
TEST(ConfigTextRoundTrip, AnEditedTextDropsTheFilePatchWithAWarning)
{
    const Bytes odd = ProfileCorpus()[4].make();
    std::string text = ExportText(odd);
    const size_t at = text.find("name = \"odd\"");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of name = "odd" including its quotes, so exactly that text is replaced.
    text.replace(at, 12, "name = \"even\"");
    ConfigReadResult read = ReadConfigText(text, ConfigNames(EnglishTexts()));
    ASSERT_TRUE(read.config);
    std::string warning, error;
    auto bytes = ProfileBytesFromConfig(*read.config, &warning, &error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_NE(warning.find("[file]"), std::string::npos);
    EXPECT_EQ(CheckProfileBytes(*bytes), ProfileFileCheck::Valid);
    ProfileImage image;
    ASSERT_TRUE(LoadProfileBytes(*bytes, image));
    EXPECT_EQ(image.macros[0].nameView(), u"even");
}

// One text the reader must reject, with the errors it must report in order.
struct BadText {
    const char* what;
    std::string text;
    std::vector<std::pair<int, std::string>> errors; // line and a part of the message
};

// The area limit is checked after the per-macro and count limits, and is reported as a warning, so
// the config is still produced.
TEST(ConfigTextReader, MacrosBeyondAMacroAreaAreAWarningForProfileFilesOnly)
{
    // 100 macros of 170 events pass the 100-macro and 2000-event limits but not the area.
    std::string text = "format = 1\n";
    std::string events = "events = [";
    for (int i = 0; i < 170; ++i)
        events += "\"press A 1\",";
    events += "]\n";
    for (int i = 0; i < 100; ++i)
        text += "[[macro]]\n" + events;
    const ConfigReadResult read = ReadConfigText(text, ConfigNames(EnglishTexts()));
    ASSERT_TRUE(read.config);
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].line, 192); // the 96th macro
    EXPECT_NE(read.warnings[0].message.find("do not fit in a keyboard's macro area"),
              std::string::npos);
}

TEST(ConfigTextReader, CharactersTheParserStumblesOnAreReadAsTheyStand)
{
    // U+00E9 and U+FEFB are among those toml++ must not test for whitespace.
    const ConfigReadResult read = ReadConfigText(
        "format = 1\n[[macro]]\nname = \"\"\"caf\u00E9 \\\n  \uFEFB\"\"\"\n[profile.1.keys]\n"
        "A = { text = '\u00A1\u3001' }\n",
        ConfigNames(EnglishTexts()));
    // The front error is only read in the failure message, which is built only when config is
    // empty, and an empty config comes with at least one error here.
    ASSERT_TRUE(read.config) << DescribeProblem(read.errors.front());
    // In a multi-line basic string a backslash at the end of a line removes the newline and the
    // next line's leading spaces, so one space stays between the two words.
    EXPECT_EQ(read.config->image->macros[0].nameView(), u"caf\u00E9 \uFEFB");
    // Profile 1 is group 0 and A is record 0x1E; the single-quoted literal string takes its
    // characters with no escape processing.
    EXPECT_EQ(read.config->image->strings[RecordIndex(0, 0x1E)].text, u"\u00A1\u3001");
}

TEST(ConfigTextReader, NamesEveryErrorWithItsLine)
{
    const std::string longMacro = [] {
        std::string events = "events = [";
        for (int i = 0; i < 2001; ++i)
            events += "\"press A 1\",";
        return "format = 1\n[[macro]]\nname = \"x\"\n" + events + "]\n";
    }();
    // Several cases expect more than one error, so the reader goes on after the first problem and
    // reports them in line order.
    const std::vector<BadText> cases = {
        {"no format", "[profile.1.keys]\nA = \"disabled\"\n", {{1, "format = 1"}}},
        {"another format", "format = 2\n", {{1, "format must be 1"}}},
        {"a wrong type",
         "format = 1\n[profile.1.lighting]\nbrightness = \"high\"\nrandom = 1\n",
         {{3, "brightness must be an integer"}, {4, "random must be true or false"}}},
        {"an unknown key name",
         "format = 1\n[profile.1.keys]\nFoo = \"disabled\"\n",
         {{3, "unknown key name \"Foo\""}}},
        {"an unknown macro name",
         "format = 1\n[profile.1.keys]\nA = { macro = \"nope\" }\n[[macro]]\nname = \"yes\"\n",
         {{3, "unknown macro name \"nope\""}}},
        {"a delay over 40000 ms",
         "format = 1\n[[macro]]\nevents = [\n  \"press A 10\",\n  \"release A 40001\",\n]\n",
         {{5, "40001 ms is over"}}},
        {"too many events", longMacro, {{4, "at most 2000 events"}}},
        {"a duplicate key",
         "format = 1\n[profile.3.keys]\nA = \"disabled\"\n0x01E = { key = \"B\" }\n",
         {{4, "already assigned on line 3"}}},
        {"the same key twice in TOML",
         "format = 1\n[profile.1.keys]\nA = 1\nA = 2\n",
         {{4, "cannot redefine"}}},
        {"text that is not UTF-8",
         "format = 1\n[[macro]]\nname = \"a\xff\"\n",
         {{3, "invalid utf-8"}}},
        // Characters the parser must not be asked about reach it shielded: its error shows
        // them as they stand.
        {"a character where TOML takes none",
         "format = 1 # \u00A1 and \uFEFB are fine in comments\n[[macro]]\nname = "
         "\"\u00A1\uFEFB\"\ncycles = 2 \u00A1\n",
         {{4, "saw '\u00A1'"}}},
        {"a byte order mark gone wrong", "\xEF\xBB\xBBph", {{1, "saw '\uFEFB'"}}},
        {"a character the shield needs itself",
         "format = 1\n# \U000F00A1\n",
         {{2, "U+F00A1 is not supported"}}},
        {"several at once",
         "format = 1\nactive_profile = 4\n[profile.1.keys]\nA = { key = \"Nope\" }\n"
         "B = { function = 12 }\nC = { media = \"Louder\" }\nD = { raw = \"01 02\" }\n"
         "E = { key = \"B\", macro = 1 }\n[profile.1.lighting]\ncolour = \"red\"\n"
         "effect = \"Disco\"\nshade = 1\n[[macro]]\nid = 0\nevents = [\"jump A 1\", "
         "\"press A x\"]\n",
         {{2, "active_profile 4 is outside 1..3"},
          {4, "unknown key name \"Nope\""},
          {5, "function 12 is outside 1..11"},
          {6, "unknown media key \"Louder\""},
          {7, "raw is the 3 bytes"},
          {8, "two assignments"},
          {10, "colour is \"RRGGBB\""},
          {11, "unknown effect name \"Disco\""},
          {12, "unknown lighting field 'shade'"},
          {14, "id 0 is outside 1..100"},
          {15, "starts with press or release"},
          {15, "is not a number of ms"}}},
        {"macro ids used twice",
         "format = 1\n[[macro]]\nid = 3\n[[macro]]\nid = 3\n",
         {{5, "already used on line 2"}}},
        {"an unknown field",
         "format = 1\ncolours = 3\n[profile.4.keys]\n",
         {{2, "unknown field 'colours'"}, {3, "profile '4' is not 1, 2 or 3"}}},
    };
    const ConfigNames names(EnglishTexts());
    // Errors are compared by index, so both their count and their order must match; the message
    // need only contain the given part.
    for (const BadText& bad : cases) {
        SCOPED_TRACE(bad.what);
        const ConfigReadResult read = ReadConfigText(bad.text, names);
        EXPECT_FALSE(read.config);
        std::string all;
        for (const ConfigProblem& p : read.errors)
            all += DescribeProblem(p) + "\n";
        ASSERT_EQ(read.errors.size(), bad.errors.size()) << all;
        for (size_t i = 0; i < bad.errors.size(); ++i) {
            EXPECT_EQ(read.errors[i].line, bad.errors[i].first) << all;
            EXPECT_NE(read.errors[i].message.find(bad.errors[i].second), std::string::npos) << all;
        }
    }
}

} // namespace
} // namespace hx1::test
