// Report descriptors of every way the keyboard may lay out its collections, and where the
// reports of each node go.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/hid_layouts.h"
#include "support/case_name.h"
#include "velhub/hid_descriptor.h"
#include "velhub/hidraw_nodes.h"

namespace {

using velhub::Collection;
using Bytes = std::vector<uint8_t>;
using namespace hx1::sim;

// Concatenates descriptors in order, putting several collections on one node as a single
// descriptor.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A boot keyboard collection (page 1, usage 6) with report id 1: another device's reports
// on the same node.
const Bytes BootKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07,
                            0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
                            0x95, 0x08, 0x81, 0x02, 0xC0};

// The vendor collection written another way: its usage as one four-byte item carrying the
// page, a nested logical collection, the page changed inside a push and restored by the pop,
// and a long item the parser must step over.
const Bytes VendorWrittenOtherwise = {
    0x0B, 0x92, 0x00, 0x1C, 0xFF,       // usage FF1C:0092 as one item
    0xA1, 0x01, 0x85, 0x07,             // collection (application), report id 7
    0xA4, 0x05, 0x01, 0xB4,             // push, usage page 1, pop
    0xFE, 0x02, 0x10, 0xAA, 0xBB,       // long item of two bytes
    0xA1, 0x02,                         // collection (logical)
    0x09, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02, //   input
    0xC0,                               // end (logical)
    0x09, 0x02, 0x95, 0x3F, 0x91, 0x02, // output
    0xC0};

// One report's bytes and the collection the layout must route it to.
struct Route {
    Bytes report;
    Collection to;
};

// what names the case for the test name; numbered says whether the descriptor uses report ids;
// present lists the keyboard collections expected; outputIds gives the expected output id per
// collection; routes lists reports to route.
struct LayoutCase {
    std::string what;
    Bytes descriptor;
    bool numbered;
    std::vector<Collection> present;
    std::vector<std::pair<Collection, uint8_t>> outputIds;
    std::vector<Route> routes;
};

class NodeLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Parses the descriptor, builds a NodeLayout from it, and checks the use of ids, the presence of
// each of the three collections, carriesAny, the output ids and the route of every listed report.
TEST_P(NodeLayouts, FindCollectionsAndRouteByReportId)
{
    const LayoutCase& c = GetParam();
    const auto parsed = velhub::ParseReportDescriptor(c.descriptor.data(), c.descriptor.size());
    ASSERT_TRUE(parsed);
    const velhub::NodeLayout layout(*parsed);
    EXPECT_EQ(layout.numbered(), c.numbered);
    // Collections missing from present must be reported absent, so extra detections fail too.
    for (Collection k : {Collection::Vendor, Collection::Consumer, Collection::Status}) {
        const bool expected = std::find(c.present.begin(), c.present.end(), k) != c.present.end();
        EXPECT_EQ(layout.has(k), expected) << "collection " << static_cast<int>(k);
    }
    EXPECT_EQ(layout.carriesAny(), !c.present.empty());
    for (const auto& [k, id] : c.outputIds)
        EXPECT_EQ(layout.outputId(k), id) << "collection " << static_cast<int>(k);
    for (const Route& r : c.routes)
        EXPECT_EQ(layout.route(r.report.data(), r.report.size()), r.to)
            << "report starting " << (r.report.empty() ? -1 : int{r.report[0]});
}

