/*
 * Builds the small recorded session the capture tests share, and supplies the byte, process and
 * file-system helpers around it. The SmallSession constructor fills a header that points at the
 * session's own members; write() then runs the real writer over it, start, stream block and end in
 * that order, and hands back the finished bytes. Tests compare those bytes directly, patch them
 * with putU32 and writeBytes, or pass the path to an external program through runTool. Temporary
 * folders and mounts are tied to object lifetime.
 */
#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"
#include "serverLib/Qeb/records/RecordBodies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <array>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets a monitored band's edges through its capture body (the fields are the sensor link's).
void setEdges(MonitoredBand& band, uint32_t left, uint32_t right)
{
    // All 41 bytes start at zero, so only the edges and the point count differ from an empty band;
    // the body is then read at version 1.22 by the same routine that decodes captures.
    std::vector<uint8_t> body(41, 0);
    putU32(body, 17, left);
    putU32(body, 21, right);
    putU32(body, 33, 1); // points
    FILE* f = fmemopen(body.data(), body.size(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(RecordBodies::diskIO(std::fread, f, 1, 22, band));
    std::fclose(f);
}

} // namespace

TempFolder::TempFolder()
{
    std::string t = (std::filesystem::temp_directory_path() / "capture-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
    // path_ can be taken only afterwards.
    if (!mkdtemp(t.data()))
        std::abort();
    path_ = t;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

SmallSession::SmallSession()
{
    radio.leftKHz = 2400000;
    radio.rightKHz = 2500000;
    radio.serial[0] = 0x5A;
    masterRadio.leftKHz = 5000000;
    masterRadio.rightKHz = 5900000;
    // The centre is (2450000 + 2550000) / 2 = 2500000 kHz, exactly the radio band's right edge,
    // which exercises the boundary of the band matching.
    setEdges(onEdge, 2450000, 2550000);
    setEdges(outside, 900000, 950000);
    status.description = L"platform";
    NsiClient client;
    client.isMaster = 1;
    std::wcscpy(client.address, L"127.0.0.1");
    client.port = 4321;
    // One 16-bit group per version part, highest first: 4.1.2.3. Stored little-endian, it begins
    // with the bytes 03 00 02 00.
    header.consoleVersion = 0x0004000100020003ull;
    header.zone.timezone = -3600;
    header.zone.daylight = 1;
    header.zone.dstbias = -3600;
    header.zone.standardName = "CET";
    header.zone.daylightName = "CEST";
    header.clients = {client};
    // From here the header keeps addresses of this object's members, so it is usable only while
    // the session lives, and a copied header still points into the original.
    header.nsiConfig = &nsi;
    header.wifiNics = &nics;
    header.sensorStatus = &status;
    header.radioBands = {&radio};
    header.monitoredBands = {&onEdge, &outside};
    header.settings = {'a', 'b', 'c'};
    header.configFiles = {CaptureConfigFile{L"v.xml", {'1', '2'}}};
    header.initTime = 100;
    header.startTime = 200;
}

std::vector<uint8_t> SmallSession::write(const std::filesystem::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    EXPECT_EQ(CaptureFileWriter::writeStart(f, header), CaptureFileWriter::Result::ok);
    // The stream collects its init block and messages in a side file next to the capture; writeEnd
    // takes them from the block, so both must be added before it.
    StreamBlockFile block(path.string() + ".s0");
    EXPECT_TRUE(block.writeInit([](FILE* b) { return std::fputc('I', b) != EOF; }));
    EXPECT_TRUE(block.addMessage(300, [](FILE* b) { return std::fwrite("xy", 1, 2, b) == 2; }));
    EXPECT_GT(CaptureFileWriter::writeEnd(f, 400, {{0x1FE02u, &block}}), 0);
    // Closing flushes the buffered output; reading the path earlier could miss the tail.
    std::fclose(f);
    return readBytes(path);
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    // Least significant byte first; at() throws when the four bytes do not fit, so a wrong offset
    // cannot write past the vector.
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args)
{
    std::string command = program;
    // The quotes stop the shell from splitting a path at its spaces.
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return {-1, {}};
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    // The pipe is drained to its end before pclose, since a program with much output would
    // otherwise block on a full pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

ToolRun runCapinfo(const std::filesystem::path& path) { return runTool(CAPINFO_PROGRAM, {path.string()}); }

TmpfsMount::TmpfsMount(const std::string& size)
{
    char folder[] = "/tmp/kestrane-lowdisk-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    path_ = folder;
    // Mounting needs privileges. On failure the folder remains, path_ is set and mounted_ stays
    // false, so the destructor still removes the folder.
    mounted_ = ::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH lets the unmount succeed with files still open; it must precede rmdir, which
    // cannot remove a mount point.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        ::rmdir(path_.c_str());
}

bool fillUp(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> chunk(65536, 'f');
    size_t size = chunk.size();
    // Each failed write halves the chunk, from 65536 down to 1 and then 0, so the last free bytes
    // are used too. The file is left in place to hold the space.
    while (size > 0)
        if (::write(fd, chunk.data(), size) < 0)
            size /= 2;
    ::close(fd);
    return true;
}
