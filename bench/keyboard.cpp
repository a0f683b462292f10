// Decoding and encoding of the three profile key tables, as done on every reload and Apply.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "keyboard/key_record.h"

namespace {

using hx1::KeyEntry;
using hx1::KeyTable;

// Three tables that differ from the default matrix in many slots with every record kind.
std::array<KeyTable, 3> ProfileTables()
{
    // Eight records of three bytes, used as they stand and cycled over the changed slots.
    const std::array<std::array<uint8_t, 3>, 8> records = {{
        {0x02, 0x01, 0x02},
        {0x05, 0x01, 0x03},
        {0x03, 0xE9, 0x00},
        {0x01, 0x05, 0xFF},
        {0x02, 0x02, 0x2C},
        {0x05, 0x02, 0x00},
        {0x05, 0x05, 0x04},
        {0x00, 0x00, 0x00},
    }};
    std::array<KeyTable, 3> tables;
    for (size_t p = 0; p < tables.size(); ++p) {
        tables[p] = hx1::BuiltInDefaultMatrix();
        // Profile p overwrites every third slot starting at p, so the tables change different slot
        // sets: p = 0 changes slots 0, 3, 6 and so on, and p = 1 changes slots 1, 4, 7 and so on.
        for (size_t slot = p; slot < hx1::KeySlotCount; slot += 3) {
            // The record is picked by (slot + p) % 8: for p = 1 and slot 4 that is record 5.
            const auto& r = records[(slot + p) % records.size()];
            for (size_t i = 0; i < hx1::KeyRecordSize; ++i) {
                tables[p][slot * hx1::KeyRecordSize + i] = r[i];
            }
        }
    }
    return tables;
}

void DecodeEncodeThreeTables(benchmark::State& state)
{
    const std::array<KeyTable, 3> tables = ProfileTables();
    const KeyTable& defaults = hx1::BuiltInDefaultMatrix();
    // One vector holds all three groups, with group p starting at p * KeyEntriesPerGroup.
    std::vector<KeyEntry> groups(hx1::KeyEntryCount);
    const hx1::MacroPositionLookup macroPosition = [](uint32_t id) {
        // Ids 1 to 4 map to positions 0 to 3; every other id maps to 0.
        return static_cast<uint8_t>(id > 0 && id <= 4 ? id - 1 : 0);
    };
    for (auto _ : state) {
        for (size_t p = 0; p < tables.size(); ++p) {
            KeyEntry* group = groups.data() + p * hx1::KeyEntriesPerGroup;
            hx1::DecodeTable(tables[p], defaults, group);
            KeyTable out = hx1::EncodeTable(defaults, tables[p], group, macroPosition);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    // Each table is decoded and encoded once per iteration, so every iteration counts 3 tables ×
    // KeyTableSize bytes × 2 passes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 *
                            static_cast<int64_t>(hx1::KeyTableSize) * 2);
}
BENCHMARK(DecodeEncodeThreeTables);

} // namespace

BENCHMARK_MAIN();
