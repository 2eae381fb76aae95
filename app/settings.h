// The settings table: every persistent setting is a string-table entry "section\nentry\ndefault" named by its
// number; grouped settings are byte blocks whose defaults are raw resources of the same number. They are loaded
// once at start-up into the global blocks and strings below and saved once at shutdown.
#pragma once

#include "notation/notation_host.h"
#include "platform/byte_order.h"
#include "platform/gdi/geometry.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class CWnd;
class CFrameWnd;

// Entries of the settings table (string numbers).
constexpr UINT IDS_REGISTRY_COMPANY = 1;
constexpr UINT IDS_SETTING_INIVERSION = 2;
constexpr UINT IDS_SETTING_KVXDOCUMENT = 3;
constexpr UINT IDS_SETTING_WINDOWRECT = 4;
constexpr UINT IDS_SETTING_APPLICATION = 10;
constexpr UINT IDS_SETTINGS_PARENT_KEY = 11;
constexpr UINT IDS_SETTINGS_KEY = 12;
constexpr UINT IDS_SETTING_IMAGEDOCUMENT = 13;
constexpr UINT IDS_SETTING_KVXVIEW = 14;
constexpr UINT IDS_SETTING_IMAGEVIEW = 15;
constexpr UINT IDS_SETTING_SCANNER = 20;
constexpr UINT IDS_SETTING_AUTOSAVEFILE = 23;
constexpr UINT IDS_SETTING_LASTAUTOSAVEDFILE = 74;
constexpr UINT IDS_MACHINE_PRODUCT_KEY = 75;
constexpr UINT IDS_SETTING_DIRSAVEKVX = 93;
constexpr UINT IDS_SETTING_INSTRNAMESFILE = 94;
constexpr UINT IDS_SETTING_MIDIVIEW = 96;
constexpr UINT IDS_SETTING_VDK = 106;
constexpr UINT IDS_SETTING_DRUMSET = 107;
constexpr UINT IDS_SETTING_DIRSAVEMIDI = 108;
constexpr UINT IDS_SETTING_DIRSAVEIMAGE = 109;
constexpr UINT IDS_SETTING_DIRRECOG = 164;
constexpr UINT IDS_MACHINE_INSTALLATION = 168;

// The version written at shutdown; a stored version other than 0 and this one throws the stored settings away.
constexpr int kSettingsVersion = 87;

// Sizes of the settings blocks.
constexpr DWORD kAppSettingsSize = 28;
constexpr DWORD kImageDocSettingsSize = 12;
constexpr DWORD kImageViewSettingsSize = 2;
constexpr DWORD kKVXDocSettingsSize = 44;
constexpr DWORD kKVXViewSettingsSize = 104;
constexpr DWORD kMidiViewSettingsSize = 1;
constexpr DWORD kDrumMapSize = 25;
constexpr DWORD kScannerSettingsSize = 10;
constexpr DWORD kVdkSettingsSize = 256;

extern BYTE g_AppSettings[kAppSettingsSize];
extern BYTE g_ImageDocSettings[kImageDocSettingsSize];
extern BYTE g_ImageViewSettings[kImageViewSettingsSize];
extern BYTE g_KVXDocSettings[kKVXDocSettingsSize];
extern BYTE g_KVXViewSettings[kKVXViewSettingsSize];
extern BYTE g_MidiViewSettings[kMidiViewSettingsSize];
extern BYTE g_abDrumMap[kDrumMapSize];
extern BYTE g_ScannerSettings[kScannerSettingsSize];
extern BYTE g_VdkSettings[kVdkSettingsSize];

extern CString g_strAutoSaveFile;
extern CString g_strLastAutoSavedFile;
extern CString g_strDirSaveKVX;
extern CString g_strDirSaveMIDI;
extern CString g_strDirSaveImage;
extern CString g_strDirRecog;
extern CString g_strInstrNamesFile;
extern CString g_strModuleDir;
extern int g_nInstallationKind;

// Offsets in g_AppSettings.
namespace app_settings {
constexpr int kOptions = 0;          // DWORD: option and warning bits below
constexpr int kOpenFilterIndex = 4;  // BYTE: 1 scores, 2 MIDI, 3 images, 4 all files
constexpr int kRecogDialogByte = 5;  // BYTE: kept for the Begin Recognition dialog
constexpr int kHostCallCount = 6;    // WORD: number of Kelvo_Start calls
constexpr int kRunningTime = 8;      // DWORD: total running time, seconds

constexpr DWORD kPrintDriverWarning = 0x40;
constexpr DWORD kFlatToolbar = 0x100;
constexpr DWORD kClosingWarning = 0x1000;
constexpr DWORD kVoiceQuestion = 0x10000;
constexpr DWORD kVoiceAnswerContinue = 0x20000;
// Reset Warnings ORs these in: every warning is shown again.
constexpr DWORD kAllWarnings = 0xDF0F7;
}  // namespace app_settings

