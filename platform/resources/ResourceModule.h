#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

// A language module: a shared object holding the texts (and a few images) of one language,
// looked up by numeric id through the functions that ResourceTable.h exports.
class ResourceModule {
public:
    // Null, with errorText set, when the file cannot be loaded or exports no string table.
    static std::unique_ptr<ResourceModule> load(const std::string& path, std::string* errorText = nullptr);

    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // Nullopt when the module has no string of that id.
    std::optional<std::wstring> string(std::uint32_t id) const;
    // Nullopt when the module has no image of that id.
    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const;
    const std::string& path() const { return path_; }

private:
    using StringFn = const wchar_t* (*)(std::uint32_t);
    using BitmapFn = const std::uint8_t* (*)(std::uint32_t, std::size_t*);
    ResourceModule(void* handle, std::string path, StringFn strings, BitmapFn bitmaps)
        : handle_(handle), path_(std::move(path)), strings_(strings), bitmaps_(bitmaps) {}

    void* handle_;
    std::string path_;
    StringFn strings_;
    BitmapFn bitmaps_;
};

} // namespace platform
