// The hidraw nodes of attached HX-1 keyboards, found in sysfs: each node's HID device, its
// report descriptor, and whether this user may open it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velhub {

struct HidrawNode {
    std::string name;                // "hidraw3"
    std::string devnode;             // "/dev/hidraw3"
    std::filesystem::path hidDevice; // the HID device the node belongs to, in sysfs
    std::vector<uint8_t> descriptor; // its report descriptor
};

struct SysfsRoots {
    std::filesystem::path hidrawClass = "/sys/class/hidraw";
    std::filesystem::path dev = "/dev";
};

/// True when the HID device at `hidDevice` (a sysfs folder) is an HX-1: its uevent's HID_ID
/// names vendor 0C45 and product 5004, on any bus.
bool IsKeyboardHidDevice(const std::filesystem::path& hidDevice);

/// The node `name` ("hidraw3") when its HID parent is an HX-1; nullopt otherwise or when it
/// has gone.
std::optional<HidrawNode> KeyboardNode(const std::string& name, const SysfsRoots& roots = {});

/// Every hidraw node of an HX-1, in the order of their numbers.
std::vector<HidrawNode> FindKeyboardNodes(const SysfsRoots& roots = {});

/// Opens `devnode` read-write and closes it again: 0 when it opens, else the errno.
int TryOpenNode(const std::string& devnode);

/// True when the vendor library uses real keyboards (VELHUB_DEVICE unset, empty or "hidraw"),
/// an HX-1 is attached and one of its nodes cannot be opened by this user: the user must be
/// told how to get access, as the keyboard otherwise looks absent. A node that is missing or
/// whose device is gone (ENOENT, ENODEV, ENXIO) belongs to a keyboard being unplugged or still
/// arriving: sysfs lists it a little longer than the device lives, so it does not count.
bool KeyboardPresentButUnopenable(const SysfsRoots& roots = {});

} // namespace velhub
