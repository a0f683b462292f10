// Texts shown to the user, looked up by key in the language file. A missing file or key
// reads "#Error"; a key present with an empty value reads "".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace hx1 {

inline constexpr const char* MissingText = "#Error";

class Texts {
public:
    virtual ~Texts() = default;

    /// Section "TEXT".
    virtual std::string text(std::string_view key) const = 0;
    /// Section "LIGHT".
    virtual std::string lightText(std::string_view key) const = 0;
    /// Section "MODE": effect names by decimal effect code.
    virtual std::string modeText(std::string_view key) const = 0;
};

/// One argument of a language format string.
using FormatArg = std::variant<int64_t, std::string>;

/// Formats a printf-style language text ("%d", "%u", "%x", "%X", "%s", "%c" with flags,
/// width and precision, "%%"; "l"/"h" length modifiers accepted). The text comes from a file,
/// so a conversion without a matching argument, or of the wrong kind, is copied as it
/// stands instead of being followed; so is a width or precision above 1000 and any unknown
/// conversion ("%n" included). Nothing it holds can read or write beyond the arguments.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

} // namespace hx1
