// The program's binding to the vendor HID service library: its twelve entry points, resolved
// by name. Production loads libVelhub.so from the program folder; tests hand in the entry
// points of an in-process emulator or a scripted transport.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "velhub/velhub.h"

namespace hx1 {

struct VendorEntryTable {
    VelhubInitFn init = nullptr;
    VelhubEndFn end = nullptr;
    VelhubDebugFn debug = nullptr;
    VelhubRequestGetDeviceCountFn requestGetDeviceCount = nullptr;
    VelhubRequestAsyncReadFn requestAsyncRead = nullptr;
    VelhubDeleteRequestFromUnitIdFn deleteRequestFromUnitId = nullptr;
    VelhubDeleteRequestFromHandleFn deleteRequestFromHandle = nullptr;
    VelhubRequestWriteOneFn requestWriteOne = nullptr;
    VelhubRequestWriteFn requestWrite = nullptr;
    VelhubRequestStatusWriteFn requestStatusWrite = nullptr;
    VelhubRequestStatusGetFn requestStatusGet = nullptr;
    VelhubRequestStatusSetFeatureFn requestStatusSetFeature = nullptr;

    /// True when all twelve entry points are set.
    bool complete() const;
};

/// The library file name looked for in the program folder.
inline constexpr const char* VendorLibraryFileName = "libVelhub.so";

/// A loaded vendor library. Keeps the shared object open for its lifetime.
class VendorLibrary {
public:
    /// Loads `folder`/libVelhub.so and resolves all twelve names. Returns nullopt when the
    /// file does not load or any name is missing; `error` then says which.
    static std::optional<VendorLibrary> load(const std::string& folder,
                                             std::string* error = nullptr);

    const VendorEntryTable& entries() const { return m_entries; }

private:
    VendorEntryTable m_entries;
    std::shared_ptr<void> m_handle;
};

} // namespace hx1
