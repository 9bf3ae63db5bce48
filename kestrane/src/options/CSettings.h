#pragma once

#include "kestrane/src/options/OptionsContext.h"
#include "kestrane/src/options/SettingsFlow.h"

#include <QDialog>

#include <map>
#include <vector>

class CSettingsBaseDlg;
class QListWidget;
class QStackedWidget;

// The options dialog: an icon per page on the left, the chosen page on the right. Pages are made
// on first choice and reloaded from the settings every time they are shown; an applied page saves
// the whole local settings file. It always ends accepted once a page was shown.
class CSettings : public QDialog {
    Q_OBJECT
public:
    enum : int { kTemplate = 155, kPageList = 1080 };

    CSettings(OptionsContext context, QWidget* parent = nullptr);
    ~CSettings() override;

    // Shows the page at that list position (as a click on its icon would).
    void SelectPage(int position);
    int CurrentPosition() const { return current_; }
    CSettingsBaseDlg* CurrentPage() const;
    QListWidget* PageList() const { return list_; }
    SettingsFlow& Flow() { return flow_; }

    void accept() override;
    void reject() override;

private:
    CSettingsBaseDlg* MakePage(SettingsFlow::PageKind kind);
    void OnSelectionChanged(int row);
    void Reselect();

    OptionsContext context_;
    SettingsFlow flow_;
    std::vector<SettingsFlow::Entry> entries_;
    std::map<int, CSettingsBaseDlg*> pages_; // by list position; children of the stack
    QListWidget* list_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    int current_ = -1;
    bool reselectGuard_ = false;
};
