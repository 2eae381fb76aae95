/*
 * Loads, holds and saves the application's settings, as byte blocks, strings and one number in
 * globals. Resource strings name each stored value by section, entry and default;
 * SplitProfileTriple takes them apart for the functions that read and write by id. LoadSettings
 * lays the stored bytes over the resource defaults, and SaveSettings writes the globals back.
 * CheckSettingsReset can empty the store, which affects the loaded values only if it runs before
 * LoadSettings. Window rectangles and bar states go through the same ids.
 */
#include "app/settings.h"

#include "app/drum_set_dlg.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/notation_app.h"
#include "platform/clock/clock.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/framework/docview.h"
#include "platform/settings/settings_store.h"
#include "platform/text/resource_table.h"

BYTE g_AppSettings[kAppSettingsSize];
BYTE g_ImageDocSettings[kImageDocSettingsSize];
BYTE g_ImageViewSettings[kImageViewSettingsSize];
BYTE g_KVXDocSettings[kKVXDocSettingsSize];
BYTE g_KVXViewSettings[kKVXViewSettingsSize];
BYTE g_MidiViewSettings[kMidiViewSettingsSize];
BYTE g_abDrumMap[kDrumMapSize];
BYTE g_ScannerSettings[kScannerSettingsSize];
BYTE g_VdkSettings[kVdkSettingsSize];

CString g_strAutoSaveFile;
CString g_strLastAutoSavedFile;
CString g_strDirSaveKVX;
CString g_strDirSaveMIDI;
CString g_strDirSaveImage;
CString g_strDirRecog;
CString g_strInstrNamesFile;
CString g_strModuleDir;
int g_nInstallationKind = 0;

namespace {

// The blocks in the order they are loaded.
struct Block {
  UINT id;
  BYTE* data;
  DWORD size;
};
// LoadSettings and ResetSettingsForTests both walk this table. The scanner block is not in it, so
// both handle that block separately.
const Block kLoadOrder[] = {
    {IDS_SETTING_APPLICATION, g_AppSettings, kAppSettingsSize},
    {IDS_SETTING_IMAGEDOCUMENT, g_ImageDocSettings, kImageDocSettingsSize},
    {IDS_SETTING_IMAGEVIEW, g_ImageViewSettings, kImageViewSettingsSize},
    {IDS_SETTING_KVXDOCUMENT, g_KVXDocSettings, kKVXDocSettingsSize},
    {IDS_SETTING_KVXVIEW, g_KVXViewSettings, kKVXViewSettingsSize},
    {IDS_SETTING_MIDIVIEW, g_MidiViewSettings, kMidiViewSettingsSize},
    {IDS_SETTING_DRUMSET, g_abDrumMap, kDrumMapSize},
};

// A block's resource default, then what is stored over it.
void LoadBlock(UINT id, BYTE* data, DWORD size) {
  // The object is made for what its constructor does, which is to fill data with the default. It
  // must come first, since the next call leaves data untouched when nothing is stored.
  CResourceBlob blob(id, data, size);
  GetProfileBinaryById(id, data, size);
}

// The folder of the library itself, where its help files live.
CString ModuleFolder() {
  // dladdr finds the loaded library that contains this function's own address. If that fails, the
  // folder is empty.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) && info.dli_fname && *info.dli_fname)
    return platform::files::GetFolderOfPath(info.dli_fname);
  return CString();
}

// The AutoSaveFile value is a format with one argument: a leading "%s" stands for the temporary folder, and every
// other character is taken as it is.
CString ResolveAutoSavePath(const CString& value) {
  if (value.Left(2) != "%s") return value;
  // Nothing is put between the two parts: "%sauto.kvx" gives the temporary folder's text followed
  // directly by "auto.kvx".
  return GetTempFolder() + value.Mid(2);
}

}  // namespace

// The resource text is "section\nentry\ndefault". For "View\nZoom\n100" the breaks are at 4 and 9,
// which gives "View", "Zoom" and "100". A missing default is empty, and a text without breaks
// serves as both section and entry. Returns 0 when the string cannot be loaded, with the three
// outputs unchanged.
int SplitProfileTriple(UINT id, CString& section, CString& entry, CString& def) {
  CString text;
  if (!text.LoadString(id)) return 0;
  const int first = text.Find('\n');
  if (first < 0) {
    section = entry = text;
    def.Empty();
    return 1;
  }
  section = text.Left(first);
  const int second = text.Find('\n', first + 1);
  if (second < 0) {
    entry = text.Mid(first + 1);
    def.Empty();
  } else {
    entry = text.Mid(first + 1, second - first - 1);
    def = text.Mid(second + 1);
  }
  return 1;
}

