#include "velhub/hid_descriptor.h"

#include <algorithm>

#include "velhub/velhub.h"

namespace velhub {

Collection CollectionOf(uint16_t usagePage, uint16_t usage)
{
    if (usagePage == VELHUB_VENDOR_PAGE && usage == VELHUB_VENDOR_USAGE)
        return Collection::Vendor;
    if (usagePage == VELHUB_CONSUMER_PAGE && usage == VELHUB_CONSUMER_USAGE)
        return Collection::Consumer;
    if (usagePage == VELHUB_STATUS_PAGE && usage == VELHUB_STATUS_USAGE)
        return Collection::Status;
    return Collection::Unknown;
}

namespace {

// Item types and tags of the HID report descriptor's short items.
constexpr uint8_t TypeMain = 0;
constexpr uint8_t TypeGlobal = 1;
constexpr uint8_t TypeLocal = 2;
constexpr uint8_t MainInput = 0x8;
constexpr uint8_t MainOutput = 0x9;
constexpr uint8_t MainCollection = 0xA;
constexpr uint8_t MainEndCollection = 0xC;
constexpr uint8_t GlobalUsagePage = 0x0;
constexpr uint8_t GlobalReportId = 0x8;
constexpr uint8_t GlobalPush = 0xA;
constexpr uint8_t GlobalPop = 0xB;
constexpr uint8_t LocalUsage = 0x0;
constexpr uint8_t LongItem = 0xFE;

struct Globals {
    uint16_t usagePage = 0;
    uint8_t reportId = 0;
};

void addOnce(std::vector<uint8_t>& ids, uint8_t id)
{
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

} // namespace

std::optional<ReportDescriptor> ParseReportDescriptor(const uint8_t* data, size_t length)
{
    ReportDescriptor result;
    Globals globals;
    std::vector<Globals> stack;
    std::optional<uint32_t> firstUsage;
    bool firstUsageExtended = false;
    int depth = 0;
    size_t at = 0;
    while (at < length) {
        const uint8_t prefix = data[at];
        if (prefix == LongItem) {
            if (at + 3 > length)
                return std::nullopt;
            at += 3 + size_t{data[at + 1]};
            if (at > length)
                return std::nullopt;
            continue;
        }
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > length)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value |= uint32_t{data[at + 1 + i]} << (8 * i);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        at += 1 + size;

        if (type == TypeGlobal) {
            if (tag == GlobalUsagePage) {
                globals.usagePage = static_cast<uint16_t>(value);
            } else if (tag == GlobalReportId) {
                result.numbered = true;
                globals.reportId = static_cast<uint8_t>(value);
            } else if (tag == GlobalPush) {
                stack.push_back(globals);
            } else if (tag == GlobalPop) {
                if (stack.empty())
                    return std::nullopt;
                globals = stack.back();
                stack.pop_back();
            }
        } else if (type == TypeLocal) {
            if (tag == LocalUsage && !firstUsage) {
                firstUsage = value;
                firstUsageExtended = size == 4;
            }
        } else if (type == TypeMain) {
            if (tag == MainCollection) {
                if (depth == 0) {
                    TopCollection top;
                    const uint32_t usage = firstUsage.value_or(0);
                    // A four-byte usage carries its own page in its upper half.
                    top.usagePage = firstUsageExtended ? static_cast<uint16_t>(usage >> 16)
                                                       : globals.usagePage;
                    top.usage = static_cast<uint16_t>(usage);
                    result.collections.push_back(top);
                }
                ++depth;
            } else if (tag == MainEndCollection) {
                if (depth == 0)
                    return std::nullopt;
                --depth;
            } else if ((tag == MainInput || tag == MainOutput) && depth > 0) {
                TopCollection& top = result.collections.back();
                addOnce(tag == MainInput ? top.inputIds : top.outputIds, globals.reportId);
            }
            firstUsage.reset();
            firstUsageExtended = false;
        }
    }
    if (depth != 0)
        return std::nullopt;
    return result;
}

NodeLayout::NodeLayout(const ReportDescriptor& descriptor) : m_numbered(descriptor.numbered)
{
    std::fill(std::begin(m_byId), std::end(m_byId), Collection::Unknown);
    for (const TopCollection& top : descriptor.collections) {
        const Collection c = CollectionOf(top.usagePage, top.usage);
        if (c == Collection::Unknown || m_present[index(c)])
            continue;
        m_present[index(c)] = true;
        for (uint8_t id : top.inputIds)
            if (m_byId[id] == Collection::Unknown)
                m_byId[id] = c;
        // Output goes with the collection's own output report; a collection that declares
        // none is written with the id of its input reports.
        const auto& ids = !top.outputIds.empty() ? top.outputIds : top.inputIds;
        m_outputId[index(c)] = ids.empty() ? 0 : ids.front();
        if (!m_numbered && m_unnumbered == Collection::Unknown && !top.inputIds.empty())
            m_unnumbered = c;
    }
}

Collection NodeLayout::route(const uint8_t* data, size_t length) const
{
    if (!m_numbered)
        return m_unnumbered;
    if (length == 0)
        return Collection::Unknown;
    return m_byId[data[0]];
}

std::string NodeLayout::describe() const
{
    static const char* names[] = {"vendor", "consumer", "status"};
    std::string text;
    for (Collection c : {Collection::Vendor, Collection::Consumer, Collection::Status}) {
        if (!has(c))
            continue;
        if (!text.empty())
            text += ' ';
        text += names[index(c)];
        text += m_numbered ? "(id " + std::to_string(outputId(c)) + ")" : "(no id)";
    }
    return text.empty() ? "none of the keyboard's collections" : text;
}

} // namespace velhub
