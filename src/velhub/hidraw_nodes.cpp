#include "velhub/hidraw_nodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "velhub/hid_descriptor.h"
#include "velhub/velhub.h"

namespace velhub {

namespace fs = std::filesystem;

namespace {

// "hidraw12" -> 12, for ordering nodes as the kernel numbered them.
unsigned long nodeNumber(const std::string& name)
{
    const size_t digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : std::strtoul(name.c_str() + digits, nullptr, 10);
}

} // namespace

bool IsKeyboardHidDevice(const fs::path& hidDevice)
{
    std::ifstream uevent(hidDevice / "uevent");
    for (std::string line; std::getline(uevent, line);) {
        // HID_ID=0003:00000C45:00005004 (bus, vendor, product in hex).
        if (line.rfind("HID_ID=", 0) != 0)
            continue;
        const std::string id = line.substr(7);
        const size_t first = id.find(':');
        const size_t second = first == std::string::npos ? first : id.find(':', first + 1);
        if (second == std::string::npos)
            return false;
        char* end = nullptr;
        const unsigned long vendor = std::strtoul(id.c_str() + first + 1, &end, 16);
        if (end != id.c_str() + second)
            return false;
        const unsigned long product = std::strtoul(id.c_str() + second + 1, &end, 16);
        return *end == '\0' && vendor == VELHUB_VENDOR_ID && product == VELHUB_PRODUCT_ID;
    }
    return false;
}

std::optional<HidrawNode> KeyboardNode(const std::string& name, const SysfsRoots& roots)
{
    std::error_code ec;
    const fs::path hid = fs::canonical(roots.hidrawClass / name / "device", ec);
    if (ec || !IsKeyboardHidDevice(hid))
        return std::nullopt;
    HidrawNode node;
    node.name = name;
    node.devnode = (roots.dev / name).string();
    node.hidDevice = hid;
    std::ifstream in(hid / "report_descriptor", std::ios::binary);
    if (!in)
        return std::nullopt;
    node.descriptor.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return node;
}

std::vector<HidrawNode> FindKeyboardNodes(const SysfsRoots& roots)
{
    std::vector<HidrawNode> nodes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(roots.hidrawClass, ec)) {
        if (auto node = KeyboardNode(entry.path().filename().string(), roots))
            nodes.push_back(std::move(*node));
    }
    std::sort(nodes.begin(), nodes.end(), [](const HidrawNode& a, const HidrawNode& b) {
        return nodeNumber(a.name) < nodeNumber(b.name);
    });
    return nodes;
}

int TryOpenNode(const std::string& devnode)
{
    const int fd = ::open(devnode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

bool KeyboardPresentButUnopenable(const SysfsRoots& roots)
{
    const char* device = std::getenv("VELHUB_DEVICE");
    if (device != nullptr && *device != '\0' && std::string(device) != "hidraw")
        return false;
    const auto nodes = FindKeyboardNodes(roots);
    return std::any_of(nodes.begin(), nodes.end(), [](const HidrawNode& n) {
        const auto parsed = ParseReportDescriptor(n.descriptor.data(), n.descriptor.size());
        // Only the nodes the library opens matter; the typing interface is not one of them.
        if (!parsed || !NodeLayout(*parsed).carriesAny())
            return false;
        const int error = TryOpenNode(n.devnode);
        return error != 0 && error != ENOENT && error != ENODEV && error != ENXIO;
    });
}

} // namespace velhub
