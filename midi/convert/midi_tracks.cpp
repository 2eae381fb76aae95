/*
 * Names the engine's tracks after the parts of a score and gives each stave voice its instrument,
 * port, channel and playing settings. The set-up functions nest from the score through its parts,
 * pages, systems and stave lists down to the voices of one stave, all steering the row's one
 * cursor. Of these only the outermost puts the cursor back. A failure turns the result to 0, yet
 * the remaining siblings are still set up. Two further functions edit the score: one renames a
 * part, the other moves a stem group to another voice and has its measure converted again.
 */
#include "midi/convert/midi_tracks.h"

#include <algorithm>
#include <cstring>

#include "midi/convert/convert_engine.h"
#include "midi/convert/score_midi.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_layout.h"

namespace {

constexpr int kNoPortChannel = 255;
constexpr int kDefaultVolume = 100;
constexpr int kStemVoiceByte = 19;
constexpr BYTE kExplicitVoice = 0x40;
constexpr int kPartNameChars = 127;

// Entries that share a part below kStaveNumberNoPart get the same number, so it does not identify
// a list position.
int StaveNumberOf(const CStaveList* list, int position) {
  const int part = list->entries[position].bPart;
  return part >= kStaveNumberNoPart ? position : part;
}

// The stored count is cut to the array's size, so a larger count cannot lead a loop past the
// entries.
int ListCount(const CStaveList* list) {
  return std::min<int>(list->wCount, static_cast<int>(std::size(list->entries)));
}

int InstrumentCount(ScoreRoot* score) {
  const CInstrumentList* list = GetInstrumentList(score);
  return list ? std::min<int>(list->wCount, static_cast<int>(std::size(list->entries))) : 0;
}

// Gives an empty string, not null, when the lookup fails or the part has no name, so callers pass
// it on untested.
const char* PartName(ScoreRoot* score, int row, int part) {
  const char* name = nullptr;
  const char* abbreviation = nullptr;
  if (!GetPartNames(score, row, part, &name, &abbreviation) || name == nullptr) return "";
  return name;
}

bool IsColumnRecord(const BYTE* r) { return IsTag(r, "vrte") || IsTag(r, "grcn"); }

}  // namespace

// Gives -1 without a score or stave list, or for a position outside the list. While conversion is
// suspended the answer is 0 whatever the arguments, as that test comes first.
int ScoreMidiGetStaveNumberAt(ScoreRoot* score, int row, int position) {
  if (g_bMidiConvSuspended) return 0;
  const CStaveList* list = score ? GetEffectiveStaveList(score, row) : nullptr;
  if (list == nullptr) return -1;
  if (position < 0 || position >= ListCount(list)) return -1;
  return StaveNumberOf(list, position);
}

int ScoreMidiSetupAllTracks(ScoreRoot* score, int row, int begin) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  const BYTE* raw = ScoreRootBytes(score);
  ConvertMidiEngine().SetGeneralMidiSettings(GetCurrentScore(), score, raw + root::kPortString, 32,
                                             raw[root::kPortString + 32]);
  // The walk below restarts the cursor and moves it down to single staves, so the caller's place
  // is kept here and put back even when a score part fails.
  CursorPos saved;
  SaveCursorPosition(score, row, &saved);
  int result = 1;
  const int parts = static_cast<int>(GetScorePartCount(score));
  for (int sp = 0; sp < parts; ++sp)
    if (!ScoreMidiSetupScorePartTracks(score, row, sp, begin)) result = 0;
  RestoreCursorPosition(score, row, &saved);
  return result;
}

// Leaves the cursor wherever the walk ended. A score part that cannot be selected gives 0 before
// any track is made.
int ScoreMidiSetupScorePartTracks(ScoreRoot* score, int row, int scorePart, int begin) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  StartCursor(score, row);
  if (!SelectScorePart(score, row, scorePart)) return 0;
  int result = 1;
  const int pages = static_cast<int>(GetPageCount(score, row));
  for (int pg = 0; pg < pages; ++pg)
    if (!ScoreMidiSetupPageTracks(score, row, pg, scorePart, begin)) result = 0;
  // The first track of the score part exists even when the part is empty.
  ConvertMidiEngine().NewTrack(GetCurrentScore(), score, scorePart, 0);
  return result;
}

// Restarts the cursor and selects the whole path again, because the walk over the previous page
// left it deep inside that page.
int ScoreMidiSetupPageTracks(ScoreRoot* score, int row, int page, int scorePart, int begin) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  StartCursor(score, row);
  if (!SelectScorePart(score, row, scorePart) || !SelectPage(score, row, page)) return 0;
  int result = 1;
  const int systems = static_cast<int>(GetSystemCount(score, row));
  for (int sy = 0; sy < systems; ++sy)
    if (!ScoreMidiSetupSystemTracks(score, row, sy, page, scorePart, begin)) result = 0;
  return result;
}

