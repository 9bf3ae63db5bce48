/*
 * Fills the version string resource with major, minor and build, here 4, 1 and 11; the revision is
 * left out.
 */
#include "kestrane/src/core/AppVersion.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"

std::wstring GetAppVersionString() {
    return FormatResourceString(res::kIdsAppVersion, static_cast<int>(version::kMajor),
                                static_cast<int>(version::kMinor), static_cast<int>(version::kBuild));
}
