/*
 * Turns menu commands and shortcuts into changes of three kinds of state: the shared tool state
 * with its palette, the settings bytes in g_KVXDocSettings, and the score itself. The message map
 * pairs many commands with an update handler that reads the same state back to show a check, a
 * radio mark or a disabled item. Mode commands change the tool bits first, then the cursor, and
 * end in SyncEditShape, which compares the new bits with the score's own edit-shape state. Option
 * commands change bits in the settings and repaint where the drawing depends on them. Commands
 * that edit the score mark the document modified before they repaint, while those that rebuild
 * MIDI make the document's workspace current first.
 */
#include "app/kvx_doc_commands.h"

#include <cstring>
#include <optional>

#include "app/drum_set_dlg.h"
#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "app/small_dialogs.h"
#include "app/stave_groups.h"
#include "app/unify_signatures_dlg.h"
#include "midi/convert/playback_options.h"
#include "midi/engine/score_table.h"
#include "notation/mark_editor.h"
#include "notation/notation_host.h"
#include "platform/clock/clock.h"
#include "platform/framework/app.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

// Palette symbols the shortcuts name.
constexpr UINT kNoteEighth = 16404, kNote128th = 16408, kCluster = 16409, kRightBeam = 16410, kMiddleBeam = 16411,
               kLeftBeam = 16412, kTie = 16414, kMultipleTie = 16415, kMultiMeasureRest = 16431, kDot = 16432,
               kDoubleDot = 16433;
// Bits of CEditToolState::m_dwMode. They must stay separate bits, because the shortcuts swap two
// modes with XOR: 0x0010 ^ 0x0030 gives 0x0020, and the same step again gives 0x0010. This works
// only while exactly one of the pair is set.
constexpr DWORD kModeInsert = 0x0010, kModeChange = 0x0020, kModeDeleteGroup = 0x0040, kModeDeleteAny = 0x0080,
                kModeZoom = 0x0800, kModeEditShape = 0x8000;
// Update hint 1: repaint (the whole pane without a hint object).
constexpr LPARAM kHintRepaint = 1;

CEditToolState& Tool() { return g_EditToolState; }

// A command outside the palette has no flags, so the table is not read beyond its ends and
// CheckedAndEnabled answers false for it.
BYTE PaletteFlags(UINT cmd) {
  if (cmd < ID_PALETTE_FIRST || cmd >= ID_PALETTE_FIRST + kPaletteSymbolCount) return 0;
  return g_abPaletteSymbolFlags[cmd - ID_PALETTE_FIRST];
}
bool CheckedAndEnabled(UINT cmd) {
  return (PaletteFlags(cmd) & (PALETTE_CHECKED | PALETTE_ENABLED)) == (PALETTE_CHECKED | PALETTE_ENABLED);
}

// Returns a reference into the settings, so an assignment through it is already the stored value.
// The notation options below are a little-endian word in the same byte array and need an explicit
// load and store.
BYTE& DocOptionsByte() { return g_KVXDocSettings[doc_settings::kDocOptions]; }
WORD NotationOptionsWord() { return LoadLE16(g_KVXDocSettings + doc_settings::kNotationOptions); }
void SetNotationOptionsWord(WORD w) { StoreLE16(g_KVXDocSettings + doc_settings::kNotationOptions, w); }

// An id without a mode gives 0, which OnUpdateToolMode then shows as not selected.
DWORD ModeBitOf(UINT id) {
  switch (id) {
    case ID_MODE_INSERT:
      return kModeInsert;
    case ID_MODE_CHANGE:
      return kModeChange;
    case ID_MODE_DELETE_GROUP:
      return kModeDeleteGroup;
    case ID_MODE_DELETE_ANY:
      return kModeDeleteAny;
    case ID_ZOOM_TOGGLE:
      return kModeZoom;
    case ID_MODE_EDIT_SHAPE:
      return kModeEditShape;
    default:
      return 0;
  }
}

// Indexed by the command's distance from ID_TUPLET_NUMBER, so the order must match the order of
// the command ids. The entries are the values stored in the style bits.
constexpr WORD kTupletStyles[] = {0, 1, 2, 4};