// With ids, a report routes by its first byte alone, so {4, 0xFF, 0x02} stays vendor; without ids
// every report goes to the node's one collection whatever its first byte, and its output id is 0;
// reports with the status id route to Unknown in every case listed; the swapped case shows that
// ids come from the descriptor, not fixed numbers.
const LayoutCase LayoutCases[] = {
    {"three collections on one node",
     LayoutDescriptors(HidLayout::OneInterface)[0],
     true,
     {Collection::Vendor, Collection::Consumer, Collection::Status},
     {{Collection::Vendor, 4}, {Collection::Status, 5}},
     {{{4, 0x10, 0x00, 0x01}, Collection::Vendor},
      {{3, 0xFF, 0x02}, Collection::Consumer},
      // A vendor answer whose bytes look like a consumer usage stays a vendor answer.
      {{4, 0xFF, 0x02}, Collection::Vendor},
      {{5, 0x03}, Collection::Unknown},
      {{1, 0x00}, Collection::Unknown}}},
    {"vendor alone without report ids",
     LayoutDescriptors(HidLayout::ThreeInterfaces)[0],
     false,
     {Collection::Vendor},
     {{Collection::Vendor, 0}},
     {{{3, 0xFF, 0x02}, Collection::Vendor}, {{0x10, 0x2C}, Collection::Vendor}}},
    {"consumer alone with its id",
     LayoutDescriptors(HidLayout::ThreeInterfaces)[1],
     true,
     {Collection::Consumer},
     {{Collection::Consumer, 3}},
     {{{3, 0x01, 0x04}, Collection::Consumer}, {{4, 0x01, 0x04}, Collection::Unknown}}},
    {"status alone",
     LayoutDescriptors(HidLayout::ThreeInterfaces)[2],
     true,
     {Collection::Status},
     {{Collection::Status, 5}},
     {{{5, 0x02}, Collection::Unknown}}},
    {"consumer alone without report ids",
     ConsumerCollectionDescriptor(0),
     false,
     {Collection::Consumer},
     {{Collection::Consumer, 0}},
     {{{0xFF, 0x02}, Collection::Consumer}}},
    {"vendor and consumer on one node with status elsewhere",
     Join({ConsumerCollectionDescriptor(3), VendorCollectionDescriptor(4)}),
     true,
     {Collection::Vendor, Collection::Consumer},
     {{Collection::Vendor, 4}},
     {{{4, 0x00}, Collection::Vendor}, {{3, 0x11, 0x18}, Collection::Consumer}}},
    {"vendor and status on one node with their ids swapped",
     Join({StatusCollectionDescriptor(4), VendorCollectionDescriptor(9)}),
     true,
     {Collection::Vendor, Collection::Status},
     {{Collection::Vendor, 9}, {Collection::Status, 4}},
     {{{9, 0x00}, Collection::Vendor}, {{4, 0x00}, Collection::Unknown}}},
    {"a boot keyboard beside the vendor collection",
     Join({BootKeyboard, VendorCollectionDescriptor(4)}),
     true,
     {Collection::Vendor},
     {{Collection::Vendor, 4}},
     {{{1, 0, 0, 0x04}, Collection::Unknown}, {{4, 0x01}, Collection::Vendor}}},
    {"vendor collection written otherwise",
     VendorWrittenOtherwise,
     true,
     {Collection::Vendor},
     {{Collection::Vendor, 7}},
     {{{7, 0x01}, Collection::Vendor}, {{4, 0x01}, Collection::Unknown}}},
    {"no collection of the keyboard", BootKeyboard, true, {}, {}, {{{1, 0}, Collection::Unknown}}},
};

// Each instance is named from its case's what.
INSTANTIATE_TEST_SUITE_P(Descriptors, NodeLayouts, ::testing::ValuesIn(LayoutCases),
                         hx1::test::CaseNameFromWhat{});

// Truncated items and unbalanced collections or push and pop make the parse fail, while an empty
// descriptor parses to a result with no collections, which is not a failure.
TEST(ReportDescriptor, RefusesItemsThatRunPastTheEndOrDoNotNest)
{
    const std::pair<const char*, Bytes> bad[] = {
        {"item cut short", {0x06, 0x1C}},
        {"long item cut short", {0xFE, 0x05, 0x10, 0x00}},
        {"end without collection", {0xC0}},
        {"collection never ended", {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01}},
        {"pop without push", {0xB4}},
    };
    for (const auto& [what, bytes] : bad)
        EXPECT_FALSE(velhub::ParseReportDescriptor(bytes.data(), bytes.size())) << what;
    const Bytes empty;
    const auto none = velhub::ParseReportDescriptor(empty.data(), 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->collections.empty());
}

