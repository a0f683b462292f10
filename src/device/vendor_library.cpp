/*
 * Opens the vendor shared object from a folder and fills a VendorEntryTable by looking up each of
 * its twelve exported names with dlsym. load() builds the path and opens the file with dlopen. It
 * wraps the handle in a shared_ptr whose deleter calls dlclose, then resolves the names in a fixed
 * order, stopping at the first one that is missing. Only when every lookup succeeds is the handle
 * moved into the returned VendorLibrary. On any failure the shared_ptr closes the library as
 * load() returns, and the error text names the path or the missing entry point.
 */
#include "device/vendor_library.h"

#include <dlfcn.h>

namespace hx1 {

bool VendorEntryTable::complete() const
{
    // Every member must be non-null, so a table filled only in part, for example by a test that
    // hands in some entry points, reports false.
    return init && end && debug && requestGetDeviceCount && requestAsyncRead &&
           deleteRequestFromUnitId && deleteRequestFromHandle && requestWriteOne && requestWrite &&
           requestStatusWrite && requestStatusGet && requestStatusSetFeature;
}

namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string* error, const std::string& path)
{
    // On failure `slot` is left untouched, so in a fresh table it stays nullptr.
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        if (error != nullptr)
            *error = "The entry point \"" + std::string(name) + "\" is missing from " + path + ".";
        return false;
    }
    // dlsym returns an object pointer; POSIX code converts it to the function pointer type like
    // this to call the entry point.
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

std::optional<VendorLibrary> VendorLibrary::load(const std::string& folder, std::string* error)
{
    std::string path = folder;
    // A separator is added only when it is missing: "lib" gives "lib/libVelhub.so" and "lib/"
    // gives the same. An empty folder leaves the bare file name, which dlopen then looks up on its
    // own search path.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += VendorLibraryFileName;

    // RTLD_NOW binds every symbol at open, so an unresolved dependency fails here rather than at a
    // later call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            // dlerror is read at once because it reports only the most recent failure.
            const char* why = dlerror();
            *error = "The vendor library " + path + " does not load" +
                     (why != nullptr ? std::string(": ") + why : std::string()) + ".";
        }
        return std::nullopt;
    }
    // From here on every return path closes the library unless ownership moves into the result.
    // Copies of VendorLibrary share this handle, and the last copy closes it.
    std::shared_ptr<void> owner(handle, [](void* h) { dlclose(h); });

    VendorLibrary library;
    VendorEntryTable& e = library.m_entries;
    // The && chain stops at the first missing name, so `error` names that one and the later slots
    // stay null.
    const bool ok =
        resolve(handle, "Init", e.init, error, path) &&
        resolve(handle, "End", e.end, error, path) &&
        resolve(handle, "Debug", e.debug, error, path) &&
        resolve(handle, "RequestGetDeviceCount", e.requestGetDeviceCount, error, path) &&
        resolve(handle, "RequestAsyncRead", e.requestAsyncRead, error, path) &&
        resolve(handle, "DeleteRequestFromUnitId", e.deleteRequestFromUnitId, error, path) &&
        resolve(handle, "DeleteRequestFromHandle", e.deleteRequestFromHandle, error, path) &&
        resolve(handle, "RequestWriteOne", e.requestWriteOne, error, path) &&
        resolve(handle, "RequestWrite", e.requestWrite, error, path) &&
        resolve(handle, "RequestStatusWrite", e.requestStatusWrite, error, path) &&
        resolve(handle, "RequestStatusGet", e.requestStatusGet, error, path) &&
        resolve(handle, "RequestStatusSetFeature", e.requestStatusSetFeature, error, path);
    if (!ok)
        return std::nullopt;
    library.m_handle = std::move(owner);
    return library;
}

} // namespace hx1