// The converter's option behind a playback command: its getter and setter, the value the command sets (a toggle
// negates the current value) and the mirror bit kept in the document options.
struct PlaybackOption {
  int (*get)();
  int (*set)(int, ScoreRoot*, int, int);
  BYTE mirror;
};
// The two commands of a pair, such as trills up and down, share one option; OnPlaybackOption
// decides which value each of them sets. An id without an option gives an empty result.
std::optional<PlaybackOption> PlaybackOptionOf(UINT id) {
  switch (id) {
    case ID_LOCK_TO_TIME_SIGNATURE:
      return PlaybackOption{GetLockToTimeSignature, SetLockToTimeSignature, DOCOPT_LOCK_TO_TIME};
    case ID_SWING_PLAYBACK:
      return PlaybackOption{GetSwingPlayback, SetSwingPlayback, DOCOPT_SWING};
    case ID_GRACES_ON_BEAT:
    case ID_GRACES_BEFORE_BEAT:
      return PlaybackOption{GetGraceNoteTiming, SetGraceNoteTiming, DOCOPT_GRACES_BEFORE};
    case ID_TRILLS_UP:
    case ID_TRILLS_DOWN:
      return PlaybackOption{GetTrillDirection, SetTrillDirection, DOCOPT_TRILLS_UP};
    default:
      return std::nullopt;
  }
}

}  // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CKVXDoc, CDocument)
// Tool modes.
ON_COMMAND(ID_MODE_INSERT, &CKVXDoc::OnModeInsert)
ON_COMMAND(ID_MODE_CHANGE, &CKVXDoc::OnModeChange)
ON_COMMAND(ID_MODE_DELETE_GROUP, &CKVXDoc::OnModeDeleteGroup)
ON_COMMAND(ID_MODE_DELETE_ANY, &CKVXDoc::OnModeDeleteAny)
ON_COMMAND(ID_ZOOM_TOGGLE, &CKVXDoc::OnZoomToggle)
ON_COMMAND(ID_MODE_EDIT_SHAPE, &CKVXDoc::OnEditShapeToggle)
ON_COMMAND(ID_ESCAPE, &CKVXDoc::OnEscape)
ON_UPDATE_COMMAND_UI(ID_MODE_INSERT, &CKVXDoc::OnUpdateToolMode)
ON_UPDATE_COMMAND_UI(ID_MODE_CHANGE, &CKVXDoc::OnUpdateToolMode)
ON_UPDATE_COMMAND_UI(ID_MODE_DELETE_GROUP, &CKVXDoc::OnUpdateToolMode)
ON_UPDATE_COMMAND_UI(ID_MODE_DELETE_ANY, &CKVXDoc::OnUpdateToolMode)
ON_UPDATE_COMMAND_UI(ID_ZOOM_TOGGLE, &CKVXDoc::OnUpdateToolMode)
ON_UPDATE_COMMAND_UI(ID_MODE_EDIT_SHAPE, &CKVXDoc::OnUpdateToolMode)
// Palette shortcuts.
ON_COMMAND(ID_SHORTCUT_INSERT_CHANGE, &CKVXDoc::OnInsertChangeShortcut)
ON_COMMAND(ID_SHORTCUT_DOT, &CKVXDoc::OnDotShortcut)
ON_COMMAND(ID_SHORTCUT_MULTIPLE_TIE, &CKVXDoc::OnMultipleTieShortcut)
ON_COMMAND(ID_SHORTCUT_BEAM_CYCLE, &CKVXDoc::OnBeamCycleShortcut)
ON_COMMAND(ID_SHORTCUT_DELETE_SWAP, &CKVXDoc::OnDeleteSwapShortcut)
ON_COMMAND(ID_SHORTCUT_CLUSTER, &CKVXDoc::OnClusterShortcut)
ON_COMMAND(ID_SHORTCUT_BEAM_TOGGLE, &CKVXDoc::OnBeamToggleShortcut)
// Notation options.
ON_COMMAND_RANGE(ID_ACCIDENTAL_GROUP_FIRST, ID_ACCIDENTAL_GROUP_LAST, &CKVXDoc::OnAccidentalGroupSize)
ON_UPDATE_COMMAND_UI_RANGE(ID_ACCIDENTAL_GROUP_FIRST, ID_ACCIDENTAL_GROUP_LAST, &CKVXDoc::OnUpdateAccidentalGroupSize)
ON_COMMAND_RANGE(ID_TUPLET_NUMBER, ID_TUPLET_BEAMED, &CKVXDoc::OnTupletStyle)
ON_UPDATE_COMMAND_UI_RANGE(ID_TUPLET_NUMBER, ID_TUPLET_BEAMED, &CKVXDoc::OnUpdateTupletStyle)
ON_COMMAND_RANGE(ID_DYNAMICS_SYSTEM, ID_CROSS_STAFF_DOTTED, &CKVXDoc::OnNotationOption)
ON_COMMAND_RANGE(ID_SOUND_TONE, ID_SOUND_TONE, &CKVXDoc::OnNotationOption)
ON_COMMAND_RANGE(ID_BREAK_BARLINES, ID_BREAK_BARLINES, &CKVXDoc::OnNotationOption)
ON_UPDATE_COMMAND_UI_RANGE(ID_DYNAMICS_SYSTEM, ID_CROSS_STAFF_DOTTED, &CKVXDoc::OnUpdateNotationOption)
ON_UPDATE_COMMAND_UI(ID_SOUND_TONE, &CKVXDoc::OnUpdateNotationOption)
ON_UPDATE_COMMAND_UI(ID_BREAK_BARLINES, &CKVXDoc::OnUpdateNotationOption)
// Playback options.
ON_COMMAND_RANGE(ID_LOCK_TO_TIME_SIGNATURE, ID_LOCK_TO_TIME_SIGNATURE, &CKVXDoc::OnPlaybackOption)
ON_COMMAND_RANGE(ID_SWING_PLAYBACK, ID_SWING_PLAYBACK, &CKVXDoc::OnPlaybackOption)
ON_COMMAND_RANGE(ID_GRACES_ON_BEAT, ID_GRACES_BEFORE_BEAT, &CKVXDoc::OnPlaybackOption)
ON_COMMAND_RANGE(ID_TRILLS_UP, ID_TRILLS_DOWN, &CKVXDoc::OnPlaybackOption)
ON_UPDATE_COMMAND_UI(ID_LOCK_TO_TIME_SIGNATURE, &CKVXDoc::OnUpdatePlaybackOption)
ON_UPDATE_COMMAND_UI(ID_SWING_PLAYBACK, &CKVXDoc::OnUpdatePlaybackOption)
ON_UPDATE_COMMAND_UI_RANGE(ID_GRACES_ON_BEAT, ID_GRACES_BEFORE_BEAT, &CKVXDoc::OnUpdatePlaybackOption)
ON_UPDATE_COMMAND_UI_RANGE(ID_TRILLS_UP, ID_TRILLS_DOWN, &CKVXDoc::OnUpdatePlaybackOption)
// Document option bits.
ON_COMMAND_RANGE(ID_LYRIC_STYLE_CLEAR, ID_LYRIC_STYLE_SET, &CKVXDoc::OnDocOption)
ON_COMMAND_RANGE(ID_DOC_OPTION_08, ID_DOC_OPTION_08, &CKVXDoc::OnDocOption)
ON_COMMAND_RANGE(ID_DOC_OPTION_20, ID_DOC_OPTION_20, &CKVXDoc::OnDocOption)
ON_COMMAND_RANGE(ID_ALIGN_JOINED_VOICES, ID_ALIGN_JOINED_VOICES, &CKVXDoc::OnDocOption)
ON_UPDATE_COMMAND_UI_RANGE(ID_LYRIC_STYLE_CLEAR, ID_LYRIC_STYLE_SET, &CKVXDoc::OnUpdateDocOption)
ON_UPDATE_COMMAND_UI(ID_DOC_OPTION_08, &CKVXDoc::OnUpdateDocOption)
ON_UPDATE_COMMAND_UI(ID_DOC_OPTION_20, &CKVXDoc::OnUpdateDocOption)
ON_UPDATE_COMMAND_UI(ID_ALIGN_JOINED_VOICES, &CKVXDoc::OnUpdateDocOption)
// Score commands.
ON_COMMAND(ID_REFRESH_MIDI, &CKVXDoc::OnRefreshMidi)
ON_COMMAND(ID_DRUM_SET, &CKVXDoc::OnDrumSet)
ON_COMMAND(ID_DELETE_TIES, &CKVXDoc::OnDeleteTies)
ON_UPDATE_COMMAND_UI(ID_DELETE_TIES, &CKVXDoc::OnUpdateDeleteTies)
ON_COMMAND(ID_NUMBER_FIRST_MEASURE, &CKVXDoc::OnNumberFirstMeasure)
ON_UPDATE_COMMAND_UI(ID_NUMBER_FIRST_MEASURE, &CKVXDoc::OnUpdateNumberFirstMeasure)
ON_COMMAND(ID_ADVANCED_MEASURE_NUMBERING, &CKVXDoc::OnAdvancedMeasureNumbering)
ON_COMMAND_RANGE(ID_GROUP_NONE, ID_GROUP_BRACES, &CKVXDoc::OnStaffGrouping)
ON_UPDATE_COMMAND_UI_RANGE(ID_GROUP_NONE, ID_GROUP_BRACES, &CKVXDoc::OnUpdateStaffGrouping)
ON_COMMAND(ID_UNIFY_SIGNATURES, &CKVXDoc::OnUnifySignatures)
ON_COMMAND(ID_FORMAT_SCORE, &CKVXDoc::OnFormatScore)
// The state of commands carried out elsewhere or nowhere.
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_CMD, &CKVXDoc::OnUpdateSave)
ON_UPDATE_COMMAND_UI(ID_WINDOW_NEW_CMD, &CKVXDoc::OnUpdateNewWindow)
ON_UPDATE_COMMAND_UI(ID_RECOGNIZE, &CKVXDoc::OnUpdateRecognize)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO_CMD, &CKVXDoc::OnUpdateUndoRedo)
ON_UPDATE_COMMAND_UI(ID_EDIT_REDO_CMD, &CKVXDoc::OnUpdateUndoRedo)
ON_UPDATE_COMMAND_UI(ID_REMOVE_PART, &CKVXDoc::OnUpdateRemovePart)
ON_UPDATE_COMMAND_UI(ID_REMOVE_SYSTEM, &CKVXDoc::OnUpdateRemoveSystem)
ON_UPDATE_COMMAND_UI(ID_INSERT_STAFF_ABOVE, &CKVXDoc::OnUpdateInsertStaff)
ON_UPDATE_COMMAND_UI(ID_INSERT_STAFF_BELOW, &CKVXDoc::OnUpdateInsertStaff)
ON_UPDATE_COMMAND_UI(ID_REMOVE_STAFF, &CKVXDoc::OnUpdateRemoveStaff)
ON_UPDATE_COMMAND_UI(ID_STEM_DIRECTION, &CKVXDoc::OnUpdateStemDirection)
// The commands that do nothing (kEmptyHandlerCommands).
ON_COMMAND(32818, &CKVXDoc::EmptyHandler)
ON_COMMAND(32827, &CKVXDoc::EmptyHandler)
ON_COMMAND(32828, &CKVXDoc::EmptyHandler)
ON_COMMAND(32829, &CKVXDoc::EmptyHandler)
ON_COMMAND(32830, &CKVXDoc::EmptyHandler)
ON_COMMAND(32831, &CKVXDoc::EmptyHandler)
ON_COMMAND(32833, &CKVXDoc::EmptyHandler)
ON_COMMAND(32837, &CKVXDoc::EmptyHandler)
ON_COMMAND(32856, &CKVXDoc::EmptyHandler)
ON_COMMAND(32888, &CKVXDoc::EmptyHandler)
ON_COMMAND(32889, &CKVXDoc::EmptyHandler)
ON_COMMAND(32893, &CKVXDoc::EmptyHandler)
ON_COMMAND(32895, &CKVXDoc::EmptyHandler)
ON_COMMAND(32901, &CKVXDoc::EmptyHandler)
ON_COMMAND(32917, &CKVXDoc::EmptyHandler)
ON_COMMAND(32919, &CKVXDoc::EmptyHandler)
ON_COMMAND(32921, &CKVXDoc::EmptyHandler)
ON_COMMAND(32936, &CKVXDoc::EmptyHandler)
ON_COMMAND(32939, &CKVXDoc::EmptyHandler)
ON_COMMAND(57351, &CKVXDoc::EmptyHandler)
ON_COMMAND(57643, &CKVXDoc::EmptyHandler)
ON_COMMAND(57644, &CKVXDoc::EmptyHandler)
END_MESSAGE_MAP()
// clang-format on

