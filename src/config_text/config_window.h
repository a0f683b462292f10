// The window's "Export as text…" and "Import text…": what they decide and show, so that the
// window only chooses the file and runs these on its device worker.
#pragma once

#include <filesystem>
#include <string>

#include "config_text/config_keyboard.h"

namespace hx1 {

class DeviceLink;
struct ConfigMirror;
class Prompter;
class Texts;

/// Language keys of the two menu items and their messages.
namespace config_text_keys {
inline constexpr const char* ExportItem = "MENU_EXPORT_TEXT";
inline constexpr const char* ImportItem = "MENU_IMPORT_TEXT";
inline constexpr const char* Exported = "CONFIG_TEXT_EXPORTED";          // %s the file
inline constexpr const char* ExportFailed = "CONFIG_TEXT_EXPORT_FAILED"; // %s the reason
inline constexpr const char* Invalid = "CONFIG_TEXT_INVALID";            // %s the errors
inline constexpr const char* NoChange = "CONFIG_TEXT_NO_CHANGE";
inline constexpr const char* Question = "CONFIG_TEXT_APPLY_QUESTION";  // %s the changes
inline constexpr const char* ApplyFailed = "CONFIG_TEXT_APPLY_FAILED"; // %s the reason
inline constexpr const char* Applied = "CONFIG_TEXT_APPLIED";
inline constexpr const char* Unapplied = "CONFIG_TEXT_UNAPPLIED";
} // namespace config_text_keys

/// The keyboard's whole configuration written to `path` as text (atomically). Tells the user
/// what happened: the file written, or why not. Runs off the window thread.
/// `colourPaths` (when known) adds the colour sets.
bool ExportConfigTextToFile(DeviceLink& link, const ConfigMirror& mirror, const Texts& texts,
                            Prompter& prompter, const std::filesystem::path& path,
                            const ColourFilePaths* colourPaths = nullptr);

/// Reads the text at `path`, compares it with the keyboard and shows the changes with the
/// question whether to apply them (No the default); a text with errors is shown with every
/// error and nothing is written. On Yes writes what differs, each part read back, and tells
/// the outcome. Returns true when the keyboard may have changed (the caller reloads it).
/// Runs off the window thread, with no lock held: the question waits for the user.
bool ImportConfigTextFile(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                          Prompter& prompter, const std::filesystem::path& path,
                          const ColourFilePaths* colourPaths = nullptr);

} // namespace hx1
