#include <gtest/gtest.h>

#include "cli/profile_report.h"
#include "profiles/profile_image.h"
#include "support/fake_texts.h"

namespace hx1::cli {
namespace {

class ProfileReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDefaultImage(m_image);
        m_texts.setText("IDS_KEYBOARD_A", "A");
        m_texts.setText("IDS_KEYBOARD_B", "B");
        m_texts.setText("IDS_KEYBOARD_ESC", "Esc");
        m_texts.setText("KEY_PROMPT_SET", " set to ");
        m_texts.setText("KEY_PROMPT_SINGLE", "(key ");
        m_texts.setText("KEY_PROMPT_MACRO", "(macro ");
        m_texts.setText("UNKNOWN_KEY", "Key %d");
    }

    ProfileImage m_image;
    test::FakeTexts m_texts;
};

TEST_F(ProfileReport, ListsOnlyAssignedKeysPerProfileAndEveryMacroEvent)
{
    // Profile 2: A sends B; profile 3: Esc plays macro 1, a text block on A.
    KeyEntry* p2 = m_image.body.group(1);
    p2[0x1E] = KeyEntry{kind::KeyOrMouse, 0, 0x030, 0, 0};
    KeyEntry* p3 = m_image.body.group(2);
    p3[0x01] = KeyEntry{kind::Macro, 1, 1, 0, 0};
    p3[0x1E] = KeyEntry{kind::TextBlock, 0, 0, 0, 0};
    m_image.strings[RecordIndex(2, 0x1E)] = StringSlot{u"say \"hi\"", 18};
    MacroRecord macro{};
    macro.id = 1;
    macro.cycleCount = 2;
    macro.setName(u"ab");
    macro.events[0] = MacroEvent{50, 0x1E, direction::Press};
    macro.events[1] = MacroEvent{0, 0x1E, direction::Release};
    macro.setEventCount(2);
    m_image.macros.push_back(macro);

    std::string text = RenderProfileText(m_image, m_texts);
    EXPECT_NE(text.find("Profile 1\n  (every key has its default function)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("A [0x01E]: A set to (key B)"), std::string::npos) << text;
    EXPECT_NE(text.find("Esc [0x001]: Esc set to (macro ab)"), std::string::npos) << text;
    EXPECT_NE(text.find("\"say \"hi\"\""), std::string::npos) << text;
    EXPECT_NE(text.find("1 \"ab\", played 2 times, 2 events"), std::string::npos) << text;
    EXPECT_NE(text.find("press A, then wait 50 ms"), std::string::npos) << text;

    std::string json = RenderProfileJson(m_image, m_texts);
    EXPECT_NE(json.find("{\"profile\":1,\"keys\":[]}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"entry\":30,\"keyCode\":30,\"name\":\"A\",\"kind\":2,\"value\":48"),
              std::string::npos)
        << json;
    // Quotes inside a stored text block are escaped, so the output stays valid JSON.
    EXPECT_NE(json.find("\"string\":\"say \\\"hi\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"keyCode\":30,\"name\":\"A\",\"direction\":\"release\",\"delay\":0}"),
              std::string::npos)
        << json;
}

TEST(JsonStringTest, EscapesControlCharacters)
{
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

// JSON takes every control character escaped, DEL too, as the configuration text does; a
// report line shows each escaped, so that a text block cannot break it.
TEST_F(ProfileReport, ControlCharactersAreEscapedInJsonAndInTheReportsLines)
{
    struct Case {
        const char* what;
        std::string text;
        std::string json;   // as JsonString gives it
        std::string report; // as the text report shows it
    };
    const Case cases[] = {
        {"tab", "a\tb", "\"a\\tb\"", "\"a\\tb\""},
        {"carriage return and line feed", "a\r\nb", "\"a\\r\\nb\"", "\"a\\r\\nb\""},
        {"unit separator", "a\x1f", "\"a\\u001F\"", "\"a\\u001F\""},
        {"delete", "a\x7f", "\"a\\u007F\"", "\"a\\u007F\""},
        {"quote and backslash", "\"\\", "\"\\\"\\\\\"", "\"\"\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonString(c.text), c.json);
        KeyEntry* p1 = m_image.body.group(0);
        p1[0x1E] = KeyEntry{kind::TextBlock, 0, 0, 0, 0};
        std::u16string text(c.text.begin(), c.text.end());
        m_image.strings[RecordIndex(0, 0x1E)] =
            StringSlot{text, static_cast<uint32_t>(2 * text.size() + 2)};
        const std::string report = RenderProfileText(m_image, m_texts);
        // The key's line ends with the text and the next line is the next profile's.
        EXPECT_NE(report.find(" " + c.report + "\nProfile 2\n"), std::string::npos) << report;
        EXPECT_NE(RenderProfileJson(m_image, m_texts).find("\"string\":" + c.json),
                  std::string::npos);
    }
}

} // namespace
} // namespace hx1::cli
