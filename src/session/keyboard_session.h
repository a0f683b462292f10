// The keyboard session: the one owner of everything that talks to the keyboard (the vendor
// library, the link, presence and input handling, the profile manager, the lighting model and
// colour sets, the worker that runs device work one item at a time, the lighting write
// queue). Clients (the main window, automatic profile switching, D-Bus) send intents and
// hear events; none of them touches a device object or a lock of the session.
//
// Threads (each named again at the hook it runs):
//   client threads  call intents and the state reads; both return at once.
//   session worker  runs every device intent in the order sent, asks questions through the
//                   client's Prompter, and sends most events.
//   write queue     sends lighting and colour writes in order; sends Failure events.
//   library thread  the vendor library's callback thread (keys, G-key page, presence).
//   presence thread brings the session in line with a keyboard plugged in or removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hx1 {
class Prompter;
class Texts;
} // namespace hx1

namespace hx1::session {

/// One change of the lighting panel. Changes are applied in the order sent, after the device
/// work sent before them; none is dropped.
struct LightingChange {
    enum class Kind {
        SelectEffect,    ///< `value`: position in the effect list
        Brightness,      ///< `value`: slider position 0..5
        Speed,           ///< `value`: slider position 0..5
        Direction,       ///< `value`: 1 the first direction, 0 the second
        RandomColour,    ///< `value`: 1 from the reaction control, 0 from the single colour's
        EffectColour,    ///< `colour`: the single (breathing) colour, 0xRRGGBB
        ReactionColour,  ///< `colour`
        ColourChoice,    ///< `value`: 0..3
        ReportRate,      ///< `value`: report-rate button 0..3
        ColourSet,       ///< `value`: colour set 0..9 of the active profile
        RenameColourSet, ///< `text`: the current set's new name
        PaintColour,     ///< `colour`: the colour in hand for per-key painting
        BaseColour,      ///< `colour`
        PaintTool,       ///< `value`: 0 paint, 1 base colour
        PaintKey,        ///< `value`: control id of the key; `value2`: effect code shown
        LightingView,    ///< `value`: 1 on (settles unapplied key changes first), 0 off
        Reset,           ///< the active profile's lighting back to its defaults
    };
    Kind kind = Kind::SelectEffect;
    int value = 0;
    int value2 = 0;
    uint32_t colour = 0;
    std::string text;
};

/// A change of `kind` with its value, colour and text (the others zero).
inline LightingChange MakeChange(LightingChange::Kind kind, int value = 0, int value2 = 0,
                                 uint32_t colour = 0, std::string text = {})
{
    LightingChange change;
    change.kind = kind;
    change.value = value;
    change.value2 = value2;
    change.colour = colour;
    change.text = std::move(text);
    return change;
}

/// The lighting as the keyboard holds it after the last change (a copy; no lock behind it).
struct LightingState {
    std::vector<int> effectCodes;
    std::vector<std::string> effectNames;
    int effect = 0;
    int brightness = 0;
    int speed = 0;
    int direction = 0;
    bool randomColour = false;
    uint32_t breathColour = 0;
    uint32_t reactionColour = 0;
    int colourChoice = 0;
    int reportRate = 0;
    bool lightingView = false;
    int colourSet = 0;
    std::vector<std::string> colourSetNames;
    uint32_t paintColour = 0;
    uint32_t baseColour = 0;
    int paintTool = 0;
    /// Per-key colours of effect 20: control id and colour of every painted key.
    std::vector<std::pair<int, uint32_t>> keyColours;
    /// The current profile's per-key colours by slot (126), as the preview shows effect 20.
    std::vector<uint32_t> userColours;
};

/// The current profile's keys as the image holds them (a copy).
struct KeyView {
    int profile = -1; ///< 0..2; -1 unknown
    int gKeyPage = 0; ///< 0 page A, 1 page B
    struct Key {
        uint16_t entryCode = 0;
        bool assigned = false;
        std::string summary; ///< the tooltip: the key's name and what it does
    };
    std::vector<Key> keys; ///< every record of the group, by entry code
};

/// The profile menu and the profile button's caption (see `ProfileMenu` of the core).
struct ProfileMenuView {
    struct Item {
        int command = 0; ///< 0 for a separator
        std::string text;
    };
    std::vector<Item> items;
    int checkedPosition = 0;
    std::string caption;
    std::string tooltip;
};

/// What a client hears. Events of one kind arrive in the order they happened.
struct SessionEvent {
    enum class Kind {
        Presence,          ///< `value`: keyboards attached (0: none)
        ActiveProfile,     ///< `value`: 0..2, the keyboard took a switch to it (every switch,
                           ///< whoever asked: the window, automatic switching, D-Bus)
        EditedProfile,     ///< `value`: 0..2, the profile the window shows and edits; it differs
                           ///< from the keyboard's while unapplied edits outlive a SetActiveProfile
        Modified,          ///< `value`: 1 the image holds changes the keyboard does not
        Busy,              ///< `value`: 1 while intents wait or run, 0 when all are done
        Lighting,          ///< `lighting` holds the new state
        Keys,              ///< `keys` holds the current profile's keys
        ProfileMenu,       ///< `menu` holds the rebuilt menu
        GKeyPage,          ///< `value`: 0 A, 1 B
        Failure,           ///< `text`: one failure, to be told to the user once
        IntentDone,        ///< `intent`: the id `send` returned; `value`: 1 succeeded, 0 not
        TrayIcon,          ///< `value`: tray icon 128, 141 or 142
        ShowWindow,        ///< the keyboard's first arrival opens the window
        HideWindow,        ///< the keyboard left: the window hides
        CloseChildren,     ///< close every child dialog (the keyboard left or arrives)
        ProfileDialogRow,  ///< `value`: the open profile dialog checks this row (-1 none) and
                           ///< clears its modified flag: a switch made elsewhere
        LeaveLightingView, ///< the lighting view was turned off (the model and the keyboard
                           ///< already are): the panel hides, the keys show their marks
        LightingReset,     ///< the lighting went back to its defaults with effect 1: the
                           ///< panel runs the rest of that effect's selection
    };
    Kind kind = Kind::Presence;
    int value = 0;
    uint64_t intent = 0;
    std::string text;
    std::shared_ptr<const LightingState> lighting;
    std::shared_ptr<const KeyView> keys;
    std::shared_ptr<const ProfileMenuView> menu;
};

/// A client's one channel from the session. Called on any session thread (worker, write
/// queue, library thread, presence thread) with no session lock held. It must return at once:
/// copy the event to the client's own thread (a queued call) and handle it there. It may call
/// intents and state reads; it must not wait for the session.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    virtual void sessionEvent(const SessionEvent& event) = 0;
};

