#include "serverLib/Qeb/classifiers/Classifier.h"

namespace {

// A fixed field of UTF-16 units, ending at the first zero unit.
std::wstring readFixed(DiskIO& d, size_t units)
{
    std::vector<wchar_t> buf(units + 1, 0);
    d.wideFixed(buf.data(), units);
    buf[units] = 0;
    return std::wstring(buf.data());
}

} // namespace

void Classifier::setDevices(std::vector<std::wstring> names)
{
    devices = std::move(names);
    deviceCount = static_cast<uint32_t>(devices.size());
}

bool Classifier::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    std::vector<std::wstring> names;
    if (major == 1 && minor <= 4) {
        if (!d.reading())
            return false; // the fixed layout is read only
        loaded = 1;
        uint32_t discarded = 0;
        d.u32(templateId);
        d.u32(typeToShow);
        d.u32(discarded);
        name = readFixed(d, 64);
        category = readFixed(d, 64);
        supercategory = readFixed(d, 64);
        networklabel = readFixed(d, 64);
        devicelabel = readFixed(d, 64);
        description = readFixed(d, 512);
        d.u32(version);
        for (uint8_t* flag : {&displayNetwork, &displayInstanceIndex, &displayInstanceId, &displayModulationType,
                              &displayCenterFrequency, &displayDevice, &displayAddr, &findable})
            d.u8(*flag);
        uint32_t count = 0;
        d.u32(count);
        // Names are kept as they arrive, so a stored count beyond the file allocates nothing.
        for (uint32_t i = 0; i < count && !d.failed(); ++i) {
            std::wstring n = readFixed(d, 32);
            if (!d.failed())
                names.push_back(std::move(n));
        }
        setDevices(std::move(names));
        return d.ok();
    }

    d.u32(templateId);
    d.u32(typeToShow);
    if (major == 1 && minor >= 5 && minor <= 9) {
        uint32_t discarded = 0;
        d.u32(discarded);
    }
    d.u32(version);
    for (uint8_t* flag : {&displayNetwork, &displayInstanceIndex, &displayInstanceId, &displayModulationType,
                          &displayCenterFrequency, &displayDevice, &displayAddr, &findable})
        d.u8(*flag);
    d.u8(loaded);
    uint32_t count = static_cast<uint32_t>(devices.size());
    d.u32(count);
    for (std::wstring* text : {&name, &category, &supercategory, &networklabel, &devicelabel, &description})
        d.string(*text);
    if (d.reading()) {
        for (uint32_t i = 0; i < count && !d.failed(); ++i) {
            std::wstring n;
            if (d.string(n))
                names.push_back(std::move(n));
        }
        setDevices(std::move(names));
    } else {
        for (auto& n : devices)
            d.string(n);
    }
    return d.ok();
}
