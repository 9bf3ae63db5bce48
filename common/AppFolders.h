#pragma once

#include "common/HResult.h"

#include <pthread.h>
#include <string>
#include <vector>

// Every file the suite keeps lives in one of these folders. Paths are wide strings with '/'.
// Folder kinds: 0 rfdefinitions, 1 logs, 2 LocalSettings, 3 Predefined, 4 Classifiers (program),
// 5 Classifiers (common data), 6 SnapshotBuffers, 7 Certs, 8 ViduvudaCaptures, 9 ViduvudaViewsWiFi,
// 10 ViduvudaViewsRFID, 11 firmware.

// The folder of that kind, or a folder below it, created when missing. sub may hold '/'-separated
// levels, created one by one. Empty for a kind outside 0 to 11.
std::wstring getAppFolder(int kind, const wchar_t* sub = nullptr);

// The user's and the shared data folders ("Varno/Varno Brisvane" below the documents folder and
// the common application-data folder), created when missing, ending in '/'.
std::wstring getUserDataFolder();
std::wstring getCommonDataFolder();

// The folder of the running program, ending in '/'.
std::wstring getExeFolder();

// True when a folder or file of that name exists; one trailing '/' is ignored.
bool folderExists(const std::wstring& path);

// Deletes the folder and everything in it: for good, or into the desktop's trash.
bool deleteFolder(const std::wstring& path, bool permanently);

// Copies source into target recursively, skipping names that begin with '.' and leaving
// existing target files alone. 0, or the error that ended the listing of the source.
int copyFolder(const std::wstring& source, const std::wstring& target);

// Never true here: no Linux release is that old.
bool isXpSp2OrOlder();

// A shortcut is a desktop link file holding its target and description.
HRESULT createShortcut(const std::wstring& target, const std::wstring& link, const std::wstring& description);
HRESULT readShortcut(void* window, std::wstring link, std::wstring& target, std::wstring& description);
// "Logs.lnk" in the user data folder, pointing at the logs folder.
HRESULT createLogsShortcut();

// Names the thread for debuggers and process listings.
void setThreadName(pthread_t thread, const char* name);

// The maximal runs of characters that are not delimiters, in order; no part is empty.
std::vector<std::wstring> splitString(const std::wstring& text, const std::wstring& delimiters);
