// The score document's commands: tool modes and palette shortcuts, notation and playback options, Refresh MIDI,
// the drum set, Delete ties, measure numbering, staff grouping and Format Score, the enabling of commands carried
// out elsewhere, and the entries that do nothing. Most of them change process-wide state (the edit-tool state,
// the "KVXDocument" settings, the converter's playback options), so they act on every open score at once.
#pragma once

#include "platform/framework/dialog.h"
#include "platform/types.h"

class CWnd;

// Tool modes.
constexpr UINT ID_ESCAPE = 2;
constexpr UINT ID_ZOOM_TOGGLE = 101;
constexpr UINT ID_MODE_INSERT = 32834, ID_MODE_CHANGE = 32835, ID_MODE_DELETE_GROUP = 32836, ID_MODE_DELETE_ANY = 32854,
               ID_MODE_EDIT_SHAPE = 32957;
// Palette shortcuts the view's keys post.
constexpr UINT ID_SHORTCUT_INSERT_CHANGE = 32845, ID_SHORTCUT_DOT = 32848, ID_SHORTCUT_MULTIPLE_TIE = 32849,
               ID_SHORTCUT_BEAM_CYCLE = 32850, ID_SHORTCUT_DELETE_SWAP = 32878, ID_SHORTCUT_CLUSTER = 32879,
               ID_SHORTCUT_BEAM_TOGGLE = 32880;
// Notation options.
constexpr UINT ID_ACCIDENTAL_GROUP_FIRST = 32772, ID_ACCIDENTAL_GROUP_LAST = 32780;
constexpr UINT ID_TUPLET_NUMBER = 32781, ID_TUPLET_ROUND = 32782, ID_TUPLET_SQUARE = 32783, ID_TUPLET_BEAMED = 32784;
constexpr UINT ID_DYNAMICS_SYSTEM = 32785, ID_DYNAMICS_STAFFLINE = 32786;
constexpr UINT ID_CROSS_STAFF_SOLID = 32787, ID_CROSS_STAFF_DOTTED = 32788;
constexpr UINT ID_SOUND_TONE = 32790, ID_BREAK_BARLINES = 32796;
// Playback options (held by the converter).
constexpr UINT ID_LOCK_TO_TIME_SIGNATURE = 32954, ID_SWING_PLAYBACK = 32794;
constexpr UINT ID_GRACES_ON_BEAT = 32955, ID_GRACES_BEFORE_BEAT = 32956;
constexpr UINT ID_TRILLS_UP = 32791, ID_TRILLS_DOWN = 32792;
// Bits of the document options byte without a menu text.
constexpr UINT ID_LYRIC_STYLE_CLEAR = 32886, ID_LYRIC_STYLE_SET = 32887;
constexpr UINT ID_DOC_OPTION_08 = 32908, ID_DOC_OPTION_20 = 33130, ID_ALIGN_JOINED_VOICES = 33177;
// Score commands.
constexpr UINT ID_REFRESH_MIDI = 32937, ID_DRUM_SET = 32789, ID_DELETE_TIES = 32900, ID_NUMBER_FIRST_MEASURE = 32795,
               ID_ADVANCED_MEASURE_NUMBERING = 33170, ID_UNIFY_SIGNATURES = 32853, ID_FORMAT_SCORE = 32947;
// Commands carried out elsewhere (or nowhere) whose state the document gives.
constexpr UINT ID_FILE_SAVE_CMD = 57603, ID_WINDOW_NEW_CMD = 57648, ID_EDIT_UNDO_CMD = 57643, ID_EDIT_REDO_CMD = 57644;
constexpr UINT ID_INSERT_STAFF_ABOVE = 32917, ID_INSERT_STAFF_BELOW = 32919, ID_REMOVE_STAFF = 32921;
constexpr UINT ID_STEM_DIRECTION = 32837;

// Bits of the document options byte (offset 37 of the "KVXDocument" settings).
constexpr BYTE DOCOPT_TRILLS_UP = 0x01, DOCOPT_LOCK_TO_TIME = 0x02, DOCOPT_GRACES_BEFORE = 0x04,
               DOCOPT_OPTION_08 = 0x08, DOCOPT_ALIGN_VOICES = 0x10, DOCOPT_OPTION_20 = 0x20, DOCOPT_SWING = 0x40,
               DOCOPT_LYRIC_STYLE = 0x80;
// Bits of the notation options word (offset 38).
constexpr WORD NOTOPT_TUPLET_STYLE = 0x0007, NOTOPT_DYNAMICS_SYSTEM = 0x0010, NOTOPT_SOLID_CROSS_STAFF = 0x0020,
               NOTOPT_SOUND_TONE = 0x0080, NOTOPT_BREAK_BARLINES = 0x0100;

// The text the MIDI rebuild shows while it runs over a large score.
constexpr UINT IDS_MIDI_CREATION = 256;

// The commands that do nothing, all bound to the one shared empty handler.
constexpr UINT kEmptyHandlerCommands[] = {32818, 32827, 32828, 32829, 32830, 32831, 32833, 32837, 32856, 32888, 32889,
                                          32893, 32895, 32901, 32917, 32919, 32921, 32936, 32939, 57351, 57643, 57644};
static_assert(sizeof kEmptyHandlerCommands / sizeof kEmptyHandlerCommands[0] == 22);

