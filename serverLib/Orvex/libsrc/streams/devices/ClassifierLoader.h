#pragma once

#include "serverLib/Orvex/libsrc/Orvex.h"

#include <string>

// Reads the analysis library's classifier table from the classifier archive: one record per
// template member (the template bytes are not kept), other members extracted into the working
// folder, then the versions of "contents.xml" and the texts and help of the description file.
class ClassifierLoader {
public:
    // False when the archive cannot be opened: the table keeps its content. Otherwise the table
    // is refilled; the help table only gains types it does not hold yet.
    static bool read(const std::wstring& archiveFolder, const std::wstring& workingFolder,
                     Orvex::ClassifierMap& table, Orvex::ClassifierHelpMap& help);
};
