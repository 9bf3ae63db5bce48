#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// The console's own diagnostic trace, "BVConsole.txt" in the logs folder: UTF-16LE with a
// byte-order mark, CR LF line ends, started afresh at every program start (the previous run's
// file survives as BVConsole1.txt, at most nine old files), rolled over beyond 10,000,000 bytes.
// Writers (BTraceLog) on any thread share one formatting buffer and the file under one lock.
class BTraceLogSingleton {
public:
    static constexpr std::size_t kBufferChars = 4096;
    static constexpr std::uint64_t kRollOverBytes = 10000000;
    static constexpr int kFlushEvery = 51;
    static constexpr std::chrono::milliseconds kLockWait{3000};
    static constexpr const char* kBaseName = "BVConsole";
    static constexpr const char* kExtension = ".txt";

    // The process's trace, created on first use in the logs folder (application folder 1).
    static BTraceLogSingleton& Instance();
    // The process's trace when it exists; writers made before start-up creates it write nothing.
    static BTraceLogSingleton* Existing();
    // Writes the closing banner and deletes the process's trace.
    static void Release();

    // Rolls the older files of the logs folder and starts BVConsole.txt. Public for tests, which
    // make their own; the program uses Instance().
    BTraceLogSingleton();
    virtual ~BTraceLogSingleton();
    BTraceLogSingleton(const BTraceLogSingleton&) = delete;
    BTraceLogSingleton& operator=(const BTraceLogSingleton&) = delete;

    // Start-up hands the settings over once the settings file is read. Level and mask keep
    // their low 8 bits.
    void SetEnabled(std::uint32_t enabled) { enabled_ = enabled; }
    void SetMinimumLevel(std::uint32_t level) { minimumLevel_ = level & 0xFF; }
    void SetCategoryMask(std::uint32_t mask) { categoryMask_ = mask & 0xFF; }
    bool IsCategoryEnabled(std::uint32_t level, std::uint32_t category) const;

    const std::filesystem::path& FilePath() const { return path_; }
    bool IsOpen() const { return file_ != nullptr; }

private:
    friend class BTraceLog;

    // The shared buffer, with the lock held; null when the lock was not obtained in time.
    wchar_t* AcquireBuffer();
    void ReleaseBuffer();
    // With the lock held: rolls over when the file has grown too big, writes, releases the lock.
    void Write(const wchar_t* text);
    // With the lock held (or before other threads exist): writes with CR LF line ends.
    void WriteLines(const wchar_t* text);
    void Open();
    static void RollFiles();

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    int writeCount_ = 0;
    std::uint32_t categoryMask_ = 0xFFFFFFFF;
    std::uint32_t minimumLevel_ = 1;
    std::uint32_t enabled_ = 1;
    std::timed_mutex lock_;
    std::unique_ptr<wchar_t[]> buffer_;
};
