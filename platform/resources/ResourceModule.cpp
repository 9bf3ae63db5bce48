/*
 * Opens a language module with dlopen, resolves its look-up functions by name and forwards id
 * queries to them. The handle stays open for the life of the object, because the function pointers
 * and the data they return lie inside the loaded module.
 */
#include "ResourceModule.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<ResourceModule> ResourceModule::load(const std::string& path, std::string* errorText) {
    // RTLD_LOCAL: modules of several languages may be open at once without their symbols meeting.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (errorText) {
            // dlerror returns null when no error is pending, hence the fallback text.
            const char* e = dlerror();
            *errorText = e ? e : path + ": cannot be loaded";
        }
        return nullptr;
    }
    auto strings = reinterpret_cast<StringFn>(dlsym(handle, "kestraneResourceString"));
    auto bitmaps = reinterpret_cast<BitmapFn>(dlsym(handle, "kestraneResourceBitmap"));
    // The string table is required; a missing bitmap function is accepted and handled in bitmap().
    if (!strings) {
        if (errorText) {
            *errorText = path + ": not a language module (no string table)";
        }
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<ResourceModule>(new ResourceModule(handle, path, strings, bitmaps));
}

ResourceModule::~ResourceModule() {
    // Unmaps the module, so spans obtained from bitmap() must not be used after this.
    dlclose(handle_);
}

std::optional<std::wstring> ResourceModule::string(std::uint32_t id) const {
    const wchar_t* text = strings_(id);
    if (!text) {
        return std::nullopt;
    }
    // Copied, so unlike a bitmap span the text may outlive the module.
    return std::wstring(text);
}

std::optional<std::span<const std::uint8_t>> ResourceModule::bitmap(std::uint32_t id) const {
    if (!bitmaps_) {
        return std::nullopt;
    }
    std::size_t size = 0;
    const std::uint8_t* data = bitmaps_(id, &size);
    if (!data) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(data, size);
}

} // namespace platform
