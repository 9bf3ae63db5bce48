/*
 * Walks through a zip archive with minizip, which reads either a file or, through the callbacks
 * below, a copy of the archive in memory. After an open, first and next select a member and load
 * its name and size; readCurrent and extractCurrent work on that selection and depend on both
 * values, so a successful move has to come before them. Each open closes the previous archive.
 */
#include "serverLib/Qeb/classifiers/ZipArchiveReader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// An archive image in memory with the unzip layer's read position.
struct ZipMemoryImage {
    std::vector<uint8_t> bytes; // the archive
    uint64_t pos = 0;           // read position
};

namespace {

ZipMemoryImage* image(voidpf stream) { return static_cast<ZipMemoryImage*>(stream); }

voidpf memOpen(voidpf opaque, const void*, int mode)
{
    // Reading is the one mode accepted; a null stream makes the open fail.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    image(opaque)->pos = 0;
    // The image itself serves as the stream that the other callbacks receive.
    return opaque;
}

uLong memRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* m = image(stream);
    const uint64_t total = m->bytes.size();
    // Gives 0 at or past the end, so the subtraction cannot wrap. A read of 16 bytes with 10 left
    // returns 10.
    const uint64_t left = m->pos < total ? total - m->pos : 0;
    const uLong n = static_cast<uLong>(std::min<uint64_t>(left, size));
    if (n)
        std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return n;
}

uLong memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T memTell(voidpf, voidpf stream) { return image(stream)->pos; }

long memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* m = image(stream);
    const uint64_t total = m->bytes.size();
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = m->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = total; break;
    default: return -1;
    }
    // Comparing with the room left avoids a sum that could wrap. With 100 bytes and a base of 40,
    // an offset of 60 reaches the end and 61 fails; from the end, 0 is the one offset accepted.
    if (base > total || offset > total - base)
        return -1;
    m->pos = base + offset;
    return 0;
}

// Frees nothing, because the reader's memory_ owns the image.
int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf) { return 0; }

