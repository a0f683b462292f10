// Readable renderings of a profile image for `hx1ctl show`: text for people, JSON for tools.
#pragma once

#include <string>

namespace hx1 {
class Texts;
struct ProfileImage;
} // namespace hx1

namespace hx1::cli {

/// Every non-default key of each profile with its summary, then every macro with its events.
std::string RenderProfileText(const ProfileImage& image, const Texts& texts);

/// The same content as one JSON object:
/// {"profiles":[{"profile":1,"keys":[{"entry":30,"keyCode":30,"name":"A","kind":2,
///   "value":48,"summary":"...","string":"..."}]}],
///  "macros":[{"id":1,"name":"ab","cycles":1,"events":[{"keyCode":30,"name":"A",
///   "direction":"press","delay":50}]}]}
/// "profile" counts from 1 as the window shows it; "string" appears on kinds 3 and 6 only.
std::string RenderProfileJson(const ProfileImage& image, const Texts& texts);

/// `text` quoted as a JSON string.
std::string JsonString(const std::string& text);

} // namespace hx1::cli