// Offsets in g_KVXDocSettings (with the ones the notation reads, in notation/notation_host.h).
namespace doc_settings {
constexpr int kAutoSaveInterval = 0;      // WORD: minutes
constexpr int kAutoSaveLimit = 2;         // WORD: changes
constexpr int kRecognitionCount = 4;      // WORD
constexpr int kMidiToScoreCount = 6;      // WORD
constexpr int kAutoSaveMode = 8;          // BYTE: 0 time, 1 change count, 2 either
constexpr int kPaperClass = 18;           // BYTE
constexpr int kOrientation = 19;          // BYTE
constexpr int kResolution = 22;           // WORD: dots per inch
constexpr int kPageWidth = 24;            // WORD: dots
constexpr int kPageHeight = 26;           // WORD: dots
constexpr int kAccidentalGroupSize = 36;  // BYTE
constexpr int kRecogVoiceLimit = 40;      // BYTE: 1..4, 4 = no limit
constexpr int kRecogLanguage = 41;        // BYTE
constexpr int kRecogOptions = 42;         // WORD: bits below

constexpr WORD kRecogAutoPreview = 0x01;
constexpr WORD kRecogEndings = 0x02;
constexpr WORD kRecogJoinVoices = 0x04;
constexpr WORD kRecogText = 0x10;
constexpr WORD kRecogTriplets = 0x80;
}  // namespace doc_settings

// Offsets in g_KVXViewSettings (with the ones the notation reads) and g_ScannerSettings.
namespace view_settings {
constexpr int kDisplayBits = 0;       // DWORD
constexpr int kColourSlots = 4;       // 24 COLORREF
constexpr int kControllerMode = 100;  // BYTE: low nibble display, high nibble kind
constexpr DWORD kObjectRectangles = 0x2000;
constexpr DWORD kImageInfoFirst = 0x4000;
}  // namespace view_settings
namespace scanner_settings {
constexpr int kFlags = 0;       // WORD
constexpr int kResolution = 2;  // WORD
constexpr int kBrightness = 4;  // SHORT
constexpr int kContrast = 6;    // SHORT
constexpr int kThreshold = 8;   // BYTE
constexpr int kSource = 9;      // BYTE
constexpr WORD kOwnDialog = 0x08;
constexpr SHORT kStartBrightness = -10;
}  // namespace scanner_settings

// The words of the blocks that several callers read.
using platform::bytes::LoadLE16;
using platform::bytes::LoadLE32;
using platform::bytes::StoreLE16;
using platform::bytes::StoreLE32;
inline DWORD GetAppOptions() { return LoadLE32(g_AppSettings + app_settings::kOptions); }
inline void SetAppOptions(DWORD v) { StoreLE32(g_AppSettings + app_settings::kOptions, v); }
inline WORD GetRecogOptions() { return LoadLE16(g_KVXDocSettings + doc_settings::kRecogOptions); }
inline void SetRecogOptions(WORD v) { StoreLE16(g_KVXDocSettings + doc_settings::kRecogOptions, v); }
inline int GetRecogVoiceLimit() { return g_KVXDocSettings[doc_settings::kRecogVoiceLimit]; }
inline void SetRecogVoiceLimit(int v) { g_KVXDocSettings[doc_settings::kRecogVoiceLimit] = static_cast<BYTE>(v); }
inline BYTE GetDocOptions() { return g_KVXDocSettings[doc_settings::kDocOptions]; }
inline DWORD GetViewDisplayBits() { return LoadLE32(g_KVXViewSettings + view_settings::kDisplayBits); }
inline void SetViewDisplayBits(DWORD v) { StoreLE32(g_KVXViewSettings + view_settings::kDisplayBits, v); }
inline int GetControllerDisplay() { return g_KVXViewSettings[view_settings::kControllerMode] & 0x0F; }

// Splits the entry's text into section, entry and default; a text without line breaks is section and entry at
// once. 0 when the string does not exist.
int SplitProfileTriple(UINT id, CString& section, CString& entry, CString& def);
CString GetProfileStringById(UINT id);
// The stored number, or the default read as a signed decimal number.
int GetProfileIntById(UINT id);
// 1 when a value is stored: min(stored, length) bytes are copied and the rest of the buffer stays as it was; 0
// (buffer unchanged) when nothing is stored.
int GetProfileBinaryById(UINT id, void* buffer, DWORD length);
BOOL WriteProfileStringById(UINT id, const char* value);
BOOL WriteProfileIntById(UINT id, int value);
BOOL WriteProfileBinaryById(UINT id, const void* buffer, DWORD length);
// Four signed 16-bit numbers (8 bytes); 0 unless an 8-byte value is stored.
int GetProfileRectById(UINT id, int& left, int& top, int& right, int& bottom);
BOOL WriteProfileRectById(UINT id, int left, int top, int right, int bottom);
// Moves the window to its stored rectangle, cut to the work area, without repainting; 0 when none is stored or
// nothing of it lies on the work area.
int RestoreWindowRect(UINT id, CWnd* wnd);
// Stores the window's screen rectangle; 0 when it is maximised or minimised.
int SaveWindowRect(UINT id, CWnd* wnd);
void LoadBarStateById(UINT id, CFrameWnd* frame);
void SaveBarStateById(UINT id, CFrameWnd* frame);
// The machine-wide value of the entry under the key the key string names; the entry's default when missing.
CString GetMachineValueById(UINT keyId, UINT entryId);
// Deletes the application's key with everything below it: 0, or 1010 when the name is empty.
int DeleteRegistryTree(const char* subkey);
// 1 when the parent key could be reached and the key was deleted, else 0.
int DeleteSettingsTree(UINT parentKeyId, UINT keyId);
void GetDesktopWorkArea(RECT* r);

// Start-up and shutdown of the settings.
int CheckSettingsReset();
int LoadSettings();
// Adds the seconds since startTick to the running time, then writes every block and string.
void SaveSettings(DWORD startTick);
// Every block and string back to its resource default (tests).
void ResetSettingsForTests();
