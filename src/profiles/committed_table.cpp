// The encoder's view of the committed image. Kept apart from the device writer because the
// keyboard model's and the device map's headers cannot share one translation unit.
#include "keyboard/key_record.h"
#include "profiles/key_configuration.h"

namespace hx1 {

ProfileKeyTable EncodeCommittedTable(const ProfileKeyTable& defaults,
                                     const ProfileKeyTable& current,
                                     const CommittedImage& committed, size_t profile,
                                     bool keepUnmatchedSlots)
{
    return EncodeTable(defaults, current, committed.body.group(profile),
                       [&](uint32_t id) { return MacroPosition(committed.macros, id); },
                       keepUnmatchedSlots);
}

} // namespace hx1
