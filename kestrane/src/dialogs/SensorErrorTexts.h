#pragma once

#include <cstdint>
#include <string>

// The title and text the sensor error dialog shows for a failure code. Code 35 (the external
// antenna reported disconnected) keeps its own dialog's texts; the others come from the table of
// codes, where flag (retry offered) chooses between the two general texts.
class SensorErrorTexts {
public:
    static constexpr int kAntennaDisconnected = 35;

    static SensorErrorTexts For(int code, int flag, const std::wstring& errorText);

    bool UsesAntennaTemplate() const { return antennaTemplate_; }
    std::uint32_t TitleId() const { return titleId_; }
    std::uint32_t TextId() const { return textId_; }
    const std::wstring& Title() const { return title_; }
    const std::wstring& Text() const { return text_; }

private:
    bool antennaTemplate_ = false;
    std::uint32_t titleId_ = 0;
    std::uint32_t textId_ = 0;
    std::wstring title_;
    std::wstring text_;
};