// Collections are listed in descriptor order with their input and output ids, and the consumer
// collection has no output id; describe joins the same facts into one line.
TEST(ReportDescriptor, OneInterfaceListsEachCollectionWithItsIds)
{
    const Bytes d = LayoutDescriptors(HidLayout::OneInterface)[0];
    const auto parsed = velhub::ParseReportDescriptor(d.data(), d.size());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->collections.size(), 3u);
    EXPECT_EQ(parsed->collections[0].usagePage, 0xFF1C);
    EXPECT_EQ(parsed->collections[0].usage, 0x92);
    EXPECT_EQ(parsed->collections[0].inputIds, Bytes{4});
    EXPECT_EQ(parsed->collections[0].outputIds, Bytes{4});
    EXPECT_EQ(parsed->collections[1].usagePage, 0x0C);
    EXPECT_EQ(parsed->collections[1].inputIds, Bytes{3});
    EXPECT_TRUE(parsed->collections[1].outputIds.empty());
    EXPECT_EQ(parsed->collections[2].usagePage, 0x08);
    EXPECT_EQ(parsed->collections[2].usage, 0x89);
    EXPECT_EQ(parsed->collections[2].outputIds, Bytes{5});
    EXPECT_EQ(velhub::NodeLayout(*parsed).describe(), "vendor(id 4) consumer(id 3) status(id 5)");
}

// A sysfs tree in a temporary folder: class/hidraw/<node>/device -> devices/<hid device>.
class FakeSysfs : public ::testing::Test {
protected:
    // mkdtemp makes a unique folder, and roots point the node search at class/hidraw and dev under
    // it instead of the system's.
    void SetUp() override
    {
        char pattern[] = "/tmp/hx1-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        roots.hidrawClass = root / "class" / "hidraw";
        roots.dev = root / "dev";
        std::filesystem::create_directories(roots.hidrawClass);
        std::filesystem::create_directories(roots.dev);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Writes the uevent with the given HID_ID and the raw descriptor, links the node's device
    // entry to that folder, and makes an empty device file unless devnode is false, which gives a
    // node sysfs lists but whose device file is absent.
    void addNode(const std::string& name, const std::string& hidId, const Bytes& descriptor,
                 bool devnode = true)
    {
        const auto hid = root / "devices" / ("hid-" + name);
        std::filesystem::create_directories(hid);
        std::ofstream(hid / "uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId
                                      << "\nHID_NAME=test\n";
        std::ofstream(hid / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()),
                   static_cast<std::streamsize>(descriptor.size()));
        std::filesystem::create_directories(roots.hidrawClass / name);
        std::filesystem::create_directory_symlink(hid, roots.hidrawClass / name / "device");
        if (devnode)
            std::ofstream(roots.dev / name) << "";
    }

    std::filesystem::path root;
    velhub::SysfsRoots roots;
};

// Vendor and product must both match, while the first field may differ (0005 on hidraw5 is kept);
// the result is sorted by node number, so hidraw10 comes after hidraw5 though it sorts first as
// text.
TEST_F(FakeSysfs, FindsOnlyTheKeyboardsNodesInNumberOrder)
{
    const auto three = LayoutDescriptors(HidLayout::ThreeInterfaces);
    addNode("hidraw10", "0003:00000C45:00005004", three[2]);
    addNode("hidraw2", "0003:00000C45:00005004", three[0]);
    addNode("hidraw3", "0003:0000046D:0000C52B", three[1]);  // another vendor's receiver
    addNode("hidraw4", "0003:00000C45:00005005", three[1]);  // same vendor, other product
    addNode("hidraw5", "0005:00000C45:00005004", three[1]);  // the keyboard on another bus
    const auto nodes = velhub::FindKeyboardNodes(roots);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].name, "hidraw2");
    EXPECT_EQ(nodes[1].name, "hidraw5");
    EXPECT_EQ(nodes[2].name, "hidraw10");
    EXPECT_EQ(nodes[0].devnode, (roots.dev / "hidraw2").string());
    EXPECT_EQ(nodes[0].descriptor, three[0]);
    EXPECT_EQ(nodes[2].descriptor, three[2]);
    // A node of another device and a node with no sysfs entry both give no result.
    EXPECT_FALSE(velhub::KeyboardNode("hidraw3", roots));
    EXPECT_FALSE(velhub::KeyboardNode("hidraw99", roots)) << "a node that has gone";
}

