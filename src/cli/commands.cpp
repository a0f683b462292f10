/*
 * Turns the hx1ctl command line into calls on the keyboard session, profile, lighting and
 * configuration modules. Run reads the global flags and the command name, builds a Context holding
 * the output streams, paths, language texts and a prompter, and dispatches through the Commands()
 * table. The commands here check their arguments before anything else, then open the keyboard
 * through Context::openKeyboard or OpenLighting, which print the reason and set the exit code when
 * they fail. After a command succeeds, if ChangesKeyboard says it wrote to the keyboard and the
 * running program did not make the change itself, TellRunningProgram asks a running instance to
 * reload.
 */
#include "cli/commands.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cli/config_commands.h"
#include "cli/device_session.h"
#include "cli/focus_commands.h"
#include "desktop/program_bus_client.h"
#include "cli/profile_report.h"
#include "device/commands.h"
#include "device/report.h"
#include "lang/language_files.h"
#include "lighting/colour_sets.h"
#include "lighting/lighting_model.h"
#include "lighting/report_rate.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_file.h"
#include "profiles/profile_image.h"
#include "profiles/profile_manager.h"
#include "shell/paths.h"
#include "shell/prompter.h"
#include "shell/settings.h"
#include "shell/single_instance.h"
#include "device/main_window_port.h"
#include "velhub/hid_descriptor.h"
#include "velhub/hidraw_nodes.h"

namespace hx1::cli {

namespace {

// Messages the core would show in a box go to standard error; questions take --yes.
class StreamPrompter : public Prompter {
public:
    // Holds a reference to the error stream, so that stream must outlive the prompter; in Context
    // it is the same stream as err.
    StreamPrompter(std::ostream& err, bool assumeYes) : m_err(err), m_assumeYes(assumeYes) {}
    void message(const std::string& text) override { m_err << text << "\n"; }
    // The default answer passed by the caller is ignored: the answer is decided only by --yes, and
    // without it every question is answered no.
    bool askYesNo(const std::string& text, bool) override
    {
        m_err << text << (m_assumeYes ? " [yes]\n" : " [no; pass --yes to answer yes]\n");
        return m_assumeYes;
    }

private:
    std::ostream& m_err;
    bool m_assumeYes;
};

// Per-run state shared by every command. Run fills args, json and assumeYes after construction, so
// the constructor must not depend on them.
struct Context {
    std::vector<std::string> args; // the command's own arguments
    bool json = false;
    bool assumeYes = false;
    // Set only by CmdProfile when the switch went through the running program; Run then skips
    // TellRunningProgram, because the program already knows.
    bool programTold = false; // the running program made the change itself
    std::ostream& out;
    std::ostream& err;
    ProgramPaths program;
    UserPaths user;
    LanguageFiles texts;
    StreamPrompter prompter;

    // The initialiser builds texts from program and user. Members initialise in declaration order,
    // so program and user must stay declared above texts.
    Context(std::ostream& o, std::ostream& e, bool yes)
        : out(o), err(e), program(ProgramPaths::FromExecutable()),
          user(UserPaths::FromEnvironment()),
          texts(program.programFolder(), RegistryKey::Open(user.configFolder())), prompter(e, yes)
    {
    }

