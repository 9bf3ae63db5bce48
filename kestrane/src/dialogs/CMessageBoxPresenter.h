#pragma once

#include "kestrane/src/core/BUserMessages.h"

// Shows the console's message boxes as windows, over the active window. Installs itself for its
// lifetime.
class CMessageBoxPresenter : public BUserMessages {
public:
    CMessageBoxPresenter();
    ~CMessageBoxPresenter() override;
    CMessageBoxPresenter(const CMessageBoxPresenter&) = delete;
    CMessageBoxPresenter& operator=(const CMessageBoxPresenter&) = delete;

    int Show(const std::wstring& text, const std::wstring& caption, unsigned style) override;

private:
    BUserMessages* previous_;
};
