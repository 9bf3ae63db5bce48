/*
 * Finds texts by id and formats them in printf style. LoadResString tries the program's own texts,
 * then the module in gModule; the resource formatters pass what it finds to VFormatWide, where all
 * formatting ends up. A missing text, module or format gives an empty string, not an error.
 */
#include "kestrane/src/core/ResourceText.h"

#include "kestrane/src/core/ProgramStrings.h"
#include "platform/resources/ResourceModule.h"

#include <atomic>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace {
// Not owned: the module must stay alive until another pointer or null is stored.
std::atomic<const platform::ResourceModule*> gModule{nullptr};
constexpr std::size_t kFirstTry = 512;
constexpr std::size_t kLongest = 1 << 20;

// Numbers in texts follow the C conventions, whatever locale the process runs under.
class CNumericLocale {
public:
    // uselocale switches the calling thread only, so other threads keep their locale. If the C
    // locale could not be created, previous_ stays null and the destructor restores nothing.
    CNumericLocale() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        previous_ = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
    }
    ~CNumericLocale() {
        if (previous_) {
            uselocale(previous_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t previous_;
};
} // namespace

void SetResourceModule(const platform::ResourceModule* module) {
    gModule.store(module);
}

const platform::ResourceModule* GetResourceModule() {
    return gModule.load();
}

std::wstring LoadResString(std::uint32_t id) {
    if (const wchar_t* own = ProgramString(id)) {
        return own;
    }
    const platform::ResourceModule* module = gModule.load();
    if (!module) {
        return {};
    }
    return module->string(id).value_or(std::wstring());
}

std::wstring VFormatWide(const wchar_t* format, std::va_list args) {
    if (!format || !*format) {
        return {};
    }
    const CNumericLocale numbers;
    // vswprintf cannot say how long the text would be; grow until it fits.
    std::vector<wchar_t> buffer(kFirstTry);
    for (;;) {
        std::va_list copy;
        // Formatting uses up a va_list, so each attempt needs a fresh copy of args.
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n >= 0) {
            return std::wstring(buffer.data(), static_cast<std::size_t>(n));
        }
        // A negative result can also mean a format error, which no buffer size cures, so growth
        // has to stop. The size goes 512, 2048, 8192 and so on up to 2097152, the last one tried.
        if (buffer.size() >= kLongest) {
            return {};
        }
        buffer.resize(buffer.size() * 4);
    }
}

std::wstring FormatWide(const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::wstring text = VFormatWide(format, args);
    va_end(args);
    return text;
}

std::wstring VFormatResourceString(std::uint32_t id, std::va_list args) {
    const std::wstring format = LoadResString(id);
    return VFormatWide(format.c_str(), args);
}

std::wstring FormatResourceString(std::uint32_t id, ...) {
    std::va_list args;
    va_start(args, id);
    std::wstring text = VFormatResourceString(id, args);
    va_end(args);
    return text;
}