    // Opens the keyboard and reads what its arrival reads; null after printing why.
    std::unique_ptr<DeviceSession> openKeyboard(int* exitCode)
    {
        // Two steps, each of which may fail: opening the session from the library folder, then
        // reading the keyboard. The error text comes from whichever step failed.
        std::string error;
        auto session = DeviceSession::open(program.libraryFolder().string(), &error);
        if (!session) {
            err << error << "\n";
            *exitCode = exit_code::NoDevice;
            return nullptr;
        }
        int rc = session->readKeyboard(&error);
        if (rc != result::Success) {
            err << error << "\n";
            *exitCode = rc == result::NoDevice ? exit_code::NoDevice : exit_code::Failed;
            return nullptr;
        }
        return session;
    }
};

// Always returns exit_code::Usage, so every argument check can return its result directly.
int UsageError(Context& c, const std::string& what)
{
    c.err << what << "\n"
          << "Run 'hx1ctl --help' for the list of commands.\n";
    return exit_code::Usage;
}

// Uses only the low 8 bits, in lower case: 0x1A5 gives (0x1A & 15) = a and 5, so "a5".
std::string Hex2(unsigned value)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    s += digits[(value >> 4) & 15];
    s += digits[value & 15];
    return s;
}

// Example: 0x0000FF, with red in the low byte, gives "ff" + "00" + "00" = "ff0000". Any top byte
// is dropped.
std::string ColourText(uint32_t colour)
{
    // Colours are kept with red in the low byte; people read them as RRGGBB.
    return Hex2(colour & 0xFF) + Hex2((colour >> 8) & 0xFF) + Hex2((colour >> 16) & 0xFF);
}

// Prints the keyboard count, the active profile, the macro capacity, the effect list and the
// current profile's lighting, in text or JSON.
int CmdInfo(Context& c)
{
    if (!c.args.empty())
        return UsageError(c, "'info' takes no arguments.");
    int code = exit_code::Ok;
    auto session = c.openKeyboard(&code);
    if (!session)
        return code;
    ConfigMirror& mirror = session->mirror();
    int active = mirror.activeProfileCache;
    // An out-of-range cache value, such as -1, makes the lighting profile 0. The printed active
    // profile still uses the raw value plus one, so -1 prints as 0.
    mirror.currentProfile = active >= 0 && active <= MaxProfileIndex ? active : 0;
    // The lighting is printed below under currentProfile + 1, so currentProfile is fixed before
    // the model is built and read.
    LightingModel lighting(session->link(), mirror, c.texts, c.user.settingsFile());
    if (lighting.readLightingState() != 0) {
        c.err << "Reading the lighting state failed.\n";
        return exit_code::Failed;
    }
    const LightingFields& f = lighting.fields();
    if (c.json) {
        // The JSON is written by hand: the effect names go through JsonString, the colour is
        // quoted hex and the other values are plain numbers.
        c.out << "{\"devices\":" << session->link().DeviceCount()
              << ",\"activeProfile\":" << active + 1
              << ",\"macroCapacity\":" << mirror.macroCapacity.load() << ",\"effects\":[";
        // Puts a comma before every effect object except the first.
        bool first = true;
        for (int codeValue : lighting.effects().codes()) {
            c.out << (first ? "" : ",") << "{\"code\":" << codeValue
                  << ",\"name\":" << JsonString(lighting.effectName(codeValue)) << "}";
            first = false;
        }
        c.out << "],\"lighting\":{\"effect\":" << f.effect << ",\"brightness\":" << f.brightness
              << ",\"speed\":" << f.speed << ",\"direction\":\""
              << (f.direction == DirectionFirst ? "left" : "right")
              << "\",\"random\":" << (f.randomColour ? 1 : 0) << ",\"colour\":\""
              << ColourText(f.staticColour) << "\",\"colourChoice\":" << f.colourChoice
              << ",\"reportRate\":" << lighting.reportRate() << ",\"reportRateHz\":"
              << ReportRateHz[static_cast<size_t>(ReportRateIndex(lighting.reportRate()))]
              << "}}\n";
        return exit_code::Ok;
    }
    // Same data as the JSON branch. Here the direction prints with all three of its names and a
    // random colour prints as "colourful".
    c.out << "Keyboards attached: " << session->link().DeviceCount() << "\n"
          << "Active profile:     " << active + 1 << "\n"
          << "Macro capacity:     " << mirror.macroCapacity.load() << " bytes\n"
          << "Lighting effects:\n";
    for (int codeValue : lighting.effects().codes())
        c.out << "  " << codeValue << "  " << lighting.effectName(codeValue) << "\n";
    c.out << "Lighting of profile " << mirror.currentProfile.load() + 1 << ":\n"
          << "  effect      " << f.effect << " (" << lighting.effectName(f.effect) << ")\n"
          << "  brightness  " << f.brightness << " of 5\n"
          << "  speed       " << f.speed << " (slider " << lighting.speedPosition() << " of 5)\n"
          << "  direction   "
          << (f.direction == DirectionFirst ? "left/up/spread" : "right/down/gather") << "\n"
          << "  colour      " << (f.randomColour ? "colourful" : "#" + ColourText(f.staticColour))
          << "\n"
          << "  report rate " << DescribeReportRate(lighting.reportRate()) << "\n";
    return exit_code::Ok;
}

// Checks a file without the format message of the window: the caller names the reason.
class SilentPrompter : public Prompter {
public:
    // Swallows ValidateProfileFile's own messages and answers every question no, so the only
    // explanation printed is ReportRefusedFile's.
    void message(const std::string&) override {}
    bool askYesNo(const std::string&, bool) override { return false; }
};

// Prints why a profile file is refused: which file, and whether reading it failed or which
// field made it invalid.
void ReportRefusedFile(Context& c, const std::filesystem::path& path)
{
    // A reason that starts with "reading failed" is printed as it is. Any other reason means the
    // file was read but is invalid, and an empty reason gets the generic text.
    const std::string reason = DescribeProfileFileProblem(path);
    if (reason.rfind("reading failed", 0) == 0)
        c.err << path.string() << ": " << reason << ".\n";
    else
        c.err << path.string() << ": not a valid profile file: "
              << (reason.empty() ? "it does not hold what its header announces" : reason)
              << ".\n";
}

// Exits Ok only when the header validates (rc > 0) and the full load also succeeds. A good header
// over a short or broken body gets its own message.
int CmdValidate(Context& c)
{
    if (c.args.size() != 1)
        return UsageError(c, "'validate' takes one file.");
    std::filesystem::path path = c.args[0];
    SilentPrompter silent;
    // A result of zero or less means the file is refused, and ReportRefusedFile prints why.
    int rc = ValidateProfileFile(path, silent, c.texts);
    if (rc > 0) {
        ProfileImage image;
        if (!LoadProfileFile(path, image)) {
            c.err << path.string()
                  << ": the header is valid, but the file does not hold the macros and strings "
                     "it announces.\n";
            return exit_code::Failed;
        }
        c.out << path.string() << ": valid profile file, " << image.macros.size() << " macros.\n";
        return exit_code::Ok;
    }
    ReportRefusedFile(c, path);
    return exit_code::Failed;
}

// Validates and loads a profile file into `image`, printing why not.
bool LoadValidFile(Context& c, const std::filesystem::path& path, ProfileImage& image)
{
    SilentPrompter silent;
    int rc = ValidateProfileFile(path, silent, c.texts);
    if (rc <= 0) {
        ReportRefusedFile(c, path);
        return false;
    }
    // Validation checks the header only. This load confirms the body holds the macros and strings
    // the header announces.
    if (!LoadProfileFile(path, image)) {
        c.err << path.string() << ": the file does not hold what its header announces.\n";
        return false;
    }
    return true;
}

// Prints a profile file's keys and macros, as JSON with --json and as text otherwise.
int CmdShow(Context& c)
{
    if (c.args.size() != 1)
        return UsageError(c, "'show' takes one file.");
    ProfileImage image;
    if (!LoadValidFile(c, c.args[0], image))
        return exit_code::Failed;
    c.out << (c.json ? RenderProfileJson(image, c.texts) : RenderProfileText(image, c.texts));
    return exit_code::Ok;
}

// Copies the keyboard's keys and macros into a profile file, after checking that the file's folder
// exists.
int CmdSnapshot(Context& c)
{
    if (c.args.size() != 1)
        return UsageError(c, "'snapshot' takes one file.");
    // A file that cannot be written is told as such, before the keyboard is read.
    const std::filesystem::path target = c.args[0];
    // A bare name such as "out.orv" has no parent path, so the current folder "." is checked.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    // The error_code overload does not throw; an error while checking counts as a missing folder.
    if (!std::filesystem::is_directory(folder, ec)) {
        c.err << "Writing " << target.string() << " failed: the folder " << folder.string()
              << " does not exist.\n";
        return exit_code::Failed;
    }
    int code = exit_code::Ok;
    auto session = c.openKeyboard(&code);
    if (!session)
        return code;
    // The call returns only a bool, so the message names both the read and the write as possible
    // causes.
    if (!SnapshotDeviceToFile(session->link(), session->mirror(), c.args[0])) {
        c.err << "Reading the keyboard's keys and macros, or writing them to " << c.args[0]
              << ", failed.\n";
        return exit_code::Failed;
    }
    c.out << "Wrote " << c.args[0] << ".\n";
    return exit_code::Ok;
}

// The profile state of one command run: an image, its committed copy, the two locks and no
// windows.
struct ProfileTools {
    ProfileImage image;
    CommittedImage committed;
    ImageLock imageLock;
    CommitLock commitLock;
    ProfileWindow window;
    ProfileManager manager;

