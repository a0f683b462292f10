// The argument kinds a language format string asks for, so that a language file can be
// checked against what the program passes.
#pragma once

#include <string>
#include <string_view>

namespace hx1 {

/// Widths and precisions above this are not followed: the conversion is copied as it stands.
inline constexpr int MaxFormatField = 1000;

/// One letter per conversion of `format`, in order: 'i' for an integer conversion (d i u o x
/// X c), 's' for a string (s), '?' for a '%' that FormatText copies as it stands (unknown or
/// incomplete conversion, "%n", an oversized field). "%%" adds nothing.
std::string FormatSignature(std::string_view format);

} // namespace hx1
