#pragma once

#include <log4cxx/appender.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Collects the messages of one logger (and its children) while it exists.
class LogCapture {
public:
    explicit LogCapture(const std::string& loggerName);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What the appender fills.
    struct Lines {
        std::mutex mutex;                // guards text
        std::vector<std::string> text;   // messages in arrival order
    };

    std::vector<std::string> messages() const;
    bool contains(const std::string& text) const;
    int count(const std::string& text) const;
    void clear();

private:
    std::string loggerName_;            // the logger listened to
    std::shared_ptr<Lines> lines_;      // shared with the appender
    log4cxx::AppenderPtr appender_;     // attached while this object lives
};