    ProfileTools(Context& c, DeviceSession& session)
        : manager(session.link(), session.mirror(), image, committed, imageLock, commitLock, c.user,
                  c.prompter, c.texts, window)
    {
        CreateDefaultImage(image);
    }
};

// With no argument this only shows the active profile. With one argument it must be a single
// character 1 to 3, so "01" or "4" is refused.
int CmdProfile(Context& c)
{
    if (c.args.size() > 1)
        return UsageError(c, "'profile' takes at most one profile number.");
    int wanted = 0;
    if (c.args.size() == 1) {
        const std::string& n = c.args[0];
        if (n.size() != 1 || n[0] < '1' || n[0] > '3')
            return UsageError(c, "The profile number is 1, 2 or 3.");
        // wanted stays 0 when no number was given, and 0 means "show only".
        wanted = n[0] - '0';
    }
    if (wanted > 0) {
        // A running program switches itself, so that its window follows.
        std::string error;
        // Switched reports success and sets programTold so that Run does not also ask for a
        // reload. Failed prints the program's error. NotRunning falls through and the device is
        // set directly.
        switch (desktop::SwitchThroughProgram(wanted, ProgramSwitchLimit, &error)) {
        case desktop::RemoteSwitch::Switched:
            c.programTold = true;
            if (c.json)
                c.out << "{\"activeProfile\":" << wanted << "}\n";
            else
                c.out << "Active profile: " << wanted << "\n";
            return exit_code::Ok;
        case desktop::RemoteSwitch::Failed:
            c.err << error << "\n";
            return exit_code::Failed;
        case desktop::RemoteSwitch::NotRunning:
            break;
        }
    }
    int code = exit_code::Ok;
    auto session = c.openKeyboard(&code);
    if (!session)
        return code;
    auto tools = std::make_unique<ProfileTools>(c, *session);
    if (wanted > 0) {
        // The manager counts profiles from 0, so the user's 1 to 3 becomes 0 to 2.
        const int rc = tools->manager.SetActiveProfile(wanted - 1);
        if (rc != result::Success) {
            c.err << "Setting the active profile failed: " << DescribeDeviceResult(rc) << ".\n";
            return exit_code::Failed;
        }
    }
    // Read back after any change. A negative value means the keyboard gave no answer.
    const int active = tools->manager.GetActiveProfile();
    if (active < 0) {
        c.err << "The keyboard did not tell its active profile.\n";
        return exit_code::Failed;
    }
    if (c.json)
        c.out << "{\"activeProfile\":" << active + 1 << "}\n";
    else
        c.out << "Active profile: " << active + 1 << "\n";
    return exit_code::Ok;
}

// There are two levels of failure: Restore returning false means nothing was written. A true
// result with written false means the write did not take, and lastWrite describes why.
int CmdRestore(Context& c)
{
    if (c.args.size() != 1)
        return UsageError(c, "'restore' takes one file.");
    int code = exit_code::Ok;
    auto session = c.openKeyboard(&code);
    if (!session)
        return code;
    auto tools = std::make_unique<ProfileTools>(c, *session);
    // Makes sure the profile store exists before Restore runs.
    tools->manager.EnsureProfileStore();
    bool written = false;
    if (!tools->manager.Restore(c.args[0], &written)) {
        c.err << c.args[0] << ": not restored; the keyboard is unchanged.\n";
        return exit_code::Failed;
    }
    if (!written) {
        c.err << "Restoring " << c.args[0] << " failed; the keyboard does not hold it. "
              << DescribeWriteResult(tools->manager.lastWrite(), &c.texts) << "\n";
        return exit_code::Failed;
    }
    // On success the file's keys and macros are on all three profiles.
    c.out << "Restored " << c.args[0] << " to all three profiles.\n";
    return exit_code::Ok;
}

// The lighting model and colour sets of the active profile, read as the window reads them.
struct LightingTools {
    ColourSets colourSets;
    LightingModel model;