void CKVXDoc::EmptyHandler() { ::EmptyHandler(); }

// -- Tool modes ------------------------------------------------------------------------------------------------------

void CKVXDoc::SetToolMode(DWORD bits) {
  Tool().SetModeBits(TOOLMODE_TOOL_MASK, bits);
  Tool().RefreshCursor();
  // Must come last, since it reads the new mode bits. Leaving edit-shape mode through another mode
  // command is noticed here, where the score's state returns to 0 and the views are repainted.
  SyncEditShape();
}

// Works as a small state machine on the score's m_nShapeEditState. From 0, the edit-shape bit
// moves it to 1. From there it returns to 0 when the bit is gone or a palette symbol has been
// chosen. The views are repainted only when the state changes, so calling it without a change
// costs little.
void CKVXDoc::SyncEditShape() {
  if (!m_pScore) return;
  CEditToolState& tool = Tool();
  // A reference, so the assignments below change the score object directly.
  int& state = m_pScore->m_nShapeEditState;
  const bool editShape = (tool.m_dwMode & kModeEditShape) != 0;
  if (state == 0) {
    if (!editShape) return;
    // Checked symbols are cleared on entry; one left checked would end the state at the next call.
    tool.UncheckSymbols(TRUE);
    state = 1;
    UpdateAllViews(nullptr, kHintRepaint);
    return;
  }
  const UINT checked = tool.GetCheckedSymbol();
  // Still in edit-shape mode with no symbol chosen, so nothing has changed.
  if (!checked && editShape) return;
  if (checked) {
    // Choosing a symbol means inserting it, so insert mode replaces whichever tool mode is set,
    // edit-shape included.
    tool.SetModeBits(TOOLMODE_TOOL_MASK, kModeInsert);
    tool.RefreshCursor();
  }
  state = 0;
  UpdateAllViews(nullptr, kHintRepaint);
}

