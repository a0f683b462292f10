/*
 * Checks KeyName, which turns a key code into display text through a text source. It uses the
 * row's name-key text when that text is non-empty; otherwise it fills the UNKNOWN_KEY pattern with
 * the code; a missing text gives MissingText.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/key_codes.h"
#include "support/fake_texts.h"

namespace hx1 {
namespace {

struct NameCase {
    const char* what;
    KeyCode code;
    std::string name;
};

TEST(KeyName, NameKeyTextOrUnknownKey)
{
    const test::FakeTexts texts({
        {"IDS_KEYBOARD_A", "A"},
        {"IDS_KEYBOARD_PRINT", "Print Screen"},
        {"MEDIA_V_ADD_7", "Volume +"},
        {"IDS_KEYBOARD_ESC", ""},
        {"UNKNOWN_KEY", "Key 0x%03X"},
    });
    // An empty text falls back to the pattern, with the code printed as three hex digits, so Esc
    // gives "Key 0x001". A name key absent from the texts gives MissingText at once, without
    // trying the pattern.
    const std::vector<NameCase> cases = {
        {"letter", 0x01E, "A"},
        {"E0 key", 0x137, "Print Screen"},
        {"media key", 0x130, "Volume +"},
        {"name key missing from the file", 0x030, MissingText},
        {"empty text", 0x001, "Key 0x001"},
        {"row without a name key", 0x064, "Key 0x064"},
        {"unused row", 0x055, "Key 0x055"},
        {"G key", 0x200, "Key 0x200"},
        {"last G key", 0x211, "Key 0x211"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(KeyName(texts, c.code), c.name) << c.what;
    }
}

TEST(KeyName, UnknownKeyMissingToo)
{
    // With no texts at all the pattern is missing as well, so both a G key and a letter give
    // MissingText.
    const test::FakeTexts texts;
    EXPECT_EQ(KeyName(texts, 0x200), MissingText);
    EXPECT_EQ(KeyName(texts, 0x01E), MissingText);
}

TEST(KeyName, CutAfter259Characters)
{
    // The cut counts characters, not bytes: the two-byte text keeps 259 characters, which is 518
    // bytes.
    const std::string ascii(300, 'x');
    std::string wide;
    for (int i = 0; i < 300; ++i) {
        wide += "\xC3\xA9"; // e with acute accent, two bytes
    }
    const test::FakeTexts texts({{"IDS_KEYBOARD_A", ascii}, {"IDS_KEYBOARD_B", wide}});
    EXPECT_EQ(KeyName(texts, 0x01E), std::string(259, 'x'));
    EXPECT_EQ(KeyName(texts, 0x030), wide.substr(0, 2 * 259));
}

} // namespace
} // namespace hx1