    LightingTools(Context& c, DeviceSession& session)
        : colourSets(session.link(), session.mirror(), c.user.userColourPrefix(),
                     c.program.colourTemplatePrefix()),
          model(session.link(), session.mirror(), c.texts, c.user.settingsFile(), &colourSets)
    {
        // Like CmdInfo, the constructor chooses currentProfile from the cache, with profile 0 when
        // the value is out of range.
        EnsureProfileStoreWithColourFiles(c.user.profileStore(), c.program.colourTemplatePrefix(),
                                          c.user.userColourPrefix());
        const int active = session.mirror().activeProfileCache;
        session.mirror().currentProfile = active >= 0 && active <= MaxProfileIndex ? active : 0;
    }
};

// Opens the keyboard and reads its lighting; null after printing why.
std::unique_ptr<LightingTools> OpenLighting(Context& c, std::unique_ptr<DeviceSession>& session,
                                            int* code)
{
    // The session is handed back through the reference so that the caller owns it. Each caller
    // declares session before tools, so the tools that use the session are destroyed first.
    session = c.openKeyboard(code);
    if (!session)
        return nullptr;
    auto tools = std::make_unique<LightingTools>(c, *session);
    const int read = tools->model.readLightingState();
    if (read != 0) {
        // A read result of -1 is blamed on the settings block. Any other nonzero result is blamed
        // on the lighting records.
        c.err << (read == -1 ? "Reading the keyboard's settings block failed."
                             : "Reading the lighting records failed.")
              << " Nothing is shown; the keyboard did not answer as it should.\n";
        *code = exit_code::Failed;
        return nullptr;
    }
    return tools;
}

// Accepted forms: "lighting" alone, which shows, or "set" followed by pairs. "lighting set" with
// no pair and "lighting foo" are usage errors.
int CmdLighting(Context& c)
{
    const bool set = !c.args.empty() && c.args[0] == "set";
    if (!c.args.empty() && !set)
        return UsageError(c, "'lighting' takes nothing, or 'set' and key=value pairs.");
    if (set && c.args.size() == 1)
        return UsageError(c, "'lighting set' needs at least one key=value pair.");
    int code = exit_code::Ok;
    std::unique_ptr<DeviceSession> session;
    auto tools = OpenLighting(c, session, &code);
    if (!tools)
        return code;
    if (set) {
        // The pairs are every argument after "set".
        std::vector<std::string> pairs(c.args.begin() + 1, c.args.end());
        int rc = result::Success;
        std::string failed;
        // A non-empty return means a pair was malformed, which is a usage error. Otherwise rc and
        // failed name the first setting the keyboard refused.
        std::string error = ApplyLightingSettings(tools->model, pairs, &rc, &failed);
        if (!error.empty()) {
            c.err << error << "\n";
            return exit_code::Usage;
        }
        if (rc != result::Success) {
            c.err << "Writing the lighting setting " << failed
                  << " failed: " << DescribeDeviceResult(rc)
                  << ". Later settings were not sent.\n";
            return exit_code::Failed;
        }
    }
    // The summary is printed after a successful set too, so it shows the values as they are now.
    c.out << FormatLightingSummary(SummariseLighting(tools->model));
    return exit_code::Ok;
}

// ApplyReportRate parses and sends the one argument; a parse problem comes back as text and is
// treated as a usage error.
int CmdReportRate(Context& c)
{
    if (c.args.size() != 1)
        return UsageError(c, "'report-rate' takes one rate index, 0 to 3.");
    int code = exit_code::Ok;
    std::unique_ptr<DeviceSession> session;
    auto tools = OpenLighting(c, session, &code);
    if (!tools)
        return code;
    int rc = result::Success;
    std::string error = ApplyReportRate(tools->model, c.args[0], &rc);
    if (!error.empty()) {
        c.err << error << "\n";
        return exit_code::Usage;
    }
    if (rc != result::Success) {
        c.err << "Writing the report rate failed: " << DescribeDeviceResult(rc) << ".\n";
        return exit_code::Failed;
    }
    c.out << "Report rate " << DescribeReportRate(tools->model.reportRate()) << " set.\n";
    return exit_code::Ok;
}

int CmdColours(Context& c)
{
    const bool load = !c.args.empty() && c.args[0] == "load";
    // "load" needs exactly one set number after it; without "load", no arguments are allowed.
    if (load ? c.args.size() != 2 : !c.args.empty())
        return UsageError(c, "'colours' takes nothing, or 'load' and a set number 0 to 9.");
    int code = exit_code::Ok;
    std::unique_ptr<DeviceSession> session;
    auto tools = OpenLighting(c, session, &code);
    if (!tools)
        return code;
    // This is the profile LightingTools chose, captured for the summary.
    const int profile = session->mirror().currentProfile;
    // The set list is filled before either branch, since both the load and the plain display use
    // it.
    tools->colourSets.fillColourSetList();
    if (load) {
        int rc = result::Success;
        std::string error = ApplyColourSetLoad(tools->colourSets, c.args[1], &rc);
        if (!error.empty()) {
            c.err << error << "\n";
            return exit_code::Usage;
        }
        if (rc != result::Success) {
            c.err << "Writing the key colours of set " << c.args[1]
                  << " failed: " << DescribeDeviceResult(rc) << ".\n";
            return exit_code::Failed;
        }
    } else {
        tools->colourSets.loadColourSet(false);
    }
    c.out << FormatColourSetsSummary(SummariseColourSets(tools->colourSets, profile));
    return exit_code::Ok;
}

int CmdResetLighting(Context& c)
{
    if (!c.args.empty())
        return UsageError(c, "'reset-lighting' takes no arguments.");
    int code = exit_code::Ok;
    std::unique_ptr<DeviceSession> session;
    auto tools = OpenLighting(c, session, &code);
    if (!tools)
        return code;
    const int rc = tools->model.resetLighting();
    if (rc != result::Success) {
        c.err << "Resetting the lighting failed: " << DescribeDeviceResult(rc) << ".\n";
        return exit_code::Failed;
    }
    c.out << FormatLightingSummary(SummariseLighting(tools->model));
    return exit_code::Ok;
}

// Every hidraw node of an attached keyboard, what it carries and whether it opens: what to
// look at when the keyboard is "not found".
int CmdDevices(Context& c)
{
    if (!c.args.empty())
        return UsageError(c, "'devices' takes no arguments.");
    const auto nodes = velhub::FindKeyboardNodes();
    if (nodes.empty()) {
        c.err << "No HX-1 keyboard is attached: no hidraw node belongs to a USB device "
                 "0C45:5004.\n";
        return exit_code::NoDevice;
    }
    bool refused = false;
    for (const velhub::HidrawNode& node : nodes) {
        const auto parsed =
            velhub::ParseReportDescriptor(node.descriptor.data(), node.descriptor.size());
        // An unreadable descriptor gets a default layout, so carriesAny and describe still have
        // something to work on.
        const velhub::NodeLayout layout =
            parsed ? velhub::NodeLayout(*parsed) : velhub::NodeLayout();
        const std::string carries =
            parsed ? layout.describe() : "a report descriptor that cannot be read";
        // Returns 0 when the node opens. Otherwise the value is passed to strerror for the
        // message.
        const int error = velhub::TryOpenNode(node.devnode);
        // The typing interface is listed too, but the configurator never needs to open it.
        refused = refused || (error != 0 && layout.carriesAny());
        c.out << node.name << "  " << node.devnode << "  " << carries << "  "
              << (error == 0 ? "opens" : "cannot be opened: " + std::string(std::strerror(error)))
              << "\n";
    }
    if (refused) {
        c.err << KeyboardAccessAdvice() << "\n";
        return exit_code::Failed;
    }
    return exit_code::Ok;
}

using Command = std::function<int(Context&)>;

// The static maps are built once, on the first call, and every call returns the same merged table.
const std::map<std::string, Command>& Commands()
{
    static const std::map<std::string, Command> commands = {
        {"info", CmdInfo},         {"validate", CmdValidate},
        {"show", CmdShow},         {"snapshot", CmdSnapshot},
        {"profile", CmdProfile},   {"restore", CmdRestore},
        {"lighting", CmdLighting}, {"report-rate", CmdReportRate},
        {"colours", CmdColours},   {"reset-lighting", CmdResetLighting},
        {"devices", CmdDevices},
        {"rules",
         [](Context& c) { return RunRulesCommand(c.args, c.user.settingsFile(), c.out, c.err); }},
        {"focus",
         [](Context& c) {
             return RunFocusCommandHere(c.args, c.user.settingsFile(), c.out, c.err);
         }},
    };
    // The configuration-text commands live in config_commands.cpp.
    static const auto configCommand = [](int (*command)(ConfigCommandContext&)) {
        return [command](Context& c) {
            // The keyboard opener captures c by reference, so it is valid only while the command
            // runs, which is the only time config exists.
            ConfigCommandContext config{c.args, c.out, c.err, c.texts,
                                        [&c](int* code) { return c.openKeyboard(code); },
                                        {c.user.userColourPrefix(),
                                         c.program.colourTemplatePrefix()}};
            return command(config);
        };
    };
    static const std::map<std::string, Command> all = [] {
        // emplace does not replace existing keys. None of the five configuration names is in
        // commands, so all five are added.
        std::map<std::string, Command> merged = commands;
        merged.emplace("export", configCommand(CmdExport));
        merged.emplace("import", configCommand(CmdImport));
        merged.emplace("check", configCommand(CmdCheck));
        merged.emplace("diff", configCommand(CmdDiff));
        merged.emplace("apply", configCommand(CmdApply));
        return merged;
    }();
    return all;
}

} // namespace