void CKVXDoc::ToggleToolMode(DWORD bit) {
  CEditToolState& tool = Tool();
  tool.ToggleToolBit(bit);
  tool.RefreshCursor();
  // As in SetToolMode, the sync follows the change of bits. Switching edit-shape off returns to
  // the saved mode, and this call then resets the score's state.
  SyncEditShape();
}

void CKVXDoc::OnModeInsert() { SetToolMode(kModeInsert); }
void CKVXDoc::OnModeChange() { SetToolMode(kModeChange); }
void CKVXDoc::OnModeDeleteGroup() { SetToolMode(kModeDeleteGroup); }
void CKVXDoc::OnModeDeleteAny() { SetToolMode(kModeDeleteAny); }

void CKVXDoc::OnZoomToggle() {
  // A negative GetKeyState result means the key is down. With Shift and Ctrl both held the command
  // only beeps and repaints; the mode stays as it is.
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
    MessageBeep(MB_OK);
    UpdateAllViews(nullptr, kHintRepaint);
    return;
  }
  ToggleToolMode(kModeZoom);
}

void CKVXDoc::OnEditShapeToggle() { ToggleToolMode(kModeEditShape); }

void CKVXDoc::OnEscape() {
  CEditToolState& tool = Tool();
  // Edit-shape mode is left through its own toggle first, which also resets the score's state. If
  // the bits below were set first, this test would fail and the state would stay at 1.
  if (tool.m_dwMode & kModeEditShape) OnEditShapeToggle();
  // The toggle went back to the saved mode, which may be any tool, so insert mode is set
  // explicitly.
  tool.SetModeBits(TOOLMODE_TOOL_MASK, kModeInsert);
  tool.UncheckSymbols(TRUE);
  tool.RefreshCursor();
}