CString GetProfileStringById(UINT id) {
  CString section, entry, def;
  if (!SplitProfileTriple(id, section, entry, def)) return CString();
  return GetProfileString(section, entry, def);
}

int GetProfileIntById(UINT id) {
  CString section, entry, def;
  if (!SplitProfileTriple(id, section, entry, def)) return 0;
  // The default is text in the resource: "100" gives 100, and an empty one gives 0.
  const int fallback = static_cast<int>(std::strtol(def.c_str(), nullptr, 10));
  return static_cast<int>(GetProfileInt(section, entry, fallback));
}

int GetProfileBinaryById(UINT id, void* buffer, DWORD length) {
  CString section, entry, def;
  if (!buffer || !SplitProfileTriple(id, section, entry, def)) return 0;
  std::vector<BYTE> stored;
  // With nothing stored the buffer is not touched, so whatever default the caller put there
  // remains. A stored value longer than the buffer is cut at length.
  if (!GetProfileBinary(section, entry, stored)) return 0;
  // A shorter stored value leaves the tail at its default, so blocks can grow between versions.
  std::memcpy(buffer, stored.data(), std::min<std::size_t>(stored.size(), length));
  return 1;
}

BOOL WriteProfileStringById(UINT id, const char* value) {
  CString section, entry, def;
  if (!SplitProfileTriple(id, section, entry, def)) return FALSE;
  // A null value is stored as an empty string.
  return WriteProfileString(section, entry, value ? value : "");
}

BOOL WriteProfileIntById(UINT id, int value) {
  CString section, entry, def;
  if (!SplitProfileTriple(id, section, entry, def)) return FALSE;
  return WriteProfileInt(section, entry, value);
}

BOOL WriteProfileBinaryById(UINT id, const void* buffer, DWORD length) {
  CString section, entry, def;
  if (!SplitProfileTriple(id, section, entry, def)) return FALSE;
  return WriteProfileBinary(section, entry, buffer, length);
}

// The rectangle is stored as four little-endian 16-bit words: left, top, right, bottom. Any size
// other than 8 bytes is refused, and the outputs then keep their values.
int GetProfileRectById(UINT id, int& left, int& top, int& right, int& bottom) {
  CString section, entry, def;
  if (!SplitProfileTriple(id, section, entry, def)) return 0;
  std::vector<BYTE> stored;
  if (!GetProfileBinary(section, entry, stored) || stored.size() != 8) return 0;
  // The cast to SHORT brings the sign back: -8 is stored as 0xFFF8 and would otherwise read as
  // 65528. Windows can lie left of or above the main screen, so negative values are normal.
  left = static_cast<SHORT>(LoadLE16(&stored[0]));
  top = static_cast<SHORT>(LoadLE16(&stored[2]));
  right = static_cast<SHORT>(LoadLE16(&stored[4]));
  bottom = static_cast<SHORT>(LoadLE16(&stored[6]));
  return 1;
}

BOOL WriteProfileRectById(UINT id, int left, int top, int right, int bottom) {
  BYTE b[8];
  // Only the low 16 bits are kept, so coordinates must lie between -32768 and 32767 to come back
  // unchanged.
  StoreLE16(b, static_cast<WORD>(left));
  StoreLE16(b + 2, static_cast<WORD>(top));
  StoreLE16(b + 4, static_cast<WORD>(right));
  StoreLE16(b + 6, static_cast<WORD>(bottom));
  return WriteProfileBinaryById(id, b, sizeof b);
}

void GetDesktopWorkArea(RECT* r) {
  if (!r) return;
  // The headless desktop has no shell list window: its work area stands in for it when it is not empty.
  *r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 28};
  // On a 1024 by 768 screen the rectangle set above is 0, 0, 1023, 740; a work area that is not
  // empty replaces it.
  const CRect work = GetWorkArea();
  if (!work.IsRectEmpty()) *r = work;
}