int ScoreMidiSetupSystemTracks(ScoreRoot* score, int row, int system, int page, int scorePart, int begin) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  StartCursor(score, row);
  if (!SelectScorePart(score, row, scorePart) || !SelectPage(score, row, page) || !SelectSystem(score, row, system))
    return 0;
  const CStaveList* list = GetEffectiveStaveList(score, row);
  if (list == nullptr) return 0;
  // The list lives in a block the walk below keeps locked through the row; a copy keeps it stable all the same.
  CStaveList copy;
  std::memcpy(&copy, list, sizeof copy);
  return ScoreMidiSetupStaveListTracks(score, row, scorePart, &copy, RowSystem(score, row), begin);
}

// The cursor must already stand in the system, since staves are selected from there. Without a
// system block the limit is kMaxStaves.
int ScoreMidiSetupStaveListTracks(ScoreRoot* score, int row, int scorePart, const CStaveList* list,
                                  const BYTE* systemBlock, int begin) {
  if (g_bMidiConvSuspended || score == nullptr || list == nullptr) return 0;
  const ConvertEngine& e = ConvertMidiEngine();
  const int staves = systemBlock ? RdW(systemBlock, syb::kStaveCount) : kMaxStaves;
  const bool instruments = InstrumentCount(score) > 0;
  int result = 1;
  for (int k = 0; k < ListCount(list); ++k) {
    // A list may name more staves than the system holds: with five entries and three staves, only
    // positions 0 to 2 are set up.
    if (k >= staves) continue;
    const int part = list->entries[k].bPart;
    e.SetTrackData(GetCurrentScore(), score, scorePart, StaveNumberOf(list, k), PartName(score, row, part), 0);
    // Without instruments the tracks still get their names and the result stays 1.
    if (!instruments) continue;
    // The stave must be selected first, as the voice set-up takes its stave index and header from
    // the cursor.
    if (!SelectStave(score, row, k) || !ScoreMidiSetupStaveVoices(score, row, begin)) result = 0;
  }
  return result;
}

// Works on the stave under the cursor and gives 0 when the cursor stands above stave level. A
// voice left without a channel is skipped and does not lower the result.
int ScoreMidiSetupStaveVoices(ScoreRoot* score, int row, int begin) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  if (GetCursorLevel(score, row) < static_cast<DWORD>(LEVEL_STAVE)) return 0;
  const CStaveList* list = GetEffectiveStaveList(score, row);
  const BYTE* header = GetStaveHeader(score, row);
  const int stave = static_cast<int>(GetStaveIndex(score, row));
  if (list == nullptr || header == nullptr || stave < 0 || stave >= ListCount(list)) return 0;
  // Without instruments there is no voice instrument to take the modulo of: the voices are left alone.
  const int instruments = InstrumentCount(score);
  if (instruments == 0) return 1;
  const StaveEntry entry = list->entries[stave];
  const int part = entry.bPart;
  const int staveNumber = StaveNumberOf(list, stave);
  const int scorePart = static_cast<int>(GetScorePartIndex(score, row));
  const ConvertEngine& e = ConvertMidiEngine();
  ScoreWorkspace* key = GetCurrentScore();
  for (int v = 0; v < kStaveVoices; ++v) {
    // The modulo keeps the index inside the instrument list: a stored 5 with three instruments
    // gives 2.
    const int instrument = entry.bVoices[v] % instruments;
    e.GetVoiceChannel(key, score, scorePart, staveNumber, v, instrument);
    int port = kNoPortChannel, channel = kNoPortChannel, program = 0, silenced = 0, solo = 0;
    int volume = kDefaultVolume, pan = 0, transposition = 0;
    if (!ReadVoiceSettings(score, row, part, v, &port, &channel, &program, &silenced, &solo, &volume, &pan,
                           &transposition))
      continue;
    // A volume out of range falls back to the default instead of the nearest limit: 200 becomes
    // 100, not 127.
    if (volume < 0 || volume > 127) volume = kDefaultVolume;
    const int notes = RdW(header, stv::kStemCounts + 2 * v);
    int device = 0;
    // Only a voice with stems in this stave takes a free pair, so empty voices use up no channels.
    // Port and channel are replaced together even when just one was missing.
    if ((port == kNoPortChannel || channel == kNoPortChannel) && notes > 0) {
      int freePort = 0, freeChannel = 0;
      if (NextFreePortChannel(score, &freePort, &freeChannel)) {
        device = e.DevToDevSet(freePort);
        if (AssignVoicePortChannel(score, row, part, v, device, freeChannel, FALSE)) {
          // Taken over only once the assignment succeeded; otherwise the test below skips the
          // voice.
          port = freePort;
          channel = freeChannel;
        }
      }
    } else {
      device = e.DevToDevSet(port);
    }
    if (port == kNoPortChannel || channel == kNoPortChannel) continue;
    e.SetTrackChannelData(key, score, scorePart, staveNumber, v, instrument, PartName(score, row, part), program,
                          channel, device, 0, pan, volume, silenced, solo, begin, 1);
  }
  return 1;
}

