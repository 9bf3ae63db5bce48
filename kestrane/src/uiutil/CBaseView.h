#pragma once

#include <QWidget>

class QMenu;

// The base of every view in the frame's slots. The frame calls these; the views of the other
// windows override what they need.
class CBaseView : public QWidget {
    Q_OBJECT
public:
    // QueryClose's answer that keeps the console open.
    static constexpr int kCancel = 2;

    explicit CBaseView(QWidget* parent = nullptr);

    virtual void StartUpdates() {}
    virtual void StopUpdates() {}
    // 1 lets the console close; kCancel keeps it open.
    virtual int QueryClose() { return 1; }
    virtual void OnRunningStarted() {}
    virtual void OnViewActivated() {}
    virtual void OnThemeChanged() {}
    virtual void OnSettingsChanged() {}
    virtual void OnAlertSettingsChanged() {}
    virtual void OnRefresh() {}
    // The graphs the view can add, as entries of the frame's View menu (none: the entry is greyed).
    virtual void FillAddGraphMenu(QMenu& menu) { (void)menu; }
};