void CKVXDoc::OnUpdateToolMode(CCmdUI* ui) { ui->SetRadio((Tool().m_dwMode & ModeBitOf(ui->m_nID)) != 0); }

// -- Palette shortcuts ---------------------------------------------------------------------------------------------

void CKVXDoc::OnInsertChangeShortcut() {
  CEditToolState& tool = Tool();
  // From any other mode the first press goes to insert; only further presses swap insert and
  // change.
  if ((tool.m_dwMode & (kModeInsert | kModeChange)) == 0) {
    OnModeInsert();
    return;
  }
  const UINT checked = tool.GetCheckedSymbol();
  const bool tieOrDot = checked == kTie || checked == kMultipleTie || checked == kMultiMeasureRest || checked == kDot ||
                        checked == kDoubleDot;
  // With a tie, dot or multi-measure rest chosen, the shortcut goes back to the last note in
  // insert mode instead of swapping modes. A last note of 0 means there is none to return to, and
  // the swap below applies.
  if (tieOrDot && tool.m_nLastNote != 0) {
    tool.UncheckSymbols(TRUE);
    tool.SelectPaletteCommand(tool.m_nLastNote);
    OnModeInsert();
    return;
  }
  // Exactly one of the two bits is normally set here, so XOR with both exchanges them.
  tool.m_dwMode ^= kModeInsert | kModeChange;
  tool.RefreshCursor();
}

namespace {
// The "Dot" and "Multiple Tie" shortcuts: with the symbol chosen, insert and delete by group type exchange (or
// insert mode begins); otherwise the symbol is chosen in insert mode.
void SymbolShortcut(CKVXDoc* doc, UINT symbol) {
  CEditToolState& tool = Tool();
  if (tool.GetCheckedSymbol() == symbol) {
    if (tool.m_dwMode & (kModeInsert | kModeDeleteGroup)) {
      // A dot chosen in insert mode goes from 0x0010 to 0x0040, delete by group, and the next
      // press brings insert back.
      tool.m_dwMode ^= kModeInsert | kModeDeleteGroup;
      tool.RefreshCursor();
    } else {
      doc->OnModeInsert();
    }
    return;
  }
  // The old symbol is cleared before the new one is chosen, and the mode is set last: OnModeInsert
  // ends in SyncEditShape, which then sees the new symbol and closes a running shape edit.
  tool.UncheckSymbols(TRUE);
  tool.SelectPaletteCommand(symbol);
  doc->OnModeInsert();
}
// Asks about the palette range from the eighth to the 128th note. Longer notes carry no beams, so
// the beam shortcuts do nothing without one of these.
bool NoteValueChecked() { return Tool().FindCheckedSymbol(kNoteEighth, kNote128th) != 0; }
}  // namespace

void CKVXDoc::OnDotShortcut() { SymbolShortcut(this, kDot); }
void CKVXDoc::OnMultipleTieShortcut() { SymbolShortcut(this, kMultipleTie); }

// Steps from right beam to middle to left and back to right. With none of them checked and enabled
// it starts at the right beam.
void CKVXDoc::OnBeamCycleShortcut() {
  if (!NoteValueChecked()) return;
  CEditToolState& tool = Tool();
  UINT next = kRightBeam;
  if (CheckedAndEnabled(kRightBeam))
    next = kMiddleBeam;
  else if (CheckedAndEnabled(kMiddleBeam))
    next = kLeftBeam;
  tool.SelectPaletteCommand(next);
  tool.RefreshCursor();
}

void CKVXDoc::OnDeleteSwapShortcut() {
  CEditToolState& tool = Tool();
  if (tool.m_dwMode & (kModeDeleteGroup | kModeDeleteAny)) {
    // Exchanges the two delete modes: 0x0040 becomes 0x0080 and the reverse. From any other mode
    // the shortcut starts with delete by group.
    tool.m_dwMode ^= kModeDeleteGroup | kModeDeleteAny;
    tool.RefreshCursor();
    return;
  }
  OnModeDeleteGroup();
}

// The first press chooses the cluster symbol and the next goes back to the last note. A checked
// symbol in the palette up to the cluster is not enough on its own: the cluster itself must be
// both checked and enabled for the return.
void CKVXDoc::OnClusterShortcut() {
  CEditToolState& tool = Tool();
  const bool cluster = tool.FindCheckedSymbol(ID_PALETTE_FIRST, kCluster) != 0 && CheckedAndEnabled(kCluster);
  tool.SelectPaletteCommand(cluster ? tool.m_nLastNote : kCluster);
  tool.RefreshCursor();
}

void CKVXDoc::OnBeamToggleShortcut() {
  if (!NoteValueChecked()) return;
  CEditToolState& tool = Tool();
  if (const UINT beam = tool.FindCheckedSymbol(kRightBeam, kLeftBeam)) {
    // The state is saved while the beam is still checked, before the palette command for that same
    // beam is sent.
    tool.SaveState();
    tool.SelectPaletteCommand(beam);
    return;
  }
  // Without a beam remembered from before, the right beam is the default.
  if (tool.m_nSavedBeam == 0) tool.m_nSavedBeam = kRightBeam;
  tool.SelectPaletteCommand(tool.m_nSavedBeam);
}

// -- Notation options ------------------------------------------------------------------------------------------------

