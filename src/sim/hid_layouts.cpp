#include "sim/hid_layouts.h"

namespace hx1::sim {

namespace {

void append(std::vector<uint8_t>& to, std::initializer_list<uint8_t> bytes)
{
    to.insert(to.end(), bytes);
}

void reportId(std::vector<uint8_t>& to, uint8_t id)
{
    if (id != 0)
        append(to, {0x85, id});
}

} // namespace

std::optional<HidLayout> ParseHidLayout(const std::string& name)
{
    if (name == "one-interface")
        return HidLayout::OneInterface;
    if (name == "three-interfaces")
        return HidLayout::ThreeInterfaces;
    return std::nullopt;
}

std::vector<uint8_t> VendorCollectionDescriptor(uint8_t id)
{
    std::vector<uint8_t> d = {0x06, 0x1C, 0xFF, // usage page FF1C
                              0x09, 0x92,       // usage 92
                              0xA1, 0x01};      // collection (application)
    reportId(d, id);
    append(d, {0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, // usage 1, logical 0..255
               0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,       // 63 bytes, input (data, variable)
               0x09, 0x02, 0x95, 0x3F, 0x91, 0x02,       // usage 2, 63 bytes, output
               0xC0});
    return d;
}

std::vector<uint8_t> ConsumerCollectionDescriptor(uint8_t id)
{
    std::vector<uint8_t> d = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01}; // consumer control
    reportId(d, id);
    // An array of one 16-bit usage. The kernel refuses usage ranges above 12288 entries, so
    // the range stops at 3FF while the logical range lets every 16-bit value through.
    append(d, {0x19, 0x00, 0x2A, 0xFF, 0x03,             // usages 0..3FF
               0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00, // logical 0..FFFF
               0x75, 0x10, 0x95, 0x01, 0x81, 0x00,       // 16 bits, input (data, array)
               0xC0});
    return d;
}

std::vector<uint8_t> StatusCollectionDescriptor(uint8_t id)
{
    std::vector<uint8_t> d = {0x05, 0x08, 0x09, 0x89, 0xA1, 0x01}; // page 08, usage 89
    reportId(d, id);
    append(d, {0x09, 0x89, 0x15, 0x00, 0x26, 0xFF, 0x00, // logical 0..255
               0x75, 0x08, 0x95, 0x01, 0x91, 0x02,       // one byte, output
               0xC0});
    return d;
}

std::vector<std::vector<uint8_t>> LayoutDescriptors(HidLayout layout)
{
    if (layout == HidLayout::ThreeInterfaces)
        return {VendorCollectionDescriptor(0), ConsumerCollectionDescriptor(ConsumerReportId),
                StatusCollectionDescriptor(StatusReportId)};
    std::vector<uint8_t> all = VendorCollectionDescriptor(VendorReportId);
    for (const auto& part : {ConsumerCollectionDescriptor(ConsumerReportId),
                             StatusCollectionDescriptor(StatusReportId)})
        all.insert(all.end(), part.begin(), part.end());
    return {all};
}

} // namespace hx1::sim
