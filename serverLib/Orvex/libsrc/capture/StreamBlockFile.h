#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// One stream's block of a capture while the recording runs, kept in a temporary file of its
// own: init length, init block, message count, then the messages (time, payload length,
// payload). At the end it is appended to the capture behind the stream id and the block size.
// Every message reaches the file whole before addMessage returns, so a program that dies
// leaves blocks that reopen() takes up again.
class StreamBlockFile {
public:
    // Writes bytes at the file's position; false on a write error.
    using Body = std::function<bool(FILE* file)>;

    // Opens (truncates) the temporary file; the destructor closes and deletes it.
    explicit StreamBlockFile(std::string path);
    ~StreamBlockFile();
    StreamBlockFile(const StreamBlockFile&) = delete;
    StreamBlockFile& operator=(const StreamBlockFile&) = delete;

    // A block file left by a recording that never stopped: its init block and every whole
    // message (a message cut short at the end is dropped). A message header of zeros (time 0,
    // no payload) is no message but bytes the file system lost: the block ends before it and
    // unreadable tells how many bytes from there on are left out. Null when it holds no whole
    // init block, or when it is zeros from its start.
    static std::unique_ptr<StreamBlockFile> reopen(std::string path, uint64_t* unreadable = nullptr);

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // The file stays on disk when the object goes.
    void keepFile() { keep_ = true; }

    // The init block, written once before any message; false when the file cannot be written.
    bool writeInit(const Body& init);
    // One message; its payload length is measured from what body wrote. A failed message is
    // cut off again so the block stays whole.
    bool addMessage(uint32_t time, const Body& body);
    uint32_t messageCount() const { return messages_; }
    // The latest message time; 0 without messages.
    uint32_t lastTime() const { return lastTime_; }
    // Bytes of the block so far (the block size it would be appended with).
    uint64_t size() const { return size_; }
    uint32_t initLength() const { return initLength_; }
    // Whether the init block was written whole (a block that can be taken into a capture).
    bool whole() const { return file_ != nullptr && initWritten_ && initWhole_; }

    // Writes the final message count into the block, then stream id, block size and the block
    // onto the end of capture; false on a read or write error or a block too large for a size field.
    // (A recording's stop completes its capture through CaptureCompletion, which can be resumed.)
    bool appendTo(FILE* capture, uint32_t streamId);

private:
    StreamBlockFile() = default;

    std::string path_;
    FILE* file_ = nullptr;
    bool keep_ = false;
    uint32_t initLength_ = 0;
    uint32_t messages_ = 0;
    uint32_t lastTime_ = 0;
    uint64_t size_ = 0;
    bool initWritten_ = false;
    bool initWhole_ = false;
    FILE* scratch_ = nullptr;      // in-memory stream one message's payload is built in
    char* scratchData_ = nullptr;  // its buffer
    size_t scratchSize_ = 0;       // its size at the last flush
};
