// Numbers of the page analysis' texts in the string table (resources/strings/pageinput.txt).
#pragma once

#include "platform/types.h"

constexpr UINT IDS_PAGE_RECOGNITION_FAILED = 24596;
constexpr UINT IDS_CAPTION_WARNING = 24597;
constexpr UINT IDS_SYSTEMS_NOT_ENOUGH_MEMORY = 24641;
constexpr UINT IDS_CAPTION_ERROR = 24642;
constexpr UINT IDS_MEMORY = 24643;
constexpr UINT IDS_CAPTION_REACH_ENDS_LOCK = 24645;
constexpr UINT IDS_RLE_NOT_ENOUGH_MEMORY = 24647;
constexpr UINT IDS_CAPTION_MESSAGE = 24648;
constexpr UINT IDS_NO_MEMORY_LONG_RUNS = 24649;
constexpr UINT IDS_NO_MEMORY_RLE = 24651;
constexpr UINT IDS_NO_LOCK_RLE = 24652;
constexpr UINT IDS_NO_LOCK_PROJECTINS = 24653;
constexpr UINT IDS_NO_LOCK_PAGE_BARLINES = 24654;
constexpr UINT IDS_NO_LOCK_SPACE_BARLINES = 24655;
constexpr UINT IDS_BARLINES_NOT_ENOUGH_MEMORY = 24656;
constexpr UINT IDS_TOO_MANY_STAVES = 24728;
constexpr UINT IDS_PAGE_RESOLUTION_REFUSED = 24658;  // %d: the page's dpi

// Shows string text with string caption (0: no caption) in a message box of the given type; returns the answer.
int ShowAnalysisMessage(UINT text, UINT caption, UINT type);