/// What a client may ask. Every intent is queued on the worker in the order sent and gets
/// one IntentDone event with its id.
struct Intent {
    enum class Kind {
        Apply,            ///< write the image's changes to the keyboard
        SwitchProfile,    ///< `value`: profile 0..2 (asks about unapplied changes first);
                          ///< one sent while that question is open joins it
        PressProfile,     ///< `value`: profile button 0..2 (also the lighting of that profile)
        Restore,          ///< `path`: a profile file, written to all three profiles
        Backup,           ///< `path`: the image written to a profile file; a failure is told
                          ///< unless `value` is 1 (the firmware updater tells its own)
        Default,          ///< `codes`: the shown keys back to their defaults (asks first)
        Lighting,         ///< `lighting`
        Reload,           ///< read everything from the keyboard again, as on its arrival
        SetActiveProfile, ///< `value`: profile 0..2 on the keyboard, never asking (automatic
                          ///< switching, D-Bus); without unapplied edits the window follows,
                          ///< with them the edits stay and the window keeps their profile
    };
    Kind kind = Kind::Apply;
    int value = 0;
    std::filesystem::path path;
    std::vector<uint16_t> codes;
    LightingChange lighting;
};

/// An intent of `kind` with `value` (the other fields empty).
inline Intent MakeIntent(Intent::Kind kind, int value = 0)
{
    Intent intent;
    intent.kind = kind;
    intent.value = value;
    return intent;
}

/// The session's state as last reported (any thread; copies, never waits for device work).
struct SessionState {
    int devices = 0;
    int activeProfile = -1; ///< the last switch the keyboard took
    int editedProfile = -1;
    bool modified = false;
    bool busy = false;
    std::shared_ptr<const LightingState> lighting;
    std::shared_ptr<const KeyView> keys;
};

class KeyboardSession {
public:
    virtual ~KeyboardSession() = default;

    /// Any thread. Queues `intent`; returns its id (never 0), which the IntentDone event
    /// names. Returns 0 only after `shutDown` began: the intent is not run and no event follows.
    virtual uint64_t send(Intent intent) = 0;

    /// Any thread; no lock held across I/O, so it returns at once.
    virtual SessionState state() const = 0;

    /// Any thread. Adds a listener; it hears every event from then on. The listener must
    /// outlive its registration.
    virtual void addListener(SessionListener& listener) = 0;
    /// Any thread but the listener's own call. Returns once no call into `listener` runs and
    /// none will start: after it the listener may be destroyed.
    virtual void removeListener(SessionListener& listener) = 0;

    /// Any thread. Intents not yet started are dropped (each gets IntentDone with 0); the one
    /// running ends; lighting writes already queued go out while the keyboard answers, within
    /// `budget`; a keyboard that does not answer is cut off when the budget ends. Questions
    /// get their default answer. No event is sent after it returns. Calling it again does
    /// nothing.
    virtual void shutDown(std::chrono::milliseconds budget) = 0;
};

} // namespace hx1::session
