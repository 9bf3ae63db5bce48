#pragma once

// The media type the shared-mime-info entry gives capture files (".jrf", magic "JRFv2"); the file
// managers' extensions add their page to files of this type only.
namespace lantrove {
inline constexpr char kCaptureMimeType[] = "application/x-kestrane-capture";
}
