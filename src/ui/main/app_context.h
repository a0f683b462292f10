// What the application object builds before the main window and hands to it: the paths, the
// registry key, the two image locks, the process flags and the single-instance lock.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "device/transact.h"
#include "profiles/profile_image.h"
#include "shell/named_events.h"
#include "shell/paths.h"
#include "shell/settings.h"

namespace hx1 {
class Prompter;
class UrlOpener;
class SingleInstance;
} // namespace hx1

namespace hx1::ui {

struct AppContext {
    ProgramPaths program;
    UserPaths user;
    RegistryKey registry;
    ImageLock imageLock;
    CommitLock commitLock;
    /// False: the first arrival of the keyboard opens the window.
    std::atomic<bool> autoOpenDone{false};
    /// The single-instance lock, released by the exit sequence (may be null).
    SingleInstance* instance = nullptr;
    /// The private per-user folder of the lock and the socket; when set, the link shares its
    /// sequences with other processes (hx1ctl) through a lock file in it.
    std::filesystem::path runtimeFolder;
    /// Prefix of the 208 named events (tests use their own).
    std::string sharedEventPrefix = SharedEventPrefix;
    /// Message boxes and the desktop's URL opener; null means the real ones.
    Prompter* prompter = nullptr;
    UrlOpener* urlOpener = nullptr;
    /// Timer 1052's periods; tests may shorten them.
    int previewFirstMs = 100;
    int previewMs = 50;
    /// How long a shown main window keeps a picture it decoded whole before its buttons cut
    /// their own areas of it and it goes: a pointer moving over key after key decodes the
    /// hover picture once. Tests may change it.
    int pictureCutMs = 1000;
    /// True: the window's controls are made at initialisation; otherwise at the first show.
    /// Tests that drive the controls of a window left in the tray set it.
    bool controlsAtStart = false;
    /// The link's waits; tests against the in-process keyboard may shorten them.
    LinkTiming linkTiming;
    /// How long the exit lets lighting writes already queued reach a keyboard that answers.
    std::chrono::milliseconds exitWriteBudget{700};

    AppContext(ProgramPaths p, UserPaths u)
        : program(std::move(p)), user(std::move(u)),
          registry(RegistryKey::Open(user.configFolder()))
    {
    }
};

} // namespace hx1::ui
