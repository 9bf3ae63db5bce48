#pragma once

#include <array>
#include <string>

class BXmlElement;

namespace views {

// One graph kind: the view command that adds it, its window class and the settings element that
// a view file holds for it.
struct GraphKind {
    int command;             // add-graph view command
    const char* windowClass; // the window class that shows it
    const char* element;     // tag of its settings element (case-sensitive)
    int helpTopic;           // the kind's help topic
};

// The twelve graph kinds a spectrum view knows, in the order a file's element is matched.
class GraphKindRegistry {
public:
    static constexpr int kCount = 12;
    static const std::array<GraphKind, kCount>& Kinds();
    // Index of the first kind whose element test accepts the element; -1 when none does.
    static int FindByElement(const BXmlElement& element);
    static int FindByElementName(const std::wstring& tag);
    static int FindByCommand(int command);
    static int FindByWindowClass(const std::string& windowClass);
};

} // namespace views
