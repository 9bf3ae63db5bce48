#pragma once

// The library's language module: loaded beside the library, named after it with a locale suffix.

// Frees a loaded module first; true when one of the candidate modules loaded.
bool loadOrvexResourceLibrary();
void unloadOrvexResourceLibrary();
bool isOrvexResourceLibraryLoaded();
// The string with that id in one shared 512-character buffer, overwritten by the next call;
// empty when the lookup fails. For one thread at a time.
wchar_t* loadResourceText(int id);
// The same into the caller's buffer; the length, or 0 with an empty string when the lookup fails.
int loadResourceTextInto(int id, wchar_t* buffer, int size);
// Where the module is looked for: the library's own path with the extension replaced by "%s.so".
// Tests point it elsewhere; an empty pattern puts the default back.
void setOrvexResourcePattern(const wchar_t* pattern);
