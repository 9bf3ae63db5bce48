#pragma once

#include "kestrane/src/plots/GraphMenuPlan.h"
#include "kestrane/src/views/SoftwarePlotLimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace plots {
class CGraphWnd;
class GraphEnvironment;
} // namespace plots

namespace views {

// What the views of one console share and ask of their surroundings: the graphs' environment,
// the stream limits, the session, the user's answers and file choices, and where transfer and
// temporary view files go. One object for every view of the process.
struct ViewContext {
    plots::GraphEnvironment* env = nullptr;
    SoftwarePlotLimits limits;
    int nextInstance = 0;                          // the next spectrum view's instance number
    std::function<int()> sessionState;             // 0 idle, 1 live, 2 recording, 3 playback
    std::function<int()> bandMode;                 // 1 Wi-Fi capable bands, 2 others
    std::function<bool()> isSlave;                 // the sensor connection is a slave one
    std::function<void(int)> swapBandModes;        // -> previous mode while asking to save; 0 back
    // A message box: the string id, the buttons (0 OK, 3 Yes/No/Cancel, 4 Yes/No, with an icon's
    // flag added); the answer (1 OK, 2 Cancel, 6 Yes, 7 No).
    std::function<int(std::uint32_t id, int buttons)> ask;
    // A message box with a text of its own (errors naming a file).
    std::function<void(const std::wstring& text)> tell;
    // What the file dialog gives back: the chosen path (empty when cancelled) and the view's default
    // view path as the dialog's check box leaves it.
    struct FileChoice {
        std::wstring path;
        std::wstring defaultPath;
    };
    // The file dialog: open (true) or save, showing the default view path and starting at a file.
    std::function<FileChoice(bool open, const std::wstring& defaultPath, const std::wstring& initial)> chooseFile;
    // The default view of a view instance and band type ("WIFI", "RFID"), and storing it.
    std::function<std::wstring(int instance, const char* bandType)> defaultView;
    std::function<void(const std::wstring& path, int instance, const char* bandType)> storeDefaultView;
    std::wstring transferFile;                     // where copied graphs are written
    std::wstring tempFolder;                       // where temporary view files go
    // Shows a hint text (string id) or a graph's control panel in the control pane; null: none.
    std::function<void(std::uint32_t hint)> showHint;
    // Puts a graph's control panel into the control pane (null: takes the shown one out).
    std::function<void(QWidget* panel)> showPanel;
    // Graph windows by kind index of the kind table; null for kinds this console cannot show.
    std::function<plots::CGraphWnd*(int kind)> makeGraph;
    // Whether a kind has a window in this console; null: every kind.
    std::function<bool(int kind)> hasGraph;
    // The command chosen from a view's context menu of those entries (0: none); null: the menu is shown.
    std::function<int(const std::vector<plots::MenuEntry>& entries)> trackMenu;
    // Shows a help topic; null: the console's help.
    std::function<void(int topic)> showHelp;
};

// Whether MakeStandardGraph makes a window for that kind.
bool HasStandardGraph(int kind);

// The graph windows this console has, by kind index (null for the others).
plots::CGraphWnd* MakeStandardGraph(plots::GraphEnvironment& env, int kind);

} // namespace views
