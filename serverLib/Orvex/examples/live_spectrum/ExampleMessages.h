#pragma once

#include <cstdint>
#include <string>

// What the example tells a person when the sensor does not start or the library reports a
// failure: the meaning of the code in words, what to do, and where the logs are.
class ExampleMessages {
public:
    explicit ExampleMessages(std::string logFolder) : logFolder_(std::move(logFolder)) {}

    // startSensor returned a non-zero status.
    std::string startFailure(int status) const;
    // A status-1 notification with its code.
    std::string libraryFailure(uint32_t code) const;
    // The scene file the simulated card could not read (the daemon's one-line report).
    std::string sceneFailure(const std::string& report) const;
    // startRecording returned a non-zero status (27 to 32).
    static std::string recordRefusal(int status);
    // Sweeps stopped arriving for this many seconds.
    std::string sensorSilent(long seconds) const;

    // The daemon's report of a bad scene in the log folder, "" when the scene was read.
    std::string readSceneReport() const;

private:
    std::string withLogs(const std::string& text) const;

    std::string logFolder_; // where the library and the daemon write their logs
};
