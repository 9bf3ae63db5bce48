#pragma once

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/propgrid/PropertyGridInplaceEdit.h"
#include "platform/ui/ManualTimerScheduler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace controls::test {

// A control panel in miniature: a window owning a grid, keeping what the items report with the
// item's state at that moment. The repeat timers run on a clock the test moves.
class PropGridFixture : public ::testing::Test {
protected:
    struct Note {
        std::uintptr_t code;
        CPropGridItem* item;
        std::wstring value;
    };

    void SetUp() override {
        ASSERT_TRUE(env.moduleLoaded());
        owner = std::make_unique<Recorder>();
        owner->onMessage = [this](const Recorder::Message& m) {
            if (m.message != WM_PROPGRID_NOTIFY || m.wParam == kPgnDrawItem) return;
            CPropGridItem* item = CPropGridItem::FromNotifyParam(m.lParam);
            notes.push_back({m.wParam, item, item->GetValue()});
        };
        auto* layout = new QVBoxLayout(owner.get());
        grid = new platform::propgrid::PropertyGrid(owner.get());
        grid->SetTimerScheduler(&clock);
        grid->SetRowHeight(23);
        layout->addWidget(grid);
        owner->resize(360, 420);
        category = grid->AddCategory(L"Settings");
    }
    void TearDown() override { owner.reset(); }

    template <class T>
    T* Add(std::unique_ptr<T> item) {
        return category->AddChildItem(std::move(item));
    }
    // Shows the window with its rows laid out.
    void Show() {
        owner->show();
        QApplication::setActiveWindow(owner.get());
        grid->UpdateLayout();
        QApplication::processEvents();
    }
    platform::propgrid::PropertyGridInplaceEdit* EditOf(platform::propgrid::PropertyGridItem* item) const {
        return grid->ActiveEditFor(item);
    }
    // Selects an item, types into its edit and confirms with a key.
    void Type(platform::propgrid::PropertyGridItem* item, const char* text, Qt::Key confirm = Qt::Key_Return) {
        grid->setFocus();
        grid->SelectItem(item);
        QTest::keyClick(grid, Qt::Key_Return);
        auto* edit = EditOf(item);
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, confirm);
    }
    std::size_t Count(std::uintptr_t code) const {
        std::size_t n = 0;
        for (const auto& note : notes) n += note.code == code;
        return n;
    }

    ConsoleEnvironment env;
    platform::ManualTimerScheduler clock;
    std::unique_ptr<Recorder> owner;
    platform::propgrid::PropertyGrid* grid = nullptr;
    platform::propgrid::PropertyGridItem* category = nullptr;
    std::vector<Note> notes;
};

} // namespace controls::test
