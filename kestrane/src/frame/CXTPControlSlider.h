#pragma once

#include <QWidgetAction>

class CTransSliderCtrl;

// Hosts the replay slider on the command bar under the slider's control id; when its bar is
// docked or floated, the slider repaints its channel.
class CXTPControlSlider : public QWidgetAction {
    Q_OBJECT
public:
    CXTPControlSlider(CTransSliderCtrl* slider, int id, QObject* parent);

    CTransSliderCtrl* Slider() const { return slider_; }
    int Id() const { return id_; }

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    CTransSliderCtrl* slider_;
    int id_;
};
