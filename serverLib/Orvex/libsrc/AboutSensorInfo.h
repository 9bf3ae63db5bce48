#pragma once

// The sensor's details as one text, made by Orvex::getSensorInfo. The caller asks for the length
// once, copies the text and releases the object (never deletes it).
class AboutSensorInfo {
public:
    AboutSensorInfo() = default;
    AboutSensorInfo(const AboutSensorInfo&) = default;
    AboutSensorInfo& operator=(const AboutSensorInfo&) = default;
    virtual ~AboutSensorInfo() = default;

    // Builds the text and answers its length in characters, without a terminator.
    virtual int getLength() = 0;
    // Copies the text into destination, at most size characters with the terminator; the length
    // of the string now there.
    virtual int getText(wchar_t* destination, int size) = 0;
    virtual void release() = 0;
};