void CKVXDoc::OnAccidentalGroupSize(UINT id) {
  // Stores the distance from the first command id, so the first command gives 0 and the third
  // gives 2. The update handler makes the same subtraction, so both depend on the ids being
  // consecutive.
  g_KVXDocSettings[doc_settings::kAccidentalGroupSize] = static_cast<BYTE>(id - ID_ACCIDENTAL_GROUP_FIRST);
}

void CKVXDoc::OnUpdateAccidentalGroupSize(CCmdUI* ui) {
  ui->SetRadio(g_KVXDocSettings[doc_settings::kAccidentalGroupSize] == ui->m_nID - ID_ACCIDENTAL_GROUP_FIRST);
}

void CKVXDoc::OnTupletStyle(UINT id) {
  // The index is not checked here: the message-map range is what bounds the id, so that range must
  // not grow beyond the four table entries.
  const WORD style = kTupletStyles[id - ID_TUPLET_NUMBER];
  // The old style bits are cleared before the new ones go in. Otherwise style 1 chosen after style
  // 4 would be stored as 5, which matches no table entry, and no radio mark would show.
  SetNotationOptionsWord(static_cast<WORD>((NotationOptionsWord() & ~NOTOPT_TUPLET_STYLE) | style));
  UpdateAllViews(nullptr, kHintRepaint);
}

void CKVXDoc::OnUpdateTupletStyle(CCmdUI* ui) {
  ui->SetRadio((NotationOptionsWord() & NOTOPT_TUPLET_STYLE) == kTupletStyles[ui->m_nID - ID_TUPLET_NUMBER]);
}

// The paired commands set or clear their bit, so repeating one changes nothing, while sound tone
// and broken barlines flip theirs. Cases that need no repaint switch redraw off. An unknown id
// returns before the word is written back.
void CKVXDoc::OnNotationOption(UINT id) {
  WORD w = NotationOptionsWord();
  bool redraw = true;
  switch (id) {
    case ID_DYNAMICS_SYSTEM:
      w |= NOTOPT_DYNAMICS_SYSTEM, redraw = false;
      break;
    case ID_DYNAMICS_STAFFLINE:
      w &= static_cast<WORD>(~NOTOPT_DYNAMICS_SYSTEM), redraw = false;
      break;
    case ID_CROSS_STAFF_SOLID:
      w |= NOTOPT_SOLID_CROSS_STAFF;
      break;
    case ID_CROSS_STAFF_DOTTED:
      w &= static_cast<WORD>(~NOTOPT_SOLID_CROSS_STAFF);
      break;
    case ID_SOUND_TONE:
      w ^= NOTOPT_SOUND_TONE, redraw = false;
      break;
    case ID_BREAK_BARLINES:
      w ^= NOTOPT_BREAK_BARLINES;
      break;
    default:
      return;
  }
  SetNotationOptionsWord(w);
  if (redraw) UpdateAllViews(nullptr, kHintRepaint);
}

// The paired commands show as radio marks on opposite values of one bit, so exactly one of each
// pair is marked; the two toggles show as checks.
void CKVXDoc::OnUpdateNotationOption(CCmdUI* ui) {
  const WORD w = NotationOptionsWord();
  switch (ui->m_nID) {
    case ID_DYNAMICS_SYSTEM:
      ui->SetRadio((w & NOTOPT_DYNAMICS_SYSTEM) != 0);
      break;
    case ID_DYNAMICS_STAFFLINE:
      ui->SetRadio((w & NOTOPT_DYNAMICS_SYSTEM) == 0);
      break;
    case ID_CROSS_STAFF_SOLID:
      ui->SetRadio((w & NOTOPT_SOLID_CROSS_STAFF) != 0);
      break;
    case ID_CROSS_STAFF_DOTTED:
      ui->SetRadio((w & NOTOPT_SOLID_CROSS_STAFF) == 0);
      break;
    case ID_SOUND_TONE:
      ui->SetCheck((w & NOTOPT_SOUND_TONE) != 0);
      break;
    case ID_BREAK_BARLINES:
      ui->SetCheck((w & NOTOPT_BREAK_BARLINES) != 0);
      break;
    default:
      break;
  }
}

// -- Playback options ------------------------------------------------------------------------------------------------

void CKVXDoc::OnPlaybackOption(UINT id) {
  const std::optional<PlaybackOption> option = PlaybackOptionOf(id);
  if (!option) return;
  int value = 0;
  switch (id) {
    case ID_LOCK_TO_TIME_SIGNATURE:
    case ID_SWING_PLAYBACK:
      // The toggles negate the converter's current value, not the mirror bit, so they act on what
      // the menu shows.
      value = option->get() ? 0 : 1;
      break;
    case ID_GRACES_BEFORE_BEAT:
    case ID_TRILLS_UP:
      value = 1;
      break;
    // Graces on the beat and trills down end here: they are the 0 values of their pairs.
    default:
      value = 0;
      break;
  }
  // The lock's rebuild may move the cursor rows; they are put back when the command ends.
  std::optional<CScoreCursorGuard> rows;
  if (id == ID_LOCK_TO_TIME_SIGNATURE && m_pScore) rows.emplace(m_pScore);
  // The document's workspace is made current before the setter runs, since the setter may rebuild
  // MIDI for the score it is given. Without a score the setter receives a null root and only the
  // option is to change.
  SetCurrentScore(m_pWorkspace);
  option->set(value, m_pScore ? m_pScore->m_pScore : nullptr, 0, static_cast<int>(IDS_MIDI_CREATION));
  // The mirror bit is saved with the settings; the converter's own value is the one shown.
  BYTE& options = DocOptionsByte();
  options = static_cast<BYTE>(value ? options | option->mirror : options & ~option->mirror);
}

