/*
 * Loads a whole ELF core into memory and lets a test query it by address or by note type. ReadCore
 * fills a Core: its segments hold only offsets into the kept file bytes, which Memory cuts from,
 * while note contents are copied out. RegistersOf and FilesOf then decode what a note held. A
 * segment or note that overruns its bounds is reported as a test failure and left out, and reading
 * goes on where it can.
 */
#pragma once
// A core file read back as a debugger would, for the tests of the programs that write one.

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/procfs.h>
#include <sys/user.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace coredump {

// An ELF core's header, memory segments and notes.
struct Core {
    std::string bytes;
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> loads;
    std::vector<std::pair<Elf64_Word, std::string>> notes;  // type and contents, in order

    // Memory of the process as the dump holds it; empty when not all of it is there.
    std::optional<std::string> Memory(std::uint64_t address, std::size_t size) const {
        // The range must fit in the file-backed part of one segment. With 0x200 file bytes at
        // 0x1000, a read of 0x100 at 0x1100 succeeds and one of 0x101 does not; a range spanning
        // two adjacent segments is not joined.
        for (const Elf64_Phdr& p : loads)
            if (address >= p.p_vaddr && address + size <= p.p_vaddr + p.p_filesz)
                return bytes.substr(p.p_offset + (address - p.p_vaddr), size);
        return std::nullopt;
    }
    // The contents of every note of a type, in order.
    template <class T> std::vector<T> All(Elf64_Word type) const {
        std::vector<T> found;
        for (const auto& [t, contents] : notes) {
            // A longer note is accepted and only its leading sizeof(T) bytes are used.
            if (t != type || contents.size() < sizeof(T)) continue;
            T value;
            // Copied rather than cast, as the string's bytes need not be aligned for T; T must be
            // trivially copyable.
            std::memcpy(&value, contents.data(), sizeof value);
            found.push_back(value);
        }
        return found;
    }
    template <class T> std::optional<T> Note(Elf64_Word type) const {
        // The first match wins, so for thread registers this is the crashing thread when the dump
        // lists it first.
        const std::vector<T> all = All<T>(type);
        return all.empty() ? std::nullopt : std::optional<T>(all.front());
    }
    std::string Raw(Elf64_Word type) const {
        for (const auto& [t, contents] : notes)
            if (t == type) return contents;
        // A missing note and one with empty contents look the same to the caller.
        return {};
    }
};

inline Core ReadCore(const std::filesystem::path& path) {
    Core core;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    core.bytes = text.str();
    if (core.bytes.size() < sizeof core.header) return core;
    std::memcpy(&core.header, core.bytes.data(), sizeof core.header);
    for (unsigned i = 0; i < core.header.e_phnum; ++i) {
        Elf64_Phdr p{};
        const std::size_t at = core.header.e_phoff + i * sizeof p;
        if (at + sizeof p > core.bytes.size()) break;
        std::memcpy(&p, core.bytes.data() + at, sizeof p);
        if (p.p_offset + p.p_filesz > core.bytes.size()) {
            ADD_FAILURE() << "segment " << i << " runs past the file";
            continue;
        }
        if (p.p_type == PT_LOAD) core.loads.push_back(p);
        if (p.p_type != PT_NOTE) continue;
        for (std::size_t n = p.p_offset; n + sizeof(Elf64_Nhdr) <= p.p_offset + p.p_filesz;) {
            Elf64_Nhdr h{};
            std::memcpy(&h, core.bytes.data() + n, sizeof h);
            // Name and contents are each padded to 4 bytes. A 5-byte name takes 8, so the contents
            // start 12 + 8 = 20 bytes after the note; 6 bytes of contents then put the next note
            // at 28.
            const std::size_t desc = n + sizeof h + ((h.n_namesz + 3) & ~3u);
            if (desc + h.n_descsz > p.p_offset + p.p_filesz) {
                ADD_FAILURE() << "note " << h.n_type << " runs past its segment";
                // The next note's position depends on this size, so the rest of the segment can't
                // be walked.
                break;
            }
            core.notes.emplace_back(h.n_type, core.bytes.substr(desc, h.n_descsz));
            n = desc + ((h.n_descsz + 3) & ~3u);
        }
    }
    return core;
}

struct Registers {
    std::uint64_t pc = 0, sp = 0;
};

inline Registers RegistersOf(const elf_prstatus& status) {
    // pr_reg is a plain array of register words laid out like user_regs_struct, hence the byte
    // copy.
    user_regs_struct r{};
    std::memcpy(&r, &status.pr_reg, sizeof r);
#if defined(__x86_64__)
    return {r.rip, r.rsp};
#elif defined(__aarch64__)
    return {r.pc, r.sp};
#else
    return {};
#endif
}

// The mapped files of the NT_FILE note: name and range.
inline std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> FilesOf(const std::string& note) {
    std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> files;
    std::uint64_t count = 0;
    if (note.size() < 16) return files;
    std::memcpy(&count, note.data(), 8);
    // Two 8-byte words, the count and the page size, precede 24-byte entries of start, end and
    // file offset; the names follow in the same order. For two files the names begin at 16 + 48 =
    // 64.
    std::size_t name = 16 + count * 24;
    for (std::uint64_t i = 0; i < count && name < note.size(); ++i) {
        std::uint64_t triple[3];
        std::memcpy(triple, note.data() + 16 + i * 24, sizeof triple);
        const std::string path(note.c_str() + name);
        files.push_back({path, {triple[0], triple[1]}});
        name += path.size() + 1;
    }
    return files;
}

} // namespace coredump
