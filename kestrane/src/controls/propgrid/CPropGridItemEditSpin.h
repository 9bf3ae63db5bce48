#pragma once

#include "kestrane/src/controls/propgrid/CPropGridItemEdit.h"

#include <QPointer>

class CPropGridItemEditInPlace;
class CPropGridSpinCtrl;

// A numeric item with spin arrows at the right of its row while selected, and Up/Down keys in its
// editor: a held arrow or key steps silently, and its release reports the value once (code 3).
class CPropGridItemEditSpin : public CPropGridItemEdit {
public:
    static constexpr int kSpinWidth = 15;
    static constexpr int kValueInset = 17;

    CPropGridItemEditSpin(std::uint32_t captionId, int kind, double min, double max, double value, double step);
    CPropGridItemEditSpin(const std::wstring& caption, int kind, double min, double max, double value, double step);
    ~CPropGridItemEditSpin() override;

    // Moves the value by delta steps (the kind's step, at least the minimum step), held within the
    // range; what TrySetNumber answers.
    virtual bool Step(int delta, bool notify);
    // The step last used (before the first step: the step given at construction).
    double GetStep() const { return step_; }
    void SetMinStep(std::int64_t minStep) { minStep_ = static_cast<double>(minStep); }

    QRect GetValueRect() const override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnPlaceValue(const QRect* valueRect) override;
    platform::propgrid::PropertyGridInplaceEdit* GetInplaceEdit() override;

    CPropGridSpinCtrl* GetSpinCtrl() const;

private:
    void PlaceSpin();

    QPointer<CPropGridItemEditInPlace> edit_;
    QPointer<CPropGridSpinCtrl> spin_;
    double step_;
    double minStep_ = 1.0;
};