void CKVXDoc::OnUpdatePlaybackOption(CCmdUI* ui) {
  switch (ui->m_nID) {
    case ID_LOCK_TO_TIME_SIGNATURE:
      ui->SetCheck(GetLockToTimeSignature() != 0);
      break;
    case ID_SWING_PLAYBACK:
      ui->SetCheck(GetSwingPlayback() != 0);
      break;
    case ID_GRACES_BEFORE_BEAT:
      ui->SetRadio(GetGraceNoteTiming() != 0);
      break;
    case ID_GRACES_ON_BEAT:
      ui->SetRadio(GetGraceNoteTiming() == 0);
      break;
    case ID_TRILLS_UP:
      ui->SetRadio(GetTrillDirection() != 0);
      break;
    case ID_TRILLS_DOWN:
      ui->SetRadio(GetTrillDirection() == 0);
      break;
    default:
      break;
  }
}

// The lyric style has one command for each value, while the other options flip their bit.
// DocOptionsByte gives a reference, so no separate store is needed.
void CKVXDoc::OnDocOption(UINT id) {
  BYTE& options = DocOptionsByte();
  switch (id) {
    case ID_LYRIC_STYLE_CLEAR:
    case ID_LYRIC_STYLE_SET:
      options =
          static_cast<BYTE>(id == ID_LYRIC_STYLE_SET ? options | DOCOPT_LYRIC_STYLE : options & ~DOCOPT_LYRIC_STYLE);
      // Of these options only the lyric style updates the views, here with hint 0 rather than the
      // repaint hint used elsewhere.
      UpdateAllViews(nullptr, 0);
      break;
    case ID_DOC_OPTION_08:
      options ^= DOCOPT_OPTION_08;
      break;
    case ID_DOC_OPTION_20:
      options ^= DOCOPT_OPTION_20;
      break;
    case ID_ALIGN_JOINED_VOICES:
      options ^= DOCOPT_ALIGN_VOICES;
      break;
    default:
      break;
  }
}

void CKVXDoc::OnUpdateDocOption(CCmdUI* ui) {
  const BYTE options = DocOptionsByte();
  switch (ui->m_nID) {
    case ID_LYRIC_STYLE_CLEAR:
      ui->SetCheck((options & DOCOPT_LYRIC_STYLE) == 0);
      break;
    case ID_LYRIC_STYLE_SET:
      ui->SetCheck((options & DOCOPT_LYRIC_STYLE) != 0);
      break;
    case ID_DOC_OPTION_08:
      ui->SetCheck((options & DOCOPT_OPTION_08) != 0);
      break;
    case ID_DOC_OPTION_20:
      ui->SetCheck((options & DOCOPT_OPTION_20) != 0);
      break;
    case ID_ALIGN_JOINED_VOICES:
      ui->SetCheck((options & DOCOPT_ALIGN_VOICES) != 0);
      break;
    default:
      break;
  }
}

// -- Score commands --------------------------------------------------------------------------------------------------

void CKVXDoc::OnRefreshMidi() {
  if (!m_pScore) return;
  // Puts the cursor rows back when the method returns, in case the refresh moves them.
  CScoreCursorGuard rows(m_pScore);
  SetCurrentScore(m_pWorkspace);
  VLMMIDI_RefreshMidi(m_pWorkspace, m_pScore->m_pScore, 1);
}

void CKVXDoc::OnDrumSet() {
  CDrumSetDlg dlg(AfxGetMainWnd());
  if (dlg.DoModal() != IDOK) return;
  // The drum map is global, so the choice is kept even when the document has no score. With one,
  // its MIDI is rebuilt so that the new map takes effect.
  dlg.m_ctrl.GetMap(g_abDrumMap);
  if (!m_pScore) return;
  SetCurrentScore(m_pWorkspace);
  if (AppRoad().ScoreMidiRebuild) AppRoad().ScoreMidiRebuild(m_pScore->m_pScore, 1, IDS_MIDI_CREATION);
}

void CKVXDoc::OnDeleteTies() {
  if (!m_pScore) return;
  CMarkEditor editor(m_pScore, 0);
  editor.m_nSkip |= MARK_KEEP_TIES | MARK_KEEP_DYNAMICS;
  // When the editor reports no change, the document stays unmodified; SetModifiedFlag would
  // otherwise count a change and ask for a backup copy.
  if (!editor.Run(nullptr)) return;
  SetModifiedFlag(TRUE);
  UpdateAllViews(nullptr, kHintRepaint);
}

void CKVXDoc::OnUpdateDeleteTies(CCmdUI* ui) {
  // Needs at least one mark in the score or a marked score part on row 0.
  ui->Enable(m_pScore && (m_pScore->m_nMarkCount > 0 || m_pScore->IsScorePartMarked(0)));
}