std::string UsageText()
{
    // CommandHelp parses this layout. An entry line starts with exactly two spaces, and a
    // continuation line starts with three or more. Changing that indentation changes each
    // command's help.
    return "Usage: hx1ctl [--json] [--yes] COMMAND [ARGUMENTS]\n"
           "\n"
           "Commands:\n"
           "  info             keyboards attached, active profile, macro capacity, effects and\n"
           "                   the current profile's lighting\n"
           "  snapshot FILE    write the keyboard's keys and macros to a profile file\n"
           "  validate FILE    check a profile file (exit 0 when valid, 1 when not)\n"
           "  show FILE        list the assigned keys and the macros of a profile file\n"
           "  profile [N]      show the active profile, or make profile N (1-3) active (through\n"
           "                   the running halvora-hx1 when there is one)\n"
           "  restore FILE     write a profile file's keys and macros to all three profiles\n"
           "  lighting         show the active profile's lighting\n"
           "  lighting set KEY=VALUE...\n"
           "                   change it at once; the keys are\n"
           "                     effect=N       an effect code that 'info' lists\n"
           "                     brightness=N   0 (dimmest) to 5 (brightest)\n"
           "                     speed=N        0 (fastest) to 5 (slowest)\n"
           "                     direction=D    left (also up, spread) or right (also down,\n"
           "                                    gather), for the effects that move\n"
           "                     colour=RRGGBB  the single colour, hex red, green, blue\n"
           "                     random=0|1     1 many colours, 0 the single colour\n"
           "  report-rate N    set the report rate: 0 = 125 Hz, 1 = 250 Hz, 2 = 500 Hz,\n"
           "                   3 = 1000 Hz (the numbers 'info' and 'lighting' show)\n"
           "  colours          show the active profile's colour sets\n"
           "  colours load N   make colour set N (0-9) current and send it to the keyboard\n"
           "  reset-lighting   put the active profile's lighting back to its defaults: effect 1,\n"
           "                   brightness 4, speed 2, many colours; this also sets the report\n"
           "                   rate back to 0 (125 Hz)\n"
           "  devices          the keyboard's hidraw nodes, their collections and report ids,\n"
           "                   and whether this user may open them\n"
           "  export [--from FILE.orv] [OUT]\n"
           "                   the keyboard's whole configuration, or a profile file's keys and\n"
           "                   macros, as text (to standard output without OUT)\n"
           "  import TEXT --to FILE.orv\n"
           "                   a profile file from a text, without touching the keyboard\n"
           "  check TEXT       every error of a text with its line (exit 1 when there is one)\n"
           "  diff TEXT        what applying TEXT would change, one line per change (exit 0\n"
           "                   when nothing would change, 1 when something would)\n"
           "  apply TEXT [--dry-run]\n"
           "                   write what differs, read back; --dry-run only prints it\n"
           "                   (TEXT '-' is standard input)\n"
           "  rules            list the rules of automatic switching, with their numbers\n"
           "  rules add [--app ID] [--class CLASS] [--exe PATH] [--title TEXT]\n"
           "            [--title-regex EXPR] [--at N] PROFILE\n"
           "                   add a rule (at least one matcher): focusing a matching window\n"
           "                   makes PROFILE (1-3) active; the first matching rule counts\n"
           "  rules remove N | move N M | enable N | disable N\n"
           "                   remove a rule, move it to place M, turn it on or off\n"
           "  rules default PROFILE|keep\n"
           "                   what a window no rule matches does\n"
           "  rules on|off     turn automatic switching on or off\n"
           "  focus [--watch]  what the focus watcher sees (backend, app id, class, title, pid,\n"
           "                   executable) and which rule matches; --watch: every change\n"
           "\n"
           "Options:\n"
           "  --json           print JSON (info, show, profile)\n"
           "  --yes            answer yes to questions\n"
           "  --help, --version (--help after a command: that command's help)\n"
           "\n"
           "VELHUB_DEVICE chooses the keyboard: hidraw (default), sim, or sim:PATH.\n"
           "After a change to the keyboard a running halvora-hx1 is asked to reload it.\n";
}

