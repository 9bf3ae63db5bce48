/*
 * Attaches an appender of its own to a log4cxx logger and stores the text of each event that
 * reaches it. The appender and the LogCapture share one Lines object, whose mutex lets other
 * threads log while a test reads, counts or clears. The destructor detaches the appender.
 */
#include "serverLib/testsupport/LogCapture.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>

using namespace log4cxx;
using namespace log4cxx::helpers;

namespace {

// Holds its own reference to the lines, so an append still running when the LogCapture goes has
// somewhere to write.
class CaptureAppender : public AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(CaptureAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(CaptureAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    CaptureAppender() = default;
    explicit CaptureAppender(std::shared_ptr<LogCapture::Lines> lines) : lines_(std::move(lines)) {}

    void append(const spi::LoggingEventPtr& event, Pool&) override
    {
        std::string text;
        // Converts from log4cxx's internal string type before the lock is taken. Only the message
        // is kept, without level, logger name or time.
        Transcoder::encode(event->getMessage(), text);
        std::lock_guard<std::mutex> guard(lines_->mutex);
        lines_->text.push_back(text);
    }
    void close() override {}
    // The raw message is stored, so there is nothing for a layout to format.
    bool requiresLayout() const override { return false; }

private:
    std::shared_ptr<LogCapture::Lines> lines_;
};

IMPLEMENT_LOG4CXX_OBJECT(CaptureAppender)

} // namespace

LogCapture::LogCapture(const std::string& loggerName)
    : loggerName_(loggerName), lines_(std::make_shared<Lines>()), appender_(std::make_shared<CaptureAppender>(lines_))
{
    auto logger = Logger::getLogger(loggerName_);
    // Information and above must reach the capture whatever the written configuration says.
    if (!logger->isInfoEnabled()) logger->setLevel(Level::getInfo());
    logger->addAppender(appender_);
}

LogCapture::~LogCapture() { Logger::getLogger(loggerName_)->removeAppender(appender_); }

std::vector<std::string> LogCapture::messages() const
{
    std::lock_guard<std::mutex> guard(lines_->mutex);
    return lines_->text;
}

bool LogCapture::contains(const std::string& text) const { return count(text) > 0; }

int LogCapture::count(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(lines_->mutex);
    // Compares whole messages: "started" does not match "sensor started".
    return static_cast<int>(std::count(lines_->text.begin(), lines_->text.end(), text));
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> guard(lines_->mutex);
    lines_->text.clear();
}
