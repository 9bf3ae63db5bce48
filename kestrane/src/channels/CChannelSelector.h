#pragma once

#include "kestrane/src/channels/ChannelSelectorModel.h"

#include <QWidget>

class BBCManager;

// A grid of channel cells with check boxes, for the settings pages that pick the channels to
// monitor. The owner hears of each toggle before it takes effect (aboutToToggle).
class CChannelSelector : public QWidget {
    Q_OBJECT
public:
    explicit CChannelSelector(const BBCManager& catalogue, QWidget* parent = nullptr);

    void SetChannelPlan(const BBCChannelPlan& plan);
    bool LoadChannels(const std::wstring& planId, const std::wstring& bandId, const std::wstring* selectionPlanId);
    void SelectPlanChannels(const std::wstring* planId);
    void SetReadOnly(bool locked);
    void GetSelectedChannels(BBCChannelIDList& out) const { model_.GetSelectedChannels(out); }
    void ResizeToFit();

    const ChannelSelectorModel& Model() const { return model_; }
    ChannelSelectorModel& Model() { return model_; }

    QSize sizeHint() const override;

signals:
    // Sent while the cell still has its old mark.
    void aboutToToggle(int cell);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Click(const QPoint& at);
    void ToggleCell(int cell);
    void MoveFocus(int step);
    QRect CellRect(int cell) const;

    const BBCManager& catalogue_;
    ChannelSelectorModel model_;
};
