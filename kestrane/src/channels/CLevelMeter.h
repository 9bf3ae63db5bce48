#pragma once

#include "kestrane/src/channels/LevelMeterModel.h"

#include <QColor>
#include <QWidget>

// The device finder's segmented level meter with its peak marker and scale, at its fixed size.
class CLevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit CLevelMeter(QWidget* parent = nullptr);

    // The zone colour of the new level (the finder's level label takes it).
    QColor SetLevel(int level);
    void SetPeak(int peak);
    void ResetPeak() { SetPeak(model_.Minimum()); }
    void SetRange(int a, int b);
    // Null empties it; shown after each scale value from the next background drawing on.
    void SetUnit(const QString& unit) { unit_ = unit; }
    QSize GetSize() const { return {LevelMeterModel::kWidth, LevelMeterModel::kHeight}; }
    // Redraws the frame and scale (the console's theme changed).
    void DrawBackground();

    const LevelMeterModel& Model() const { return model_; }
    static QColor ColourOf(LevelMeterModel::Colour colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelMeterModel model_;
    QString unit_;
    QString scaleUnit_; // the unit as the scale was last drawn with
    QColor background_{231, 237, 243};
};
