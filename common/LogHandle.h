#pragma once

#include <log4cxx/logger.h>

#include <memory>
#include <string>

// A shared reference to one named logger; every log message function takes one.
class LogHandle {
public:
    explicit LogHandle(const std::string& loggerName);
    explicit LogHandle(const char* loggerName) : LogHandle(std::string(loggerName ? loggerName : "")) {}

    const log4cxx::LoggerPtr& logger() const { return holder_->logger; }

private:
    struct Holder {
        log4cxx::LoggerPtr logger;
    };
    std::shared_ptr<Holder> holder_;
};
