// What the D-Bus interface reaches of the running program: the keyboard's active profile, the
// window's unapplied edits, Apply and Reload. An adapter maps it onto the keyboard session.
#pragma once

#include <functional>
#include <string>

namespace hx1::desktop {

class KeyboardControl {
public:
    /// Told once when a request has finished, on any thread: success, or a sentence.
    using Done = std::function<void(bool ok, const std::string& error)>;

    virtual ~KeyboardControl() = default;
    /// The active profile 0..2, or -1 when unknown.
    virtual int activeProfile() const = 0;
    virtual bool keyboardPresent() const = 0;
    /// Whether the window holds edits not yet applied.
    virtual bool modified() const = 0;
    /// Makes profile `index` (0..2) active without asking; unapplied edits stay.
    virtual void switchProfile(int index, Done done) = 0;
    /// Apply (button 1006): the edits go to the keyboard.
    virtual void apply(Done done) = 0;
    /// Reads the keyboard again, as on its arrival.
    virtual void reload(Done done) = 0;
};

} // namespace hx1::desktop