// Cuts the name to 127 characters; the zeroed buffer has one more, so the copy always ends in a
// null. The cursor is restored on failure too.
int ScoreMidiSetPartName(ScoreRoot* score, int row, int scorePart, int part, const char* name) {
  if (g_bMidiConvSuspended) return 0;
  if (!score || !name) return 0;
  CursorPos saved;
  SaveCursorPosition(score, row, &saved);
  int result = 0;
  StartCursor(score, row);
  if (SelectScorePart(score, row, scorePart) & 0xFFFF) {
    char cut[kPartNameChars + 1] = {};
    std::strncpy(cut, name, kPartNameChars);
    result = SetPartNames(score, row, part, cut, nullptr) ? 1 : 0;
  }
  RestoreCursorPosition(score, row, &saved);
  return result;
}

// Takes a voice counted from 1 and returns the column's record offset, or kStemGroupVoiceRefused.
// Voice 3 is passed on as 2 with the explicit flag, 0x42.
LONG SetStemGroupVoice(POINT point, int voice) {
  if (g_bMidiConvSuspended) return 0;
  if (voice < 1 || voice > kStaveVoices) return kStemGroupVoiceRefused;
  ScoreWorkspace* ws = GetCurrentScore();
  ScoreRoot* score = ws ? GetCurrentScoreRoot(ws) : nullptr;
  constexpr int row = 0;
  if (score == nullptr || GetCursorLevel(score, row) < static_cast<DWORD>(LEVEL_STAVE)) return kStemGroupVoiceRefused;
  // The result serves as the stem's offset, while its column is read from the cursor position
  // afterwards.
  const DWORD found = StaveFindColumnAt(score, row, point);
  if (found == 0xffff) return kStemGroupVoiceRefused;
  BYTE* st = RowStave(score, row);
  const BYTE* pos = RowStavePos(score, row);
  if (st == nullptr || pos == nullptr) return kStemGroupVoiceRefused;
  const int last = RdW(st, stv::kLastRecord);
  const int column = RdS(pos, cur::kPosObject);
  const int stem = static_cast<int>(found);
  // Both offsets are checked before the tags are read through them; a stem must also lie behind
  // its column record.
  if (column < 0 || column > last || stem <= column || stem > last) return kStemGroupVoiceRefused;
  BYTE* columnRecord = st + stv::kRecords + column;
  if (!IsColumnRecord(columnRecord) || !IsTag(st + stv::kRecords + stem, "stem")) return kStemGroupVoiceRefused;

  // Read before the new voice is set, as the exchange below needs the old one.
  const BYTE old = st[stv::kRecords + stem + kStemVoiceByte];
  const int given = voice - 1;
  StaveSetNoteVoice(st, stem, given | kExplicitVoice);
  // The other groups of the column: one that had the voice takes the group's old voice.
  const int end = std::min(column + static_cast<int>(ChordColumnSize(columnRecord)), last + 1);
  // Steps over whole stem groups, so the notes inside a group are not looked at one by one.
  for (int k = column + columnRecord[rec::kSize]; k < end;) {
    const BYTE* r = st + stv::kRecords + k;
    const int size = IsTag(r, "stem") ? StemGroupSize(r) : r[rec::kSize];
    // A size of zero would keep the loop on the same record forever.
    if (size <= 0) break;
    // The displaced group gets the old voice without the explicit flag, since the user chose only
    // the other one. If the old byte was 0x40 and voice 3 is asked for, a group whose low bits are
    // 2 is given 0.
    if (k != stem && IsTag(r, "stem") && (r[kStemVoiceByte] & 3) == given)
      StaveSetNoteVoice(st, k, old & static_cast<BYTE>(~kExplicitVoice));
    k += size;
  }
  // Runs after the exchange is complete, so the measure is converted with the final voices of all
  // its groups.
  ScoreMidiSyncMeasure(score, row, column, nullptr, nullptr);
  return column;
}
