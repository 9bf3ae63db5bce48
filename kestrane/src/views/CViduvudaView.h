#pragma once

#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/views/CGraphView.h"

namespace views {

// The console's spectrum view: the graph kinds, the view files and their dialog, one default view
// per band type and view instance, and the swap of views when the band mode changes.
class CViduvudaView : public CGraphView, public SensorStateCallback {
    Q_OBJECT

public:
    static constexpr int kOpen = 32780, kSave = 32781, kNew = 32782;

    CViduvudaView(ViewContext& context, QWidget* parent = nullptr);
    ~CViduvudaView() override;

    int Instance() const { return instance_; }
    // The view's title (also its window title).
    const std::wstring& Title() const { return title_; }

    void OpenViewFile(const std::wstring& path) override;
    void UpdateTitle() override;
    const char* GetRootElementName() const override { return "ViduvudaViewSettings"; }
    const char* GetGraphListElementName() const override { return "OpenPlots"; }
    void StoreDefaultView() override;
    bool HasGraphKinds() const override { return true; }
    void OnSaveCommand() override { OnCommandFile(kSave); }
    void ShowViewHelp() override;
    bool OnViewCommand(int command) override;
    bool IsViewCommandEnabled(int command) const override;

    // The open/save/new commands; false when disabled or cancelled.
    bool OnCommandFile(int command);
    bool IsFileCommandEnabled(int command) const;
    void LoadDefaultView();
    void RestoreFromFile(const std::wstring& path, bool keepOnBandChange);
    std::wstring SaveToTempFile();
    bool KeepsViewOnBandChange() const { return keepView_; }
    // Keeps the graphs shown as the session leaves live, so that the return to live after a
    // playback brings them back (with their file name and modified state).
    void KeepLiveGraphs();
    // Puts the kept graphs back; false when none were kept.
    bool RestoreLiveGraphs();
    bool HasKeptLiveGraphs() const { return !liveFile_.empty(); }

    // --- SensorStateCallback ---
    void OnBandModeChanged(int mode) override;
    void OnRunningChanged(bool running) override;
    void PostChangeState(int oldState, int newState) override;

private:
    const char* BandType() const;
    // The default view path the file dialog left: stored when it changed.
    void TakeDefaultPath(const std::wstring& path);

    int instance_;
    bool keepView_ = false;
    std::wstring title_;
    // The graphs kept as the session left live: their file, and the view's own state then.
    std::wstring liveFile_;
    std::wstring liveCurrentFile_;
    std::wstring liveDefaultPath_;
    bool liveModified_ = false;
    bool keptShown_ = false; // the graphs shown are the ones kept
};

} // namespace views
