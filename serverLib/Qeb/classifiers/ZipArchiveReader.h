#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ZipMemoryImage;

// Reads a zip archive from a file or from memory (no password): its members in archive order,
// each into memory or into a file under an extraction folder. Member names are outside input:
// one that is absolute or holds a ".." step is never extracted.
class ZipArchiveReader {
public:
    // Largest member written to a file; a longer one is cut off and removed.
    static constexpr uint64_t kMaxExtractBytes = 64ull << 20;

    ZipArchiveReader();
    ~ZipArchiveReader();
    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

    bool openFile(const std::string& path);
    // The image is copied; the reader does not keep the caller's bytes.
    bool openMemory(std::span<const uint8_t> image);
    void close();
    bool isOpen() const;

    // Moves to the first or next member; false when there is none.
    bool first();
    bool next();
    // Name and uncompressed size of the current member.
    const std::string& name() const { return name_; }
    uint64_t size() const { return size_; }

    // The current member's bytes, at most maxBytes of them; none when it cannot be read or is larger.
    std::optional<std::vector<uint8_t>> readCurrent(uint64_t maxBytes);
    // Extracts the current member under the base folder, creating the folders in its name.
    bool extractCurrent(const std::string& baseFolder);

    // True for a name that stays inside the extraction folder.
    static bool isSafeName(const std::string& name);

private:
    bool loadCurrentInfo();

    void* zip_ = nullptr;
    std::unique_ptr<ZipMemoryImage> memory_;
    std::string name_;
    uint64_t size_ = 0;
};