void CKVXDoc::OnNumberFirstMeasure() {
  ScoreRoot* root = m_pScore ? m_pScore->Current() : nullptr;
  if (!root) return;
  BYTE* bytes = ScoreRootBytes(root);
  const SHORT offset = static_cast<SHORT>(LoadLE16(bytes + root::kMeasureOffset));
  // Switches between two values only: 0 becomes -1, stored as 0xFFFF, and the next call gives 0
  // again. An offset of 5 also becomes -1, and the following call gives 0, not 5. The update
  // handler shows the check for 0 and above.
  StoreLE16(bytes + root::kMeasureOffset, static_cast<WORD>(offset >= 0 ? -1 : 0));
  UpdateAllViews(nullptr, kHintRepaint);
}

void CKVXDoc::OnUpdateNumberFirstMeasure(CCmdUI* ui) {
  ScoreRoot* root = m_pScore ? m_pScore->Current() : nullptr;
  if (!root) return;
  ui->SetCheck(static_cast<SHORT>(LoadLE16(ScoreRootBytes(root) + root::kMeasureOffset)) >= 0);
}

void CKVXDoc::OnAdvancedMeasureNumbering() {
  if (!m_pScore || !m_pScore->Current()) return;
  // The dialog has no template: its run ends at once and the offset stays.
  CMeasureNumberingDlg dlg(AfxGetMainWnd());
  dlg.DoModal();
}

void CKVXDoc::OnStaffGrouping(UINT id) {
  // Choosing the grouping already in force does nothing, so the document is not marked modified.
  // m_nGroupingCmd is what the radio mark shows; OnOpenDocument derives its first value from the
  // file.
  if (id == m_nGroupingCmd || !m_pScore) return;
  CStaffGroupDlg dlg(m_pScore, 0, m_pScore->GetPartList(0), AfxGetMainWnd());
  if (id == ID_GROUP_NONE) {
    dlg.SetGroup(STAFFGROUP_CLEAR, FALSE, TRUE);
  } else {
    // An earlier bracket or brace is cleared first, so that the new group replaces it rather than
    // being added to it.
    if (m_nGroupingCmd != ID_GROUP_NONE) dlg.SetGroup(STAFFGROUP_CLEAR, FALSE, TRUE);
    dlg.SetGroup(id == ID_GROUP_BRACKETS ? STAFFGROUP_BRACKET : STAFFGROUP_BRACE, FALSE, TRUE);
  }
  // Comes after the groups have been set through the dialog object, which is used here without
  // being shown.
  ApplyStaveGroups(m_pScore, 0);
  m_nGroupingCmd = id;
  SetModifiedFlag(TRUE);
  UpdateAllViews(nullptr, kHintRepaint);
}

void CKVXDoc::OnUpdateStaffGrouping(CCmdUI* ui) { ui->SetRadio(ui->m_nID == m_nGroupingCmd); }

void CKVXDoc::OnUnifySignatures() {
  CUnifySignaturesDlg dlg(AfxGetMainWnd());
  dlg.DoModal();
}

int CKVXDoc::FormatScoreStep(CScoreBase*) { return 0; }

void CKVXDoc::OnFormatScore() {
  // This update is the command's effect: FormatScoreStep answers 0, so the method then ends. It
  // runs only while a controller is displayed and a score exists.
  if (GetControllerDisplay() != 0 && m_pScore) m_pScore->UpdateTempoBuffer(TRUE);
  CScoreBase score(m_pWorkspace, nullptr);
  if (!FormatScoreStep(&score)) return;
}

// -- The state of commands carried out elsewhere ------------------------------------------------------------------

void CKVXDoc::OnUpdateSave(CCmdUI* ui) { ui->Enable(IsModified()); }

// Allows a second view of the document but no third.
void CKVXDoc::OnUpdateNewWindow(CCmdUI* ui) { ui->Enable(m_nViewCount < 2); }

// Nothing restores an undo step, so Undo and Redo never offer a recovery they cannot make.
void CKVXDoc::OnUpdateUndoRedo(CCmdUI* ui) { ui->Enable(FALSE); }

// Without a score or a stave list the command is disabled. The limit is 36 staves: with 35 one
// more can be inserted, with 36 none.
void CKVXDoc::OnUpdateInsertStaff(CCmdUI* ui) {
  const CStaveList* list = m_pScore ? GetEffectiveStaveList(m_pScore->Current(), 0) : nullptr;
  ui->Enable(list && list->wCount < 36);
}

// Offered only from two staves upwards, so that one stave remains after the removal.
void CKVXDoc::OnUpdateRemoveStaff(CCmdUI* ui) {
  const CStaveList* list = m_pScore ? GetEffectiveStaveList(m_pScore->Current(), 0) : nullptr;
  ui->Enable(list && list->wCount > 1);
}

// Reads bit 0x0001 of the mode word, which is none of the tool modes named at the top, so the
// check is independent of the chosen tool.
void CKVXDoc::OnUpdateStemDirection(CCmdUI* ui) { ui->SetCheck((Tool().m_dwMode & 0x0001) != 0); }
