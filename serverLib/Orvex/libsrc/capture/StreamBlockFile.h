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
    // message (a message cut short at the end is dropped). Null when it holds no whole init block.
    static std::unique_ptr<StreamBlockFile> reopen(std::string path);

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

    // Writes the final message count into the block, then stream id, block size and the block
    // onto the end of capture; false on a read or write error or a block too large for a size field.
    // The temporary file's space is given back as its bytes are copied where the file system
    // allows it, so the copy needs little more free space than one chunk: the file is of no
    // further use afterwards.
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
    FILE* scratch_ = nullptr;      // in-memory stream one message's payload is built in
    char* scratchData_ = nullptr;  // its buffer
    size_t scratchSize_ = 0;       // its size at the last flush
};
