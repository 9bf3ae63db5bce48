#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class CDblBufferList;
class CDblBufferTree;
class CPropGridItemButton;
class CPropGridItemCheck;
class CPropGridItemCombo;
class CPropGridItemEdit;
class CPropGridItemEditSpin;
class CPropGridItemOnOffClr;
class CPropGridItemTools;
class CSxGroupBox;
class CToolCtrl;
class QLabel;
class QListWidget;

namespace platform {
class TimerScheduler;
}
namespace platform::propgrid {
class PropertyGrid;
class PropertyGridItem;
} // namespace platform::propgrid

// A window with every custom control and every property-grid item kind, listing what each one
// reports, for a person to try them (kestrane-controls-gallery) and for tests to picture them.
class ControlsGallery : public QWidget {
public:
    static constexpr std::uint32_t kToolMessage = 0x8100; // the tool strip's clicks
    static constexpr std::uint32_t kEditorMessage = 0x8101; // the mini editor's end

    explicit ControlsGallery(platform::TimerScheduler* scheduler = nullptr, QWidget* parent = nullptr);

    // Opens the mini editor over the editable cell.
    void EditCell();

    // What the window heard, newest last ("code 3 from Centre: 2.437 GHz").
    const std::vector<std::wstring>& Heard() const { return heard_; }

    platform::propgrid::PropertyGrid* grid = nullptr;
    CPropGridItemEdit* frequency = nullptr;
    CPropGridItemEdit* duration = nullptr;
    CPropGridItemEditSpin* span = nullptr;
    CPropGridItemEditSpin* level = nullptr;
    platform::propgrid::PropertyGridItem* list = nullptr;
    CPropGridItemCheck* check = nullptr;
    CPropGridItemCombo* combo = nullptr;
    CPropGridItemOnOffClr* trace = nullptr;
    CPropGridItemOnOffClr* markers = nullptr;
    CPropGridItemButton* oneButton = nullptr;
    CPropGridItemButton* twoButtons = nullptr;
    CPropGridItemTools* tools = nullptr;
    CToolCtrl* toolStrip = nullptr;
    std::vector<CSxGroupBox*> groupBoxes;
    QLabel* cell = nullptr;
    CDblBufferList* table = nullptr;
    CDblBufferTree* tree = nullptr;

protected:
    void customEvent(QEvent* event) override;

private:
    void Hear(const std::wstring& line);

    QListWidget* log_ = nullptr;
    std::vector<std::wstring> heard_;
};
