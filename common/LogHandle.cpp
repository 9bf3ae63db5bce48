/*
 * Looks the logger up once by name; copies of a handle share it.
 */
#include "common/LogHandle.h"

LogHandle::LogHandle(const std::string& loggerName)
    : holder_(std::make_shared<Holder>(Holder{log4cxx::Logger::getLogger(loggerName)})) {}
