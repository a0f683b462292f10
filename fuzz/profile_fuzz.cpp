// Profile files come from anywhere the user points: validating and loading must neither
// crash nor read beyond the file, whatever it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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

const std::filesystem::path& ScratchFile()
{
    static const std::filesystem::path path = [] {
        std::string name =
            (std::filesystem::temp_directory_path() / "hx1_profile_fuzz_XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
        }
        return std::filesystem::path(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Short inputs are padded onto a valid default body so the fuzzer reaches the checks
    // past the size gate; longer ones are taken as a whole file.
    std::vector<uint8_t> bytes;
    if (size < hx1::ProfileBodySize) {
        const hx1::ProfileBody body = hx1::DefaultProfileBody();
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
    } else {
        bytes.assign(data, data + size);
    }
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    SilentPrompter prompter;
    FixedTexts texts;
    const int valid = hx1::ValidateProfileFile(ScratchFile(), prompter, texts);
    hx1::ProfileImage image;
    const bool loaded = hx1::LoadProfileFile(ScratchFile(), image);
    if (valid == 1 && !loaded) {
        std::abort(); // a file the validator accepts must load
    }
    if (loaded) {
        auto again = hx1::SerializeProfileImage(image);
        (void)again;
    }
    return 0;
}
