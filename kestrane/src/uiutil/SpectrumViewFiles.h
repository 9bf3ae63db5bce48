#pragma once

#include <string>

// The spectrum views' files as the session and the main frame ask for them, by the view's command
// (32807, 32808). A view that is not open answers nothing.
class SpectrumViewFiles {
public:
    virtual ~SpectrumViewFiles() = default;
    // The view saved to its temporary view file; empty when the view is not open.
    virtual std::wstring SaveViewToTempFile(int viewCommand) = 0;
    // The view loads its band type's default view.
    virtual void LoadDefaultView(int viewCommand) = 0;
    // The view restores a capture's view file; the band mode changed with the capture.
    virtual void RestoreViewFromFile(int viewCommand, const std::wstring& path, bool bandModeChanged) = 0;
};
