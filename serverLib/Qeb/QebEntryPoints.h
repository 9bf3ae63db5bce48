#pragma once

#include "serverLib/Qeb/QebFolders.h"

#include <cstdint>

class Qeb;
class QebCallback;

namespace qeb {
struct SessionOptions;
}

// Opens the library log in folders[0] and, given a callback, makes a live session. Null
// without a callback (the library log stays open).
Qeb* initQeb(const QebFolders* folders, QebCallback* callback, const wchar_t* clientName, uint16_t archiveSize,
             const uint8_t* archive);
// The same with the embedding's options for the session instead of the product's.
Qeb* initQeb(const QebFolders* folders, QebCallback* callback, const wchar_t* clientName, uint16_t archiveSize,
             const uint8_t* archive, const qeb::SessionOptions& options);
// Closes and destroys a live session; other implementations of Qeb are left alone.
void shutdownQeb(Qeb* qeb);
// Ends the daemon a live session started.
void killTarnwick(Qeb* qeb);
