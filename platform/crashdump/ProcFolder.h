#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

// Walks a /proc folder (threads, open files) from inside a fatal-signal handler: system calls and a
// static buffer only, no allocation; one caller at a time.
class ProcFolder {
public:
    // Calls each(n) for every entry whose name is a number.
    template <class Each> static void ForEachNumber(const char* folder, Each each) {
        const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        alignas(8) static char entries[16384];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const Dirent64*>(entries + at);
                at += e->reclen;
                std::uint64_t number = 0;
                const char* c = e->name;
                for (; *c >= '0' && *c <= '9'; ++c) number = number * 10 + static_cast<std::uint64_t>(*c - '0');
                if (*c == '\0' && c != e->name) each(number);
            }
        }
        ::close(dir);
    }

private:
    // The kernel's getdents64 record.
    struct Dirent64 {
        std::uint64_t ino;     // inode number
        std::int64_t off;      // offset of the next record
        unsigned short reclen; // length of this record
        unsigned char type;    // file type
        char name[1];          // name, NUL-terminated
    };
};