bool makeFolder(const std::string& path)
{
    // An existing entry is no error yet, since it may be a folder from an earlier member.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    // lstat does not follow a symbolic link, so a link to a folder is refused just like a plain
    // file.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

ZipArchiveReader::ZipArchiveReader() = default;

ZipArchiveReader::~ZipArchiveReader() { close(); }

bool ZipArchiveReader::isOpen() const { return zip_ != nullptr; }

void ZipArchiveReader::close()
{
    // Must come before the image is released, because unzClose still calls the close callback with
    // it.
    if (zip_)
        unzClose(static_cast<unzFile>(zip_));
    zip_ = nullptr;
    memory_.reset();
    name_.clear();
    size_ = 0;
}

bool ZipArchiveReader::openFile(const std::string& path)
{
    close();
    zip_ = unzOpen64(path.c_str());
    return zip_ != nullptr;
}

bool ZipArchiveReader::openMemory(std::span<const uint8_t> bytes)
{
    // Runs before the empty test, so an empty image closes the previous archive too.
    close();
    if (bytes.empty())
        return false;
    memory_ = std::make_unique<ZipMemoryImage>();
    memory_->bytes.assign(bytes.begin(), bytes.end());
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = memOpen;
    funcs.zread_file = memRead;
    funcs.zwrite_file = memWrite;
    funcs.ztell64_file = memTell;
    funcs.zseek64_file = memSeek;
    funcs.zclose_file = memClose;
    funcs.zerror_file = memError;
    // minizip copies the function table, so funcs may be local, but this pointer must stay valid
    // until unzClose. The image lives on the heap and does not move.
    funcs.opaque = memory_.get();
    zip_ = unzOpen2_64("memory", &funcs);
    if (!zip_) {
        // Releases the image that was copied for the failed open.
        close();
        return false;
    }
    return true;
}

bool ZipArchiveReader::loadCurrentInfo()
{
    unz_file_info64 info{};
    char buf[1024];
    if (unzGetCurrentFileInfo64(static_cast<unzFile>(zip_), &info, buf, sizeof buf, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    const size_t n = std::min<size_t>(info.size_filename, sizeof buf - 1);
    // Stops at an embedded zero, which makes the length differ from the recorded one in the test
    // below. The name is then emptied: extractCurrent refuses such a member, while readCurrent can
    // still read it.
    name_.assign(buf, strnlen(buf, n));
    // A name cut short by the buffer or by an embedded zero is not the member's name.
    if (info.size_filename >= sizeof buf || name_.size() != info.size_filename)
        name_.clear();
    size_ = info.uncompressed_size;
    return true;
}

bool ZipArchiveReader::first()
{
    return zip_ && unzGoToFirstFile(static_cast<unzFile>(zip_)) == UNZ_OK && loadCurrentInfo();
}

bool ZipArchiveReader::next()
{
    // When there is no further member, the name and size of the last one remain.
    return zip_ && unzGoToNextFile(static_cast<unzFile>(zip_)) == UNZ_OK && loadCurrentInfo();
}

std::optional<std::vector<uint8_t>> ZipArchiveReader::readCurrent(uint64_t maxBytes)
{
    // The recorded size is checked before the buffer is allocated, so maxBytes also limits the
    // memory used.
    if (!zip_ || size_ > maxBytes)
        return std::nullopt;
    auto* z = static_cast<unzFile>(zip_);
    if (unzOpenCurrentFile(z) != UNZ_OK)
        return std::nullopt;
    std::vector<uint8_t> out(static_cast<size_t>(size_), 0);
    size_t got = 0;
    while (got < out.size()) {
        // minizip takes the length as an unsigned int, so a large member is read in steps of at
        // most 1048576 bytes.
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(out.size() - got, 1u << 20));
        const int n = unzReadCurrentFile(z, out.data() + got, chunk);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    unzCloseCurrentFile(z);
    return out;
}

bool ZipArchiveReader::isSafeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':') // a drive letter
        return false;
    size_t start = 0;
    // Compares whole steps between separators, so "a..b" passes while "a/../b" and "..\x" do not.
    // Both separators count, because extractCurrent turns backslashes into slashes. A trailing
    // separator leaves an empty last step, which is allowed.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool ZipArchiveReader::extractCurrent(const std::string& baseFolder)
{
    // Also rules out an empty name, which the look at the last character further down relies on.
    if (!zip_ || !isSafeName(name_))
        return false;
    std::string base = baseFolder;
    if (!base.empty() && base.back() != '/')
        base += '/';

    // Folders in the name, one level at a time; a file or link in their place stops the extraction.
    std::string rel = name_;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    size_t slash = rel.find('/');
    // Each part runs from the start of the name: "a/b/c.txt" makes "a" and then "a/b". The base
    // folder itself is not created here.
    while (slash != std::string::npos) {
        const std::string part = rel.substr(0, slash);
        if (!part.empty() && !makeFolder(base + part))
            return false;
        slash = rel.find('/', slash + 1);
    }
    if (rel.back() == '/')
        return true; // a folder entry

    auto* z = static_cast<unzFile>(zip_);
    if (unzOpenCurrentFile(z) != UNZ_OK)
        return false;
    const std::string path = base + rel;
    // Replaces an existing file, but O_NOFOLLOW makes the open fail when the last step is a
    // symbolic link; makeFolder has already checked the folders above it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(z);
        return false;
    }
    uint8_t buf[65536];
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(z, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        // Counts the bytes really unpacked, not the size the archive states, and tests before
        // writing, so the file never exceeds 67108864 bytes. A partial write counts as a failure.
        if (total > kMaxExtractBytes || ::write(fd, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    unzCloseCurrentFile(z);
    if (!ok && total > kMaxExtractBytes)
        ::unlink(path.c_str());
    return ok;
}
