// Feeds arbitrary bytes to the INI reader and writer: lookups, edits, section removal, and a
// write of the bytes as a file followed by file reads and a rewrite.
#include "shell/ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::filesystem::path fuzzFile()
{
    static const std::filesystem::path path = [] {
        // Memory-backed when available: every run flushes a file to disk.
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "hx1-ini-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return std::filesystem::path(pattern) / "fuzz.ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first bytes choose the names looked up, so they can match what the text holds.
    size_t split = size > 0 ? data[0] % 8 : 0;
    std::string_view names = bytes.substr(size > 0 ? 1 : 0, split);
    std::string_view text = bytes.substr(std::min(size, 1 + split));
    std::string_view section = names.substr(0, names.size() / 2);
    std::string_view key = names.substr(names.size() / 2);

    for (auto [s, k] : {std::pair{section, key}, std::pair{std::string_view("TEXT"), key},
                        std::pair{std::string_view("S"), std::string_view("K")}}) {
        auto found = hx1::FindIniValue(text, s, k);
        if (found && (found->data() < text.data() ||
                      found->data() + found->size() > text.data() + text.size()))
            std::abort();
        (void)hx1::CutToCapacity(found.value_or(""), 260);
        (void)hx1::ParseProfileInt(found.value_or(""));
    }

    // An edit that succeeds must read back what it wrote.
    std::string_view value = text.substr(0, std::min<size_t>(text.size(), 16));
    if (auto edited = hx1::EditIniText(text, section, key, value)) {
        auto back = hx1::FindIniValue(*edited, section, key);
        if (!back || *back != value)
            std::abort();
        auto removed = hx1::EditIniText(*edited, section, key, std::nullopt);
        if (!removed)
            std::abort();
    }
    (void)hx1::RemoveIniSectionText(text, section);

    hx1::IniFile file(fuzzFile());
    std::filesystem::remove(file.path());
    {
        FILE* out = std::fopen(file.path().c_str(), "wb");
        if (out == nullptr)
            return 0;
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    (void)file.readString(section, key, "#Error", 260);
    (void)file.readInt("S", "K", 7);
    if (file.writeString("S", "K", "v") && file.value("S", "K") != std::optional<std::string>("v"))
        std::abort();
    return 0;
}
