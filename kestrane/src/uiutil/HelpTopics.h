#pragma once

#include <string>

// Where the console's help pages are: one HTML page per topic id, named "<topic>.html", in the
// "help" folder beside the program.
class HelpTopics {
public:
    explicit HelpTopics(std::wstring folder) : folder_(std::move(folder)) {}
    // The folder installed with the program.
    static HelpTopics Installed();

    const std::wstring& Folder() const { return folder_; }
    std::wstring PagePath(int topic) const;
    // The page exists and can be read.
    bool HasPage(int topic) const;
    // What the help window shows when a topic has no page: the topic and where it was looked for.
    std::wstring MissingPageText(int topic) const;

private:
    std::wstring folder_;
};
