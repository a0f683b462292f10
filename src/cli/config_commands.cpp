/*
 * Implements the configuration-text commands export, import, check, diff and apply. A text comes
 * from a file or standard input and is parsed against names whose colour defaults come from the
 * factory colour file, with each problem printed beside the file's name. Diff and apply share
 * PlanText, which checks the text, reads the keyboard over a session and builds an ApplyPlan;
 * apply then executes that plan over the same session's link and mirror. Export goes the other
 * way, from a profile file or the keyboard to text, and import turns a text into profile-file
 * bytes written atomically.
 */
#include "cli/config_commands.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/device_session.h"
#include "config_text/config_apply.h"
#include "config_text/config_file.h"
#include "config_text/config_keyboard.h"
#include "config_text/config_text.h"
#include "shell/atomic_file.h"

namespace hx1::cli {

namespace {

// Prints the message with a pointer to the help and returns the usage exit code (2), so a command
// can return it directly.
int Usage(ConfigCommandContext& c, const std::string& what)
{
    c.err << what << "\nRun 'hx1ctl --help' for the list of commands.\n";
    return exit_code::Usage;
}

// The text of TEXT ("-" is standard input); nullopt after printing why.
std::optional<std::string> ReadText(ConfigCommandContext& c, const std::string& path)
{
    // "-" reads standard input to its end, with no size limit, unlike the file path below.
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::string error;
    // Passes a limit of 64u << 20 = 67108864 bytes (64 MiB); on failure ReadWholeFile leaves a
    // reason in `error`, which may be empty.
    const auto bytes = ReadWholeFile(path, 64u << 20, &error);
    if (!bytes) {
        // An empty reason is left out, so the sentence never ends in ": ".
        c.err << path << ": reading failed" << (error.empty() ? "" : ": " + error) << ".\n";
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// Reads and checks a text; prints every problem with the file's name, and nullopt on errors.
std::optional<ConfigText> ReadChecked(ConfigCommandContext& c, const std::string& path,
                                      const ConfigNames& names)
{
    const auto text = ReadText(c, path);
    if (!text)
        return std::nullopt;
    // Errors and warnings are both printed here; whether a configuration comes back is decided by
    // ReadConfigText, not by this function.
    ConfigReadResult read = ReadConfigText(*text, names);
    for (const ConfigProblem& p : read.errors)
        c.err << path << ": " << DescribeProblem(p) << "\n";
    for (const ConfigProblem& p : read.warnings)
        c.err << path << ": warning: " << DescribeProblem(p) << "\n";
    return std::move(read.config);
}

// With no output path the text goes to `out`; otherwise it is written atomically and the
// confirmation goes to `err`, so `out` carries nothing but exported text.
bool Emit(ConfigCommandContext& c, const std::string& text, const std::string& out)
{
    if (out.empty()) {
        c.out << text;
        return true;
    }
    std::string error;
    if (!WriteFileAtomically(out, std::string_view(text), &error)) {
        c.err << "Writing " << out << " failed" << (error.empty() ? "" : ": " + error) << ".\n";
        return false;
    }
    c.err << "Wrote " << out << ".\n";
    return true;
}

// The keyboard's configuration and the session it was read over; null after printing why.
struct KeyboardRead {
    // Kept beside the configuration because apply later writes over the same link and mirror that
    // the configuration was read with.
    std::unique_ptr<DeviceSession> session;
    KeyboardConfig config;
};
// A failure to open has already been printed by openKeyboard, which set `*code`; a failed read
// sets Failed here.
std::unique_ptr<KeyboardRead> ReadKeyboard(ConfigCommandContext& c, int* code)
{
    auto read = std::make_unique<KeyboardRead>();
    read->session = c.openKeyboard(code);
    if (!read->session)
        return nullptr;
    std::string error;
    // ReadKeyboardConfig must return exactly 1; the colour files are then merged into the same
    // configuration, and either failure prints the one shared error string.
    if (ReadKeyboardConfig(read->session->link(), read->session->mirror(), read->config, &error) !=
            1 ||
        !ReadColourFiles(c.colourPaths, read->config, &error)) {
        c.err << error << "\n";
        *code = exit_code::Failed;
        return nullptr;
    }
    return read;
}

// Splits the arguments into positional ones and the value of one option ("--to FILE").
bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string* value)
{
    // Only the first occurrence is taken. Absence returns true and leaves `*value` as it was; the
    // option as the last argument returns false. Example: {"a", "--to", "x.orv"} leaves args {"a"}
    // and value "x.orv".
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return true;
    if (std::next(it) == args.end())
        return false;
    *value = *std::next(it);
    args.erase(it, std::next(it, 2));
    return true;
}

void PrintPlan(ConfigCommandContext& c, const ApplyPlan& plan)
{
    // Changes go to `out` and notes to `err`, so the changes alone can be captured.
    for (const ConfigChange& change : plan.changes)
        c.out << change.text << "\n";
    for (const std::string& note : plan.notes)
        c.err << "note: " << note << "\n";
}

// Names, with the factory colour file as the colour sets' defaults.
ConfigNames Names(ConfigCommandContext& c)
{
    ConfigNames names(c.texts);
    names.setColourDefaults(FactoryColours(c.colourPaths));
    return names;
}

// What diff and apply start from: the text read and checked, the keyboard read, and the plan
// that makes the keyboard what the text says; nullopt with `*code` set after printing why.
struct TextPlan {
    std::unique_ptr<KeyboardRead> keyboard;
    ApplyPlan plan;
};
// The text is checked before the keyboard is opened, so a bad text fails with Failed without
// touching the device; a keyboard failure keeps the code ReadKeyboard set.
std::optional<TextPlan> PlanText(ConfigCommandContext& c, const std::string& path, int* code)
{
    const ConfigNames names = Names(c);
    const auto config = ReadChecked(c, path, names);
    if (!config) {
        *code = exit_code::Failed;
        return std::nullopt;
    }
    auto keyboard = ReadKeyboard(c, code);
    if (!keyboard)
        return std::nullopt;
    // The plan turns the keyboard's configuration into the one the text describes.
    ApplyPlan plan = PlanApply(keyboard->config, *config, names);
    return TextPlan{std::move(keyboard), std::move(plan)};
}

} // namespace

bool ApplyWrites(const std::vector<std::string>& args)
{
    // A "--dry-run" anywhere in the arguments counts.
    return std::find(args.begin(), args.end(), "--dry-run") == args.end();
}

int CmdExport(ConfigCommandContext& c)
{
    // Copied because TakeOption erases the option it takes.
    std::vector<std::string> args = c.args;
    std::string from;
    if (!TakeOption(args, "--from", &from))
        return Usage(c, "'export --from' needs a profile file.");
    if (args.size() > 1)
        return Usage(c, "'export' takes at most one output file.");
    // With no positional argument the output is empty, which Emit sends to standard output.
    const std::string out = args.empty() ? "" : args[0];
    const ConfigNames names = Names(c);
    if (!from.empty()) {
        std::string error;
        // Profile files may be larger than texts: 256u << 20 = 268435456 bytes (256 MiB).
        const auto bytes = ReadWholeFile(from, 256u << 20, &error);
        if (!bytes) {
            c.err << from << ": reading failed" << (error.empty() ? "" : ": " + error) << ".\n";
            return exit_code::Failed;
        }
        const auto config = ConfigFromProfileBytes(*bytes, &error);
        if (!config) {
            c.err << from << ": not a valid profile file: " << error << ".\n";
            return exit_code::Failed;
        }
        return Emit(c, WriteConfigText(*config, names), out) ? exit_code::Ok : exit_code::Failed;
    }
    int code = exit_code::Ok;
    auto keyboard = ReadKeyboard(c, &code);
    if (!keyboard)
        return code;
    // Empty when the keyboard's macro area points outside itself, as the message below states.
    const auto config = ConfigFromKeyboard(keyboard->config);
    if (!config) {
        c.err << "The keyboard's macro area points outside itself; nothing was exported.\n";
        return exit_code::Failed;
    }
    return Emit(c, WriteConfigText(*config, names), out) ? exit_code::Ok : exit_code::Failed;
}

int CmdImport(ConfigCommandContext& c)
{
    std::vector<std::string> args = c.args;
    std::string to;
    // `to` stays empty when --to is absent, so this also rejects a missing option, as well as
    // "--to" followed by an empty argument.
    if (!TakeOption(args, "--to", &to) || to.empty() || args.size() != 1)
        return Usage(c, "'import' takes one text and --to FILE.orv.");
    const ConfigNames names = Names(c);
    const auto config = ReadChecked(c, args[0], names);
    if (!config)
        return exit_code::Failed;
    // One map of keyboard records per profile, three profiles, printed 1-based; each such key
    // becomes disabled in the written file.
    for (size_t p = 0; p < 3; ++p) {
        for (const auto& [entry, record] : config->keyboardRecords[p])
            c.err << args[0] << ": warning: profile " << p + 1 << ", key " << names.entryName(entry)
                  << ": the keyboard record " << BytesHex(record)
                  << " has no place in a profile file; the key is disabled there.\n";
    }
    // True when any of the parts holds a value.
    const auto given = [](const auto& parts) {
        return std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.has_value(); });
    };
    if (config->activeProfile || given(config->lighting) || given(config->colours))
        c.err << args[0]
              << ": note: a profile file holds keys and macros only; the lighting, "
                 "the colour sets and the active profile are not written to it.\n";
    std::string warning, error;
    // A warning can come with success or failure, so it is printed before the result is checked.
    const auto bytes = ProfileBytesFromConfig(*config, &warning, &error);
    if (!warning.empty())
        c.err << args[0] << ": warning: " << warning << ".\n";
    if (!bytes) {
        c.err << args[0] << ": " << error << "; " << to << " was not written.\n";
        return exit_code::Failed;
    }
    if (!WriteFileAtomically(to, *bytes, &error)) {
        c.err << "Writing " << to << " failed" << (error.empty() ? "" : ": " + error) << ".\n";
        return exit_code::Failed;
    }
    // Unlike Emit, import confirms on `out`.
    c.out << "Wrote " << to << ".\n";
    return exit_code::Ok;
}