int RestoreWindowRect(UINT id, CWnd* wnd) {
  int l = 0, t = 0, rr = 0, b = 0;
  if (!wnd || !GetProfileRectById(id, l, t, rr, b)) return 0;
  CRect stored(l, t, rr, b);
  RECT work;
  GetDesktopWorkArea(&work);
  CRect onScreen;
  // The window gets the visible part only, so it can come back smaller. With a work area of 0, 0,
  // 1000, 700, a stored 900, 600, 1200, 900 becomes 900, 600, 1000, 700.
  onScreen.IntersectRect(stored, CRect(work));
  // Nothing of the stored rectangle is on the work area: the window stays where it is.
  if (onScreen.IsRectEmpty()) return 0;
  // The stored values are screen coordinates, but a child window is moved in its parent's client
  // coordinates.
  if (CWnd* parent = wnd->GetParent()) parent->ScreenToClient(&onScreen);
  wnd->MoveWindow(onScreen, FALSE);
  return 1;
}

int SaveWindowRect(UINT id, CWnd* wnd) {
  // A maximised or minimised window is not saved, so the last normal rectangle stays in the store.
  if (!wnd || wnd->IsZoomed() || wnd->IsIconic()) return 0;
  CRect r;
  wnd->GetWindowRect(&r);
  return WriteProfileRectById(id, r.left, r.top, r.right, r.bottom) ? 1 : 0;
}

void LoadBarStateById(UINT id, CFrameWnd* frame) {
  CString section, entry, def;
  // Only the section is used; the frame chooses its own entries below it.
  if (frame && SplitProfileTriple(id, section, entry, def)) frame->LoadBarState(section);
}

void SaveBarStateById(UINT id, CFrameWnd* frame) {
  CString section, entry, def;
  if (frame && SplitProfileTriple(id, section, entry, def)) frame->SaveBarState(section);
}

// The machine key takes the place of the section, so only the entry and the default of the triple
// count. If either string fails to load, the result is empty.
CString GetMachineValueById(UINT keyId, UINT entryId) {
  CString key, section, entry, def;
  if (!key.LoadString(keyId) || !SplitProfileTriple(entryId, section, entry, def)) return def;
  return platform::settings::GetMachineValue(key, entry, def);
}

// The name is only checked for being non-empty and does not select a part: any name empties the
// application's whole store. A missing store counts as success, because there is nothing to
// delete.
int DeleteRegistryTree(const char* subkey) {
  constexpr int kInvalidKeyName = 1010;
  if (!subkey || !*subkey) return kInvalidKeyName;
  auto* store = platform::settings::AppStore();
  if (!store) return 0;
  store->DeleteAll();
  return 0;
}

// Returns 1 once the deletion has been asked for, and 0 when a key name cannot be loaded or there
// is no store.
int DeleteSettingsTree(UINT parentKeyId, UINT keyId) {
  CString parent, key;
  if (!parent.LoadString(parentKeyId) || !key.LoadString(keyId)) return 0;
  // The application's key is the whole settings store.
  if (!platform::settings::AppStore()) return 0;
  DeleteRegistryTree(key);
  return 1;
}

// Returns 1 when the settings are kept and 0 when a reset was called for. Holding Shift and
// Control together forces the reset and gives a beep.
int CheckSettingsReset() {
  const int version = GetProfileIntById(IDS_SETTING_INIVERSION);
  // Version 0 does not cause a reset; any other version that differs from kSettingsVersion does.
  // SaveSettings writes the current number, so the next start matches again.
  bool reset = version != 0 && version != kSettingsVersion;
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
    MessageBeep(0);
    reset = true;
  }
  if (!reset) return 1;
  DeleteSettingsTree(IDS_SETTINGS_PARENT_KEY, IDS_SETTINGS_KEY);
  return 0;
}

