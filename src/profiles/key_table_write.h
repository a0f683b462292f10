// Writing chosen key tables, and the macro area only when it changed: the write of a change
// that touches one profile's keys sends that profile's table alone.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "profiles/key_configuration.h"

namespace hx1 {

class DeviceLink;

/// One session: BeginSession, WriteMacroArea when `macroArea` is given, WriteKeyTable of each
/// table in order, EndSession, stopping at the first failed step (a failed macro area writes
/// no table); then the area and every table written are read back and compared. The caller
/// has already sized the area against the keyboard's capacity. Shows nothing.
WriteResult WriteKeyTables(DeviceLink& link, const std::vector<uint8_t>* macroArea,
                           const std::vector<std::pair<int, ProfileKeyTable>>& tables);

} // namespace hx1
