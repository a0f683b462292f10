// Profile files come from anywhere the user points: validating and loading must neither
// crash nor read beyond the file, whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "lang/texts.h"
#include "profiles/profile_file.h"
#include "shell/prompter.h"

namespace {

class SilentPrompter : public hx1::Prompter {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&, bool) override { return false; }
};

class FixedTexts : public hx1::Texts {
public:
    std::string text(std::string_view) const override { return "%s %d %x"; }
    std::string lightText(std::string_view) const override { return {}; }
    std::string modeText(std::string_view) const override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Short inputs are padded onto a valid default body so the fuzzer reaches the checks
    // past the size gate; longer ones are taken as a whole file.
    std::vector<uint8_t> padded;
    std::span<const uint8_t> bytes(data, size);
    if (size < hx1::ProfileBodySize) {
        std::vector<uint8_t>& bytes = padded;
        static const hx1::ProfileBody body = hx1::DefaultProfileBody();
        const auto* b = reinterpret_cast<const uint8_t*>(&body);
        bytes.assign(b, b + sizeof body);
        for (size_t i = 0; i + 4 <= size; i += 4) {
            // Each 4-byte group: a 16-bit position in the body and a 16-bit value.
            const size_t at = (data[i] | data[i + 1] << 8) % (bytes.size() - 1);
            bytes[at] = data[i + 2];
            bytes[at + 1] = data[i + 3];
        }
        if (size % 4 == 1) {
            bytes.resize(bytes.size() + data[size - 1] * 2u, 0);
        }
    }
    if (!padded.empty()) {
        bytes = padded;
    }
    // In memory: a file per input would hold the target to a few hundred runs a second.
    SilentPrompter prompter;
    FixedTexts texts;
    const int valid = hx1::ValidateProfileBytes(bytes, "fuzz.orv", prompter, texts);
    // One image for every input, as the program loads file after file into its own.
    static hx1::ProfileImage image;
    const bool loaded = hx1::LoadProfileBytes(bytes, image);
    if (valid == 1 && !loaded) {
        std::abort(); // a file the validator accepts must load
    }
    // What was loaded is saved again as a file the program itself accepts.
    if (loaded) {
        const auto again = hx1::SerializeProfileImage(image);
        if (!again || hx1::ValidateProfileBytes(*again, "again.orv", prompter, texts) != 1) {
            std::abort();
        }
    }
    return 0;
}
