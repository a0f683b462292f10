// What a hidraw node carries, read from its HID report descriptor: its top-level collections
// and the report ids of each. One node may carry several collections; every handle of the node
// reads all of their input reports, so input is told apart by its report id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velhub/backend.h"

namespace velhub {

struct TopCollection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> inputIds;  // report ids of its input reports (0 on a node without ids)
    std::vector<uint8_t> outputIds; // report ids of its output reports
};

struct ReportDescriptor {
    bool numbered = false; // the descriptor declares report ids; every report starts with one
    std::vector<TopCollection> collections;
};

/// Parses the short and long items of a report descriptor. Nullopt when the items run past
/// the end or the collections do not nest.
std::optional<ReportDescriptor> ParseReportDescriptor(const uint8_t* data, size_t length);

/// Where the reports of one node go, and with which report id the library's reports leave.
class NodeLayout {
public:
    NodeLayout() : NodeLayout(ReportDescriptor{}) {}
    explicit NodeLayout(const ReportDescriptor& descriptor);

    bool numbered() const { return m_numbered; }
    bool has(Collection c) const { return m_present[index(c)]; }
    /// True when the node carries any of the keyboard's three collections.
    bool carriesAny() const
    {
        return has(Collection::Vendor) || has(Collection::Consumer) || has(Collection::Status);
    }
    /// The collection an input report read from the node belongs to; Unknown when none of
    /// the keyboard's.
    Collection route(const uint8_t* data, size_t length) const;
    /// The first byte of an output report for `c`: its report id, 0 on a node without ids.
    uint8_t outputId(Collection c) const { return m_outputId[index(c)]; }
    /// "vendor(id 4) consumer(id 3)" and the like, for people.
    std::string describe() const;

private:
    static size_t index(Collection c) { return static_cast<size_t>(c); }

    bool m_numbered = false;
    bool m_present[4] = {};
    uint8_t m_outputId[4] = {};
    Collection m_byId[256] = {};   // filled with Unknown by the constructor
    Collection m_unnumbered = Collection::Unknown;
};

} // namespace velhub