// Example: "lighting" matches "  lighting         show…" and "  lighting set KEY=VALUE…", because
// the character after the name is a space. It does not match "  reset-lighting", whose text does
// not start with the name.
std::string CommandHelp(const std::string& command)
{
    // The command's own lines of the usage text: its entries and their continuation lines.
    const std::string usage = UsageText();
    std::string lines;
    bool inCommand = false;
    size_t start = 0;
    while (start < usage.size()) {
        size_t end = usage.find('\n', start);
        if (end == std::string::npos)
            end = usage.size();
        const std::string line = usage.substr(start, end - start);
        start = end + 1;
        // Lines of two spaces or fewer are never entries. Lines such as "Options:" or blank lines
        // fall to the next branch and end the current command.
        const bool entry = line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ';
        if (entry) {
            const std::string rest = line.substr(2);
            inCommand = rest.rfind(command, 0) == 0 &&
                        (rest.size() == command.size() || rest[command.size()] == ' ');
        } else if (line.rfind("   ", 0) != 0) {
            inCommand = false;
        }
        if (inCommand)
            lines += line + "\n";
    }
    // When no entry matched, only the header line is returned.
    return "Usage: hx1ctl [--json] [--yes] " + command + " ...\n" + lines;
}

// --json and --yes are accepted anywhere and never reach the command's arguments. For example,
// "lighting set --json brightness=3" runs lighting with [set, brightness=3]. --version counts only
// before the command; after it, --version is passed on as an argument.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    bool json = false;
    bool yes = false;
    std::optional<std::string> command;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (!command && (arg == "--help" || arg == "-h")) {
            out << UsageText();
            return exit_code::Ok;
        }
        if (!command && arg == "--version") {
            out << "hx1ctl " HX1_VERSION "\n";
            return exit_code::Ok;
        }
        if (command && (arg == "--help" || arg == "-h")) {
            if (Commands().count(*command) == 0)
                break; // told below as an unknown command
            out << CommandHelp(*command);
            return exit_code::Ok;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--yes") {
            yes = true;
        } else if (!command) {
            command = arg;
        } else {
            rest.push_back(arg);
        }
    }
    if (!command) {
        err << UsageText();
        return exit_code::Usage;
    }
    auto found = Commands().find(*command);
    if (found == Commands().end()) {
        err << "Unknown command '" << *command << "'.\n"
            << "Run 'hx1ctl --help' for the list of commands.\n";
        return exit_code::Usage;
    }
    // The Context, which reads paths and language files, is built only once the command is known
    // to exist.
    Context context(out, err, yes);
    context.args = std::move(rest);
    context.json = json;
    context.assumeYes = yes;
    const int code = found->second(context);
    // A reload is requested only when the command succeeded, the program did not switch the
    // profile itself, and the command form writes to the keyboard.
    if (code == exit_code::Ok && !context.programTold && ChangesKeyboard(*command, context.args))
        TellRunningProgram(err);
    return code;
}