int CmdCheck(ConfigCommandContext& c)
{
    if (c.args.size() != 1)
        return Usage(c, "'check' takes one text.");
    const ConfigNames names = Names(c);
    const auto config = ReadChecked(c, c.args[0], names);
    if (!config)
        return exit_code::Failed;
    c.out << c.args[0] << ": a valid configuration text.\n";
    return exit_code::Ok;
}

int CmdDiff(ConfigCommandContext& c)
{
    if (c.args.size() != 1)
        return Usage(c, "'diff' takes one text.");
    int code = exit_code::Ok;
    const auto planned = PlanText(c, c.args[0], &code);
    if (!planned)
        return code;
    const ApplyPlan& plan = planned->plan;
    for (const std::string& e : plan.errors)
        c.err << e << "\n";
    PrintPlan(c, plan);
    // Exit 0 only when the plan is empty and has no errors; differences or errors both give 1.
    return plan.empty() && plan.errors.empty() ? exit_code::Ok : exit_code::Failed;
}

int CmdApply(ConfigCommandContext& c)
{
    std::vector<std::string> args = c.args;
    // Decided before every "--dry-run" is removed below, so a repeated option still counts once.
    const bool dryRun = !ApplyWrites(args);
    args.erase(std::remove(args.begin(), args.end(), "--dry-run"), args.end());
    if (args.size() != 1)
        return Usage(c, "'apply' takes one text and, optionally, --dry-run.");
    int code = exit_code::Ok;
    const auto planned = PlanText(c, args[0], &code);
    if (!planned)
        return code;
    const ApplyPlan& plan = planned->plan;
    const KeyboardRead& keyboard = *planned->keyboard;
    // Any plan error stops before anything is written to the keyboard.
    if (!plan.errors.empty()) {
        for (const std::string& e : plan.errors)
            c.err << e << "\n";
        c.err << "Nothing was written.\n";
        return exit_code::Failed;
    }
    if (plan.empty()) {
        for (const std::string& note : plan.notes)
            c.err << "note: " << note << "\n";
        c.out << "Nothing to change.\n";
        return exit_code::Ok;
    }
    // A dry run prints the same changes as diff, then exits 0.
    if (dryRun) {
        PrintPlan(c, plan);
        c.err << "Dry run: nothing was written.\n";
        return exit_code::Ok;
    }
    // The session held by `planned` stays alive until the end of this function, so the link and
    // mirror used here are the ones the plan was made from.
    const ApplyOutcome outcome = ExecuteApply(keyboard.session->link(), keyboard.session->mirror(),
                                              c.texts, plan, c.colourPaths);
    // Lines already written are printed even when a later change fails, so the user sees how far
    // the keyboard was changed.
    for (const std::string& line : outcome.written)
        c.out << line << "\n";
    for (const std::string& note : plan.notes)
        c.err << "note: " << note << "\n";
    if (!outcome.ok()) {
        c.err << outcome.failure << " The changes after it were not written.\n";
        return exit_code::Failed;
    }
    return exit_code::Ok;
}

} // namespace hx1::cli
