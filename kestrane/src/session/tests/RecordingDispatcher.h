#pragma once

#include "kestrane/src/session/BUiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A dispatcher that writes down every post (with the posting thread) and every request to the
// views, and answers the view saves with the files the test set.
class RecordingDispatcher : public BUiDispatcher {
public:
    struct Post {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::thread::id thread;
    };
    struct ViewCall {
        std::string what; // "save", "default" or "restore"
        int view;
        std::wstring path;
        bool bandModeChanged;
    };

    bool PostToMainFrame(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            std::lock_guard guard(mutex_);
            posts_.push_back({message, wParam, lParam, std::this_thread::get_id()});
        }
        posted_.notify_all();
        return true;
    }
    void PumpMessages() override { ++pumps; }
    void BeginWaitCursor() override { ++waitDepth; ++waitCursors; }
    void EndWaitCursor() override { --waitDepth; }
    std::wstring SaveViewToTempFile(int viewCommand) override {
        views.push_back({"save", viewCommand, {}, false});
        return viewCommand == kSpectrumView1 ? savedView1 : savedView2;
    }
    void LoadDefaultView(int viewCommand) override { views.push_back({"default", viewCommand, {}, false}); }
    void RestoreViewFromFile(int viewCommand, const std::wstring& path, bool changed) override {
        views.push_back({"restore", viewCommand, path, changed});
    }

    std::vector<Post> posts() const {
        std::lock_guard guard(mutex_);
        return posts_;
    }
    // Waits (bounded) until at least count posts arrived.
    bool waitForPosts(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, limit, [&] { return posts_.size() >= count; });
    }

    std::wstring savedView1 = L"/tmp/view1.svc"; // what saving view 32807 gives
    std::wstring savedView2;                     // what saving view 32808 gives
    std::vector<ViewCall> views;                 // view requests in order
    int pumps = 0;                               // PumpMessages calls
    int waitCursors = 0;                         // BeginWaitCursor calls
    int waitDepth = 0;                           // Begin minus End

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Post> posts_;
};
