/*
 * Maps a topic id to a page path under a folder, tests whether that page has content, and builds
 * the text to show when it does not.
 */
#include "kestrane/src/uiutil/HelpTopics.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <fstream>

HelpTopics HelpTopics::Installed() { return HelpTopics(getExeFolder() + L"/help"); }

std::wstring HelpTopics::PagePath(int topic) const { return folder_ + L"/" + std::to_wstring(topic) + L".html"; }

bool HelpTopics::HasPage(int topic) const {
    if (topic <= 0) return false;
    std::ifstream page(common::TextCodec::toUtf8(PagePath(topic)), std::ios::binary);
    // Peeking one byte makes an empty or unreadable file count as missing.
    return page.good() && page.peek() != std::ifstream::traits_type::eof();
}

std::wstring HelpTopics::MissingPageText(int topic) const {
    return FormatResourceString(res::kIdsHelpUnavailable, topic, PagePath(topic).c_str());
}
