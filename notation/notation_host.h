// What the notation asks of the application shell: the view and document settings blocks, the application
// flags, the edit-tool mode word, the Step Drawing dialog and the repaint of all views. The shell registers its
// table at start-up; until then the notation uses defaults: settings blocks of its own filled from the raw
// resources 14 (view) and 3 (document), no application flags, tool mode 0, a step dialog that answers OK and
// no views to update.
#pragma once

#include "platform/gdi/geometry.h"
#include "platform/types.h"

class CDC;
class CKVXScore;

constexpr int kViewSettingsSize = 104;
constexpr int kDocSettingsSize = 44;
constexpr UINT kViewSettingsResource = 14;
constexpr UINT kDocSettingsResource = 3;

// Application flags read here.
constexpr DWORD APP_STEP_DRAWING = 0x08;
constexpr DWORD APP_TEMPO_REPAINT = 0x40;
// Tool-mode bits read here.
constexpr DWORD TOOL_EDIT_SHAPE = 0x8000;
constexpr DWORD TOOL_HIDDEN_SYMBOLS = 0x10000;
constexpr DWORD TOOL_INSERT = 0x0010;
// The bits a tool change replaces.
constexpr DWORD TOOL_CHANGE_MASK = 0xBFF8;
// Palette flag bits read here.
constexpr BYTE PALETTE_FLAG_ENABLED = 0x40, PALETTE_FLAG_CHECKED = 0x20;

struct NotationHostServices {
  // The 104-byte view settings block and the 44-byte document settings block (writable, never null).
  BYTE* (*GetViewSettings)();
  BYTE* (*GetDocSettings)();
  DWORD (*GetAppFlags)();
  void (*ClearAppFlags)(DWORD bits);
  DWORD (*GetToolMode)();
  // Shows the Step Drawing dialog for a record; IDOK or IDCANCEL.
  int (*RunStepDrawingDialog)(int offset, const char* tag);
  // The document's update of all its views with a hint and an area in page units (null: everything).
  void (*UpdateAllViews)(CKVXScore* score, int hint, const RECT* area);
  // A client DC of the score's view, prepared by the view, for measuring texts; null when no view is attached.
  // Every DC given out goes back through ReleaseViewDC.
  CDC* (*GetViewDC)(CKVXScore* score);
  void (*ReleaseViewDC)(CKVXScore* score, CDC* dc);
  // The edit-tool state: clears the checked mark of the palette symbols (every one with bAll, else those on a
  // palette), chooses a palette command (the palette hook), replaces mode bits, refreshes the palette and the
  // mouse cursor, and the palette's custom words (time signature, tuplet, measure count of a rest).
  void (*UncheckSymbols)(BOOL bAll);
  BOOL (*SelectPaletteCommand)(UINT command);
  void (*SetModeBits)(DWORD mask, DWORD bits);
  void (*RefreshCursor)();
  void (*SetCustomTimeSignature)(int numerator, int denominator);
  void (*SetCustomTuplet)(int notes, int inSpaceOf);
  void (*SetMeasureCount)(int count);
  // The flag byte of a palette command 16400..16556 (0 outside).
  BYTE (*GetPaletteFlags)(UINT command);
};

// Registers a table (copied; null entries keep the default). Null restores every default.
void SetNotationHostServices(const NotationHostServices* table);
const NotationHostServices& NotationHost();
// The default blocks back to their resource values (tests).
void ResetNotationDefaultSettings();

// Readers of the settings the drawing uses.
namespace view_settings {
constexpr std::size_t kDisplay = 0;
constexpr std::size_t kColours = 4;
constexpr std::size_t kController = 100;
constexpr DWORD kColourModeMask = 0x0003;
constexpr DWORD kPartNamesMask = 0x000C;
constexpr DWORD kShowActiveStaff = 0x0040;
constexpr DWORD kTupletRatios = 0x1000;
constexpr DWORD kObjectFrames = 0x2000;
}  // namespace view_settings
namespace doc_settings {
constexpr std::size_t kAccidentalGroup = 36;
constexpr std::size_t kDocOptions = 37;
constexpr std::size_t kNotationOptions = 38;
constexpr BYTE kLyricExtender = 0x80;
constexpr WORD kSolidCrossStaff = 0x20;
constexpr WORD kBreakBarlines = 0x100;
}  // namespace doc_settings

DWORD ViewDisplayWord();
COLORREF ViewColour(int slot);
int ColourMode();
int PartNameMode();
int MeasureNumberMode();
// The low nibble of the graphical-controller byte; 2 and 3 put the score in colour 4.
int ControllerMode();
bool ControllerHidesScore();
bool ObjectFramesShown();
BYTE DocOptions();
WORD NotationOptions();
bool EditShapeMode();
bool HiddenSymbolMode();
