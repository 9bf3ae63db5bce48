/*
 * Wraps a meter, owned by value, in a widget: setters change it and const getters read it back.
 */
#pragma once

#include "kestrane/src/uiutil/SegmentedMeter.h"

#include <QWidget>

// The segmented level meter: segments coloured by value thresholds, drawn over its background.
class CProgressCtrlMultiColor : public QWidget {
    Q_OBJECT
public:
    explicit CProgressCtrlMultiColor(QWidget* parent = nullptr);

    void SetSegmentCount(int count);
    void SetThresholdColor(int threshold, ColorRef colour);
    void ResetColors();
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    // A position outside a range that runs low to high is clamped, so GetPos can return another
    // value than the one passed.
    void SetPos(int position);
    int GetPos() const { return meter_.GetPos(); }
    void GetRange(int& lower, int& upper) const { meter_.GetRange(lower, upper); }
    const SegmentedMeter& Meter() const { return meter_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SegmentedMeter meter_;
};
