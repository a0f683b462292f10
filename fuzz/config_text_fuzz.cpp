// Configuration texts come from anywhere the user points: reading must neither crash nor
// accept what it cannot write back, and whatever it accepts reads back to the same file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_text/config_file.h"
#include "config_text/config_text.h"
#include "lang/texts.h"

namespace {

// Every language key reads as itself, so that every key, media key and effect has a name.
class KeyTexts : public hx1::Texts {
public:
    std::string text(std::string_view key) const override { return std::string(key); }
    std::string lightText(std::string_view key) const override { return std::string(key); }
    std::string modeText(std::string_view key) const override
    {
        return "Effect " + std::string(key);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const KeyTexts texts;
    static const hx1::ConfigNames names(texts);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hx1::ConfigReadResult read = hx1::ReadConfigText(text, names);
    if (!read.config)
        return 0;
    std::string warning, error;
    const auto file = hx1::ProfileBytesFromConfig(*read.config, &warning, &error);
    // What the reader accepts, the writer writes, and that reads back to the same file.
    const std::string written = hx1::WriteConfigText(*read.config, names);
    hx1::ConfigReadResult again = hx1::ReadConfigText(written, names);
    if (!again.config)
        std::abort();
    const auto canonical = hx1::CanonicalProfileBytes(*read.config);
    const auto back = hx1::CanonicalProfileBytes(*again.config);
    if (canonical.has_value() != back.has_value() || (canonical && *canonical != *back))
        std::abort();
    // A file made from a text goes to text and back to the same bytes.
    if (file) {
        const auto config = hx1::ConfigFromProfileBytes(*file, &error);
        if (!config)
            std::abort();
        const auto again = hx1::ProfileBytesFromConfig(*config, &warning, &error);
        if (!again || *again != *file)
            std::abort();
    }
    return 0;
}
