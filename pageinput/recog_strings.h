// Numbers of the texts of the recognition set-up dialogs and of scanning (resources/strings/recog_setup.txt).
#pragma once

#include "platform/types.h"

constexpr UINT IDS_VOICE_LIMIT_FIRST = 24800;  // four entries
constexpr UINT IDS_LANGUAGE_FIRST = 24810;     // ten entries
constexpr UINT IDS_IMAGE_FILES_FILTER = 24820;
constexpr UINT IDS_TIFF_SAVE_FILTER = 24821;
constexpr UINT IDS_ABOUT_BUTTON_SUFFIX = 24822;
constexpr UINT IDS_BEGIN_RECOGNITION_CAPTION = 24823;
constexpr UINT IDS_SELECT_FOLDER_TITLE = 24824;
constexpr UINT IDS_PAGE_LIST_NOT_SAVED = 24825;  // %1 file, %2 reason
constexpr UINT IDS_REPLACE_FILE = 24826;         // %1 file
constexpr UINT IDS_SCANS_NOT_SAVED = 24827;      // %1 file, %2 reason
constexpr UINT IDS_REASON_PAGE_NOT_LOADED = 24828;
constexpr UINT IDS_REASON_PAGE_NOT_WRITTEN = 24829;
constexpr UINT IDS_REASON_NOT_REPLACED = 24830;
constexpr UINT IDS_REASON_NO_TEMPORARY = 24831;
constexpr UINT IDS_SCAN_INITIALIZING = 24840;
constexpr UINT IDS_SCAN_PRESCANNING = 24841;
constexpr UINT IDS_SCANNER_NOT_READY = 24842;
constexpr UINT IDS_SCAN_FEEDER = 24843;
constexpr UINT IDS_SCANNER_NOT_READY_MULTIPAGE = 24844;
constexpr UINT IDS_CANNOT_OPEN_IMAGE = 24845;
constexpr UINT IDS_IMAGE_LOADING_ERROR = 24846;
constexpr UINT IDS_SCAN_LOADING_PAGE = 24847;  // %u of %u
constexpr UINT IDS_SCAN_DESKEWING_IMAGES = 24848;
constexpr UINT IDS_SCAN_SCANNING = 24849;
constexpr UINT IDS_SCAN_SCANNING_PAGE = 24850;      // %u of %u
constexpr UINT IDS_SCAN_RESOLUTION_ADVICE = 24851;  // %d dpi
constexpr UINT IDS_SCAN_CAPTION = 24852;
constexpr UINT IDS_SCAN_RESET = 24853;
constexpr UINT IDS_SCAN_IGNORE = 24854;
constexpr UINT IDS_SCAN_DESKEWING_PAGE = 24855;
constexpr UINT IDS_IMPROPER_RESOLUTION = 24856;
constexpr UINT IDS_SCAN_DPI = 24857;  // %u
constexpr UINT IDS_PAPER_A4 = 24858;
constexpr UINT IDS_PAPER_LETTER = 24859;
constexpr UINT IDS_PAPER_LEGAL = 24860;
constexpr UINT IDS_SOURCE_MANUAL = 24861;
constexpr UINT IDS_SOURCE_AUTOMATIC = 24862;
constexpr UINT IDS_SCAN_TEMP_UNSAFE = 24863;  // %1 path
// The General MIDI instrument names, from program 0.
constexpr UINT IDS_GM_INSTRUMENT_FIRST = 22001;

// The dialog templates.
constexpr UINT IDD_BEGIN_RECOGNITION = 11007;
constexpr UINT IDD_RECOGNITION_OPTIONS = 20783;
constexpr UINT IDD_PART_NAME = 160;
constexpr UINT IDD_SCAN = 130;
constexpr UINT IDD_NEXT_PAGE = 204;