// Decides from the parsed arguments, which no longer include --json or --yes. For apply,
// ApplyWrites looks at the arguments.
bool ChangesKeyboard(const std::string& command, const std::vector<std::string>& args)
{
    if (command == "restore" || command == "report-rate" || command == "reset-lighting")
        return true;
    if (command == "apply")
        return ApplyWrites(args);
    if (command == "profile")
        return !args.empty();
    if (command == "lighting")
        return !args.empty() && args[0] == "set";
    if (command == "colours")
        return !args.empty() && args[0] == "load";
    return false;
}

void TellRunningProgram(std::ostream& err)
{
    const auto runtime = RuntimeFolder();
    // With no runtime folder or no running instance, nothing is printed.
    if (!runtime)
        return;
    const InstancePlaces places = InstancePlaces::InFolder(*runtime);
    if (!InstanceRunning(places))
        return;
    // The program reloads the keyboard as on its arrival, so that its window shows the change.
    uint32_t answer = 0;
    const DeliverResult delivered = DeliverToInstance(places, window_message::Reload,
                                                      window_tag::Prof, ReloadRequestLimit, &answer);
    // Only an Answered delivery counts. Any other result prints a warning but does not change the
    // exit code.
    if (delivered != DeliverResult::Answered)
        err << "The running program was not told of the change (" << DescribeDelivery(delivered)
            << "); its window shows the keyboard as it was.\n";
}

} // namespace hx1::cli
