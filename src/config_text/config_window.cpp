/*
 * Runs the menu's export and import of the configuration as text, speaking to the user only
 * through the Prompter. Export reads the keyboard, plus the colour files when their paths are
 * known, turns that into a ConfigText, writes it atomically and reports. Import reads and parses
 * the file, then reads the keyboard, plans the changes, asks the user and executes the plan. Every
 * stage that fails reports its own message and returns early. Reading and planning share one
 * ConfigNames, so names resolve the same way in both.
 */
#include "config_text/config_window.h"

#include "config_text/config_apply.h"
#include "config_text/config_keyboard.h"
#include "config_text/config_text.h"
#include "lang/texts.h"
#include "shell/atomic_file.h"
#include "shell/prompter.h"

namespace hx1 {

namespace {

// A box shows a screenful; the rest is counted.
constexpr size_t ShownLines = 30;

// Prints at most ShownLines entries and counts the rest: 45 lines give 30 lines followed by "… 15
// more".
std::string Lines(const std::vector<std::string>& lines)
{
    // The language texts have no line breaks of their own: the list brings them.
    std::string text = "\n\n";
    for (size_t i = 0; i < lines.size() && i < ShownLines; ++i)
        text += lines[i] + "\n";
    if (lines.size() > ShownLines)
        text += "… " + std::to_string(lines.size() - ShownLines) + " more\n";
    return text + "\n";
}

// Fills the message's single %s with the argument.
void Tell(Prompter& prompter, const Texts& texts, const char* key, const std::string& argument)
{
    prompter.message(FormatText(texts.text(key), {FormatArg(argument)}));
}

// Colour defaults are set only when the colour paths are known; otherwise the names keep whatever
// default ConfigNames has.
ConfigNames Names(const Texts& texts, const ColourFilePaths* colourPaths)
{
    ConfigNames names(texts);
    if (colourPaths)
        names.setColourDefaults(FactoryColours(*colourPaths));
    return names;
}

bool ReadAll(DeviceLink& link, const ConfigMirror& mirror, const ColourFilePaths* colourPaths,
             KeyboardConfig& keyboard, std::string* error)
{
    // Only a result of exactly 1 counts as success. The colour files are read only after the
    // keyboard, and only when their paths are given.
    return ReadKeyboardConfig(link, mirror, keyboard, error) == 1 &&
           (!colourPaths || ReadColourFiles(*colourPaths, keyboard, error));
}

} // namespace

bool ExportConfigTextToFile(DeviceLink& link, const ConfigMirror& mirror, const Texts& texts,
                            Prompter& prompter, const std::filesystem::path& path,
                            const ColourFilePaths* colourPaths)
{
    KeyboardConfig keyboard;
    std::string error;
    std::optional<ConfigText> config;
    if (ReadAll(link, mirror, colourPaths, keyboard, &error)) {
        // An empty result means the keyboard's data could not be turned into a text; the message
        // here becomes the reported reason.
        config = ConfigFromKeyboard(keyboard);
        if (!config)
            error = "The keyboard's macro area points outside itself.";
    }
    // A failed write clears config, so the one failure branch below reports the error that
    // WriteFileAtomically left in error.
    if (config &&
        !WriteFileAtomically(path, WriteConfigText(*config, Names(texts, colourPaths)), &error))
        config.reset();
    if (!config) {
        Tell(prompter, texts, config_text_keys::ExportFailed, error);
        return false;
    }
    Tell(prompter, texts, config_text_keys::Exported, path.string());
    return true;
}

bool ImportConfigTextFile(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                          Prompter& prompter, const std::filesystem::path& path,
                          const ColourFilePaths* colourPaths)
{
    std::string error;
    // Files above 64 MiB (64 << 20 bytes) are refused with an error.
    const auto bytes = ReadWholeFile(path, 64u << 20, &error);
    if (!bytes) {
        Tell(prompter, texts, config_text_keys::Invalid, Lines({path.string() + ": " + error}));
        return false;
    }
    const ConfigNames names = Names(texts, colourPaths);
    const ConfigReadResult read = ReadConfigText(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), names);
    // Only errors are shown; warnings do not stop an import and are not listed.
    if (!read.config) {
        std::vector<std::string> lines;
        for (const ConfigProblem& p : read.errors)
            lines.push_back(DescribeProblem(p));
        Tell(prompter, texts, config_text_keys::Invalid, Lines(lines));
        return false;
    }
    KeyboardConfig keyboard;
    // The keyboard is read only after the text parsed, so a broken text never reaches the device.
    if (!ReadAll(link, mirror, colourPaths, keyboard, &error)) {
        Tell(prompter, texts, config_text_keys::ApplyFailed, error);
        return false;
    }
    const ApplyPlan plan = PlanApply(keyboard, *read.config, names);
    if (!plan.errors.empty()) {
        Tell(prompter, texts, config_text_keys::Invalid, Lines(plan.errors));
        return false;
    }
    // Nothing is written here, so false tells the caller that no reload is needed.
    if (plan.empty()) {
        prompter.message(texts.text(config_text_keys::NoChange));
        return false;
    }
    std::vector<std::string> lines;
    for (const ConfigChange& change : plan.changes)
        lines.push_back(change.text);
    for (const std::string& note : plan.notes)
        lines.push_back(note);
    const std::string question =
        FormatText(texts.text(config_text_keys::Question), {FormatArg(Lines(lines))});
    // A No answer returns false: the keyboard is left untouched.
    if (!prompter.askYesNo(question, true))
        return false;
    const ApplyOutcome outcome =
        ExecuteApply(link, mirror, texts, plan,
                     colourPaths ? std::optional<ColourFilePaths>(*colourPaths) : std::nullopt);
    // True is returned even on failure, because part of the plan may already have been written.
    if (!outcome.ok())
        Tell(prompter, texts, config_text_keys::ApplyFailed, outcome.failure);
    else
        prompter.message(texts.text(config_text_keys::Applied));
    return true;
}

} // namespace hx1
