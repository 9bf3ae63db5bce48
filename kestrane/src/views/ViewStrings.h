#pragma once

#include <cstdint>

// String resources of the graph views and the spectrogram (texts in kestrane/res, block "Views").
namespace views::ids {

constexpr std::uint32_t kAdjustNotice = 460;
constexpr std::uint32_t kNineGraphs = 461;
constexpr std::uint32_t kSavePrompt = 464;
constexpr std::uint32_t kMaximizeItem = 465;
constexpr std::uint32_t kRestoreItem = 466;
constexpr std::uint32_t kMaximizeOnlyGraph = 513;
constexpr std::uint32_t kSpecDutyCycle = 334;    // trace type 2 of the spectrogram
constexpr std::uint32_t kSpecTitle = 477;
constexpr std::uint32_t kSpecScaleCaption = 478;
constexpr std::uint32_t kSpecScaleText = 687;       // int: seconds per row
constexpr std::uint32_t kPvtLimit = 699;
constexpr std::uint32_t kMaximizeAll = 704;
constexpr std::uint32_t kMaximizeTooMany = 705;
constexpr std::uint32_t kHintSeveral = 706;
constexpr std::uint32_t kHintNoneSelected = 707;
constexpr std::uint32_t kHintNoGraphs = 708;
constexpr std::uint32_t kOtherBandType = 710;
constexpr std::uint32_t kAgeWord = 758;
constexpr std::uint32_t kTopLevelCaption = 759;
constexpr std::uint32_t kBottomLevelCaption = 760;
constexpr std::uint32_t kViewHint = 1010;           // the empty view's hint
constexpr std::uint32_t kViewFileUnreadable = 2460; // %ls path, %ls reason
constexpr std::uint32_t kReasonNotXml = 2461;
constexpr std::uint32_t kReasonNoGraphList = 2462;
constexpr std::uint32_t kReasonTooLarge = 2463;
constexpr std::uint32_t kReasonMissing = 2464;
constexpr std::uint32_t kViewFileNotSaved = 2465;   // %ls path
constexpr std::uint32_t kMenuAddGraph = 2470;       // the view's context menu
constexpr std::uint32_t kMenuPaste = 2471;
constexpr std::uint32_t kMenuSelectAll = 2472;
constexpr std::uint32_t kMenuOpen = 2473;
constexpr std::uint32_t kMenuSave = 2474;
constexpr std::uint32_t kMenuNew = 2475;
constexpr std::uint32_t kMenuHelp = 2476;
constexpr std::uint32_t kOpenViewTitle = 252;       // the view file dialog
constexpr std::uint32_t kSaveViewTitle = 253;
constexpr std::uint32_t kDefaultViewSuffix = 305;   // %ls the default view's file name
constexpr std::uint32_t kViewFileFilter = 306;
constexpr std::uint32_t kDefaultViewBox = 2477;

} // namespace views::ids