// Blocks come first, then the strings, and the folder fallback runs last because it needs to see
// which stored folders are empty.
int LoadSettings() {
  for (const Block& b : kLoadOrder) {
    LoadBlock(b.id, b.data, b.size);
    // These two display options start switched off in every session, whatever was stored. The
    // other bits of the word keep their stored values.
    if (b.id == IDS_SETTING_KVXVIEW)
      StoreLE32(g_KVXViewSettings,
                GetViewDisplayBits() & ~(view_settings::kShowActiveStaff | view_settings::kObjectRectangles));
  }
  // A drum map whose first byte is 0xFF has never been set: the default drum set stands in for it.
  if (g_abDrumMap[0] == 0xFF) LoadDefaultDrumSet(g_abDrumMap);
  g_strLastAutoSavedFile = GetProfileStringById(IDS_SETTING_LASTAUTOSAVEDFILE);
  g_strAutoSaveFile = ResolveAutoSavePath(GetProfileStringById(IDS_SETTING_AUTOSAVEFILE));
  LoadBlock(IDS_SETTING_SCANNER, g_ScannerSettings, kScannerSettingsSize);
  // The stored brightness is replaced on every load, so a changed value lasts only for the
  // session.
  StoreLE16(g_ScannerSettings + scanner_settings::kBrightness, static_cast<WORD>(scanner_settings::kStartBrightness));
  // A machine value that is missing its number gives 0.
  g_nInstallationKind = static_cast<int>(
      std::strtol(GetMachineValueById(IDS_MACHINE_PRODUCT_KEY, IDS_MACHINE_INSTALLATION).c_str(), nullptr, 10));
  g_strInstrNamesFile = GetProfileStringById(IDS_SETTING_INSTRNAMESFILE);
  g_strDirSaveKVX = GetProfileStringById(IDS_SETTING_DIRSAVEKVX);
  g_strDirSaveMIDI = GetProfileStringById(IDS_SETTING_DIRSAVEMIDI);
  g_strDirSaveImage = GetProfileStringById(IDS_SETTING_DIRSAVEIMAGE);
  g_strDirRecog = GetProfileStringById(IDS_SETTING_DIRRECOG);
  g_strModuleDir = ModuleFolder();
  // A folder that was never stored starts as the folder of the recent files. SaveSettings then
  // stores that folder like one the user chose.
  for (CString* folder : {&g_strDirSaveKVX, &g_strDirSaveMIDI, &g_strDirSaveImage, &g_strDirRecog})
    if (folder->IsEmpty()) *folder = theApp.GetRecentFileFolder();
  return 1;
}

void SaveSettings(DWORD startTick) {
  // Every value of the full save reaches the file in one write, when the batch ends.
  platform::settings::CSettingsBatch batch;
  // The unsigned difference stays right when the tick counter wraps once. Ticks are milliseconds:
  // from 1000 to 66500 is 65500, which counts as 65 seconds, and the rest is dropped.
  const DWORD seconds = (GetTickCount() - startTick) / 1000;
  // The whole time since startTick is added on each call, so a second save with the same startTick
  // would count that time twice.
  StoreLE32(g_AppSettings + app_settings::kRunningTime, LoadLE32(g_AppSettings + app_settings::kRunningTime) + seconds);
  WriteProfileBinaryById(IDS_SETTING_APPLICATION, g_AppSettings, kAppSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_IMAGEDOCUMENT, g_ImageDocSettings, kImageDocSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_IMAGEVIEW, g_ImageViewSettings, kImageViewSettingsSize);
  WriteProfileStringById(IDS_SETTING_AUTOSAVEFILE, g_strAutoSaveFile);
  WriteProfileBinaryById(IDS_SETTING_KVXDOCUMENT, g_KVXDocSettings, kKVXDocSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_KVXVIEW, g_KVXViewSettings, kKVXViewSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_SCANNER, g_ScannerSettings, kScannerSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_MIDIVIEW, g_MidiViewSettings, kMidiViewSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_VDK, g_VdkSettings, kVdkSettingsSize);
  WriteProfileBinaryById(IDS_SETTING_DRUMSET, g_abDrumMap, kDrumMapSize);
  WriteProfileIntById(IDS_SETTING_INIVERSION, kSettingsVersion);
  WriteProfileStringById(IDS_SETTING_INSTRNAMESFILE, g_strInstrNamesFile);
  WriteProfileStringById(IDS_SETTING_DIRSAVEKVX, g_strDirSaveKVX);
  WriteProfileStringById(IDS_SETTING_DIRSAVEMIDI, g_strDirSaveMIDI);
  WriteProfileStringById(IDS_SETTING_DIRSAVEIMAGE, g_strDirSaveImage);
  WriteProfileStringById(IDS_SETTING_DIRRECOG, g_strDirRecog);
}

// Puts the blocks back to their resource defaults without reading or changing the settings store.
void ResetSettingsForTests() {
  // As in LoadBlock, the constructor does the copying, but no stored value is laid over it.
  for (const Block& b : kLoadOrder) CResourceBlob blob(b.id, b.data, b.size);
  CResourceBlob scanner(IDS_SETTING_SCANNER, g_ScannerSettings, kScannerSettingsSize);
  std::memset(g_VdkSettings, 0, sizeof g_VdkSettings);
  for (CString* s : {&g_strAutoSaveFile, &g_strLastAutoSavedFile, &g_strDirSaveKVX, &g_strDirSaveMIDI,
                     &g_strDirSaveImage, &g_strDirRecog, &g_strInstrNamesFile, &g_strModuleDir})
    s->Empty();
  g_nInstallationKind = 0;
}