// Hex digits match in either case; trailing junk, a missing product field, a vendor field with
// other leading digits and an empty HID_ID are all refused.
TEST_F(FakeSysfs, HidIdMustNameVendorAndProductExactly)
{
    const std::pair<const char*, bool> ids[] = {
        {"0003:00000C45:00005004", true}, {"0003:00000c45:00005004", true},
        {"0003:00000C45:5004x", false},   {"0003:00000C45", false},
        {"0003:00010C45:00005004", false}, {"", false},
    };
    int n = 0;
    for (const auto& [id, keyboard] : ids) {
        const std::string name = "hidraw" + std::to_string(n++);
        // An empty descriptor, so only the HID_ID decides each result.
        addNode(name, id, {});
        EXPECT_EQ(velhub::KeyboardNode(name, roots).has_value(), keyboard) << id;
    }
}

TEST_F(FakeSysfs, AKeyboardWhoseNodeCannotBeOpenedIsReported)
{
    // Cleared first, so a VELHUB_DEVICE set outside the tests cannot change the answers.
    unsetenv("VELHUB_DEVICE");
    EXPECT_FALSE(velhub::KeyboardPresentButUnopenable(roots)) << "no keyboard at all";
    addNode("hidraw0", "0003:00000C45:00005004", LayoutDescriptors(HidLayout::OneInterface)[0]);
    EXPECT_FALSE(velhub::KeyboardPresentButUnopenable(roots)) << "its node opens";
    // A boot keyboard interface whose device file is missing gives no advice, since it is not an
    // interface the library opens.
    addNode("hidraw1", "0003:00000C45:00005004", BootKeyboard, false);
    EXPECT_FALSE(velhub::KeyboardPresentButUnopenable(roots))
        << "the typing interface is not opened by the library";
    // During an unplug sysfs still lists a node whose device file is gone: no access advice.
    addNode("hidraw2", "0003:00000C45:00005004", StatusCollectionDescriptor(5), false);
    // TryOpenNode returns the errno of the failed open, here ENOENT for a missing device file.
    EXPECT_EQ(velhub::TryOpenNode((roots.dev / "hidraw2").string()), ENOENT);
    EXPECT_FALSE(velhub::KeyboardPresentButUnopenable(roots)) << "a keyboard on its way out";
    // A node that is there and refuses to open. The tests may run as root, whom no file mode
    // refuses, so a directory stands in for the node.
    std::filesystem::create_directory(roots.dev / "hidraw2");
    EXPECT_EQ(velhub::TryOpenNode((roots.dev / "hidraw2").string()), EISDIR);
    // Only an open that fails on a file that is there, here with EISDIR, counts as present but
    // unopenable.
    EXPECT_TRUE(velhub::KeyboardPresentButUnopenable(roots));
    setenv("VELHUB_DEVICE", "sim", 1);
    EXPECT_FALSE(velhub::KeyboardPresentButUnopenable(roots)) << "the emulator is in use";
    // Cleared again so later cases do not run as if the emulator were in use.
    unsetenv("VELHUB_DEVICE");
}

} // namespace
