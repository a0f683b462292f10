// The report descriptors with which the emulator presents itself as a HID device: the three
// collections of the keyboard on one interface, or each on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx1::sim {

enum class HidLayout { OneInterface, ThreeInterfaces };

/// "one-interface" or "three-interfaces".
std::optional<HidLayout> ParseHidLayout(const std::string& name);

// Report ids of the collections where they carry one.
inline constexpr uint8_t VendorReportId = 4;
inline constexpr uint8_t ConsumerReportId = 3;
inline constexpr uint8_t StatusReportId = 5;

/// The vendor collection (page FF1C, usage 92): 63-byte input and output reports after the
/// id; `reportId` 0 declares none.
std::vector<uint8_t> VendorCollectionDescriptor(uint8_t reportId);
/// The consumer-control collection (page 0C, usage 01): one 16-bit usage per input report.
std::vector<uint8_t> ConsumerCollectionDescriptor(uint8_t reportId);
/// The status collection (page 08, usage 89): one output byte after the id.
std::vector<uint8_t> StatusCollectionDescriptor(uint8_t reportId);

/// One descriptor per interface. OneInterface: all three collections with ids 4, 3 and 5.
/// ThreeInterfaces: the vendor collection alone without report ids, consumer (id 3) and
/// status (id 5) each on an interface of their own.
std::vector<std::vector<uint8_t>> LayoutDescriptors(HidLayout layout);

} // namespace hx1::sim
