/*
 * Stands in for the conversion engine in tests. Its functions, DevToDevSet apart, write their name
 * and arguments as one text line into a single shared recorder, then answer with a fixed value or
 * with one a test has put into the recorder. InstallRecordingEngine empties the recorder and hands
 * over the table of these functions; after the conversion has run, the test reads the lines back
 * through Recorder. Installing also wipes the prepared answers, so a test sets them after it.
 */
#include "tests/midi_convert/recording_engine.h"

#include <sstream>

#include "midi/convert/convert_engine.h"
#include "midi/convert/score_midi.h"

namespace convert_test {
namespace {

RecordingEngine g_rec;

// The fold puts one space before each argument, so Log("GetTime", 0, 1, 5) stores "GetTime 0 1 5",
// and a call without arguments stores the bare name. Lines depends on that space to find where the
// name ends.
template <typename... A>
void Log(const char* name, A... args) {
  std::ostringstream out;
  out << name;
  ((out << ' ' << args), ...);
  g_rec.calls.push_back(out.str());
}

int SetBarClefSigns(void*, void*, int sp, int stave, int bar, int clef, int key, int num, int log2, int hairpin,
                    int cresc, int slur, int staveIndex, int ottava) {
  Log("SetBarClefSigns", sp, stave, bar, clef, key, num, log2, hairpin, cresc, slur, staveIndex, ottava);
  return 1;
}
int SetBarTemplates(void*, void*, int sp, int stave, int bar, const unsigned char* b) {
  // A stream prints an unsigned char as a character, so the bytes are cast to get numbers. The
  // caller's array must hold at least four.
  Log("SetBarTemplates", sp, stave, bar, int(b[0]), int(b[1]), int(b[2]), int(b[3]));
  return 1;
}
int SetBarJumpFlags(void*, void*, int sp, int stave, int bar, int flags) {
  Log("SetBarJumpFlags", sp, stave, bar, flags);
  return 1;
}
int AdjustRepetitions(void*, void*) {
  Log("AdjustRepetitions");
  return 1;
}
int PutBarLine(void*, void*, int rs, int re, int rc, int vp, int fm, int sp, int page, int system, int pos, int stave,
               int time, int handle, int staveIndex) {
  // Each bar line gets the next number. It is logged after the arrow, so a test can link a later
  // call that carries this handle to the line that made it.
  const int h = ++g_rec.nextHandle;
  Log("PutBarLine", rs, re, rc, vp, fm, sp, page, system, pos, stave, time, handle, staveIndex, "->", h);
  return h;
}
int ClearStave(void*, void*, int stave, int system, int page, int sp, int* before, int* after, int* rb, int* ra,
               int* time, int first) {
  Log("ClearStave", stave, system, page, sp, first);
  *before = g_rec.barBefore;
  *after = g_rec.barAfter;
  *rb = g_rec.repeatBefore;
  *ra = g_rec.repeatAfter;
  *time = g_rec.clearTime;
  return 1;
}
int ChangeBarLineTime(void*, void*, int time, int sp, int stave, int bar, int first) {
  Log("ChangeBarLineTime", time, sp, stave, bar, first);
  return 1;
}
int GetTime(void*, void*, int sp, int stave, int bar) {
  Log("GetTime", sp, stave, bar);
  // A bar the test has not listed answers -1 instead of a time.
  auto it = g_rec.barTimes.find(bar);
  return it == g_rec.barTimes.end() ? -1 : it->second;
}
// The answer is the same for every bar. The five unnamed pointers are not written, so the caller's
// variables behind them keep what they held.
int GetBarClefSigns(void*, void*, int sp, int stave, int bar, unsigned char* clef, signed char* key, unsigned char* num,
                    unsigned char* log2, int* hairpin, int* cresc, unsigned char* slur, unsigned char*, unsigned char*,
                    int*, int*, unsigned char*, unsigned char* ottava, int* crossing) {
  Log("GetBarClefSigns", sp, stave, bar);
  *clef = 2;
  *key = -1;
  *num = 3;
  *log2 = 2;
  *hairpin = 0;
  *cresc = 0;
  *slur = 0;
  *ottava = 0;
  *crossing = 0;
  return 1;
}
int ClearMeasure(void*, void*, int sp, int stave, int start, int end, int withRepeat) {
  Log("ClearMeasure", sp, stave, start, end, withRepeat);
  return 1;
}
int GetPrevBarTimeSign(void*, void*, int sp, int stave, int bar, int* num, int* log2, int* time, int from) {
  Log("GetPrevBarTimeSign", sp, stave, bar, from);
  *num = 2;
  *log2 = 2;
  *time = 0;
  return 1;
}
// The last two pointers are left unwritten; only the return value carries an answer.
int SetMeasureDuration(void*, void*, int sp, int stave, int start, int end, unsigned int word, int keep, int*, int*) {
  Log("SetMeasureDuration", sp, stave, start, end, word, keep);
  return g_rec.measureDuration;
}
int HasBarGraces(void*, void*, int sp, int stave, int bar, int which) {
  Log("HasBarGraces", sp, stave, bar, which);
  return g_rec.barGraces;
}
int SetBarGraces(void*, void*, int sp, int stave, int bar, int value, int chain) {
  Log("SetBarGraces", sp, stave, bar, value, chain);
  return 1;
}
int GetNextBarBeginningNotEmpty(void*, void*, int sp, int stave, int bar) {
  Log("GetNextBarBeginningNotEmpty", sp, stave, bar);
  return g_rec.nextBarNotEmpty;
}
int GetPrevBarEndingNotEmpty(void*, void*, int sp, int stave, int bar) {
  Log("GetPrevBarEndingNotEmpty", sp, stave, bar);
  return g_rec.prevBarNotEmpty;
}
int GetNextBarWithBegGraces(void*, void*, int sp, int stave, int bar) {
  Log("GetNextBarWithBegGraces", sp, stave, bar);
  return g_rec.nextBarWithGraces;
}
int GetBarPosInScore(void*, void*, int sp, int stave, int bar, unsigned char* b0, unsigned char* b1, unsigned char* b2,
                     unsigned char* b3, short* pos) {
  Log("GetBarPosInScore", sp, stave, bar);
  auto it = g_rec.barPlaces.find(bar);
  // For an unlisted bar the result is 0 and the five outputs stay as they were.
  if (it == g_rec.barPlaces.end()) return 0;
  *b0 = static_cast<unsigned char>(it->second[0]);
  *b1 = static_cast<unsigned char>(it->second[1]);
  *b2 = static_cast<unsigned char>(it->second[2]);
  *b3 = static_cast<unsigned char>(it->second[3]);
  *pos = static_cast<short>(it->second[4]);
  return 1;
}
int PutTempoToMeasure(void*, void*, int sp, int stave, int marker, int start, int end, int value, int time) {
  Log("PutTempoToMeasure", sp, stave, marker, start, end, value, time);
  return 1;
}
int ClearMidi(void*, void*) {
  Log("ClearMidi");
  return 1;
}
int IsMidiUpToDate(void*, void*) {
  Log("IsMidiUpToDate");
  return g_rec.upToDate;
}
int SetMidiUpToDate(void*, void*, int flag) {
  Log("SetMidiUpToDate", flag);
  // The flag is kept because IsMidiUpToDate reports it and MaketMidiUpToDate decides by it whether
  // to convert.
  g_rec.upToDate = flag;
  return flag;
}
// As the engine does: a score whose MIDI is not up to date is converted again as a whole.
int MaketMidiUpToDate(void*, void* score) {
  Log("MaketMidiUpToDate");
  if (!g_rec.upToDate) {
    // Raised before the refresh, so that a nested call from within it would find the score up to
    // date and not start over.
    g_rec.upToDate = 1;
    ScoreMidiRefreshAll(static_cast<ScoreRoot*>(score), 0);
  }
  return 1;
}
// Answers with the new state, unlike UndoEnable, which answers with the former one.
int EnableUpdatingViews(void*, void*, int on) {
  Log("EnableUpdatingViews", on);
  g_rec.viewsOn = on;
  return on;
}
int UpdateViews(void*, void*) {
  Log("UpdateViews");
  return 1;
}
int UndoEnable(void*, void*, int on) {
  Log("UndoEnable", on);
  // Read before it is overwritten, so the caller can later put the former state back.
  const int was = g_rec.undoOn;
  g_rec.undoOn = on;
  return was;
}
int UpdateDevsInTracks(void*, void*) {
  Log("UpdateDevsInTracks");
  return 1;
}
int SetGeneralMidiSettings(void*, void*, const unsigned char*, std::size_t count, int value) {
  // The bytes themselves are not logged, only their count and the value.
  Log("SetGeneralMidiSettings", count, value);
  return 1;
}
int NewTrack(void*, void*, int sp, int stave) {
  Log("NewTrack", sp, stave);
  return 1;
}
int SetTrackData(void*, void*, int sp, int stave, const char* name, int notify) {
  // The quotes show where a name with spaces ends, and a null name is logged as ''.
  Log("SetTrackData", sp, stave, std::string("'") + (name ? name : "") + "'", notify);
  return 1;
}
int GetVoiceChannel(void*, void*, int sp, int stave, int voice, int instrument) {
  Log("GetVoiceChannel", sp, stave, voice, instrument);
  return 0;
}
// As the score fixture's engine maps them.
int DevToDevSet(int port) { return port + 100; }
// The unnamed text argument is not logged, so program follows instrument directly. The port is
// logged as it arrives: the track tests expect a stored port of 3 to show as 103, right after the
// channel.
int SetTrackChannelData(void*, void*, int sp, int stave, int voice, int instrument, const char*, int program,
                        int channel, int port, int second, int pan, int volume, int mute, int solo, int notify,
                        int volumeFlag) {
  Log("SetTrackChannelData", sp, stave, voice, instrument, program, channel, port, second, pan, volume, mute, solo,
      notify, volumeFlag);
  return 1;
}

}  // namespace

int RecordingEngine::Count(const std::string& name) const { return static_cast<int>(Lines(name).size()); }

// The lines come back in call order and as copies, so a test can still use them after clearing the
// recorder.
std::vector<std::string> RecordingEngine::Lines(const std::string& name) const {
  std::vector<std::string> out;
  // A line matches when it is the bare name or starts with the name and a space. "ClearMidi" is
  // found by the first test, "GetTime 0 1 5" by the second, and asking for "Get" finds neither.
  for (const std::string& c : calls)
    if (c == name || c.rfind(name + " ", 0) == 0) out.push_back(c);
  return out;
}

RecordingEngine& Recorder() { return g_rec; }

void InstallRecordingEngine() {
  // Lines, handle numbers and prepared answers from an earlier test are dropped here, so that
  // tests don't depend on their order.
  g_rec = RecordingEngine{};
  // The braces initialise the whole table, so an entry not assigned below holds no stray value.
  ConvertEngine t{};
  t.SetBarClefSigns = SetBarClefSigns;
  t.SetBarTemplates = SetBarTemplates;
  t.SetBarJumpFlags = SetBarJumpFlags;
  t.AdjustRepetitions = AdjustRepetitions;
  t.PutBarLine = PutBarLine;
  t.ClearStave = ClearStave;
  t.ChangeBarLineTime = ChangeBarLineTime;
  t.GetTime = GetTime;
  t.GetBarClefSigns = GetBarClefSigns;
  t.ClearMeasure = ClearMeasure;
  t.GetPrevBarTimeSign = GetPrevBarTimeSign;
  t.SetMeasureDuration = SetMeasureDuration;
  t.HasBarGraces = HasBarGraces;
  t.SetBarGraces = SetBarGraces;
  t.GetNextBarBeginningNotEmpty = GetNextBarBeginningNotEmpty;
  t.GetPrevBarEndingNotEmpty = GetPrevBarEndingNotEmpty;
  t.GetNextBarWithBegGraces = GetNextBarWithBegGraces;
  t.GetBarPosInScore = GetBarPosInScore;
  t.PutTempoToMeasure = PutTempoToMeasure;
  t.ClearMidi = ClearMidi;
  t.IsMidiUpToDate = IsMidiUpToDate;
  t.SetMidiUpToDate = SetMidiUpToDate;
  t.MaketMidiUpToDate = MaketMidiUpToDate;
  t.EnableUpdatingViews = EnableUpdatingViews;
  t.UpdateViews = UpdateViews;
  t.UndoEnable = UndoEnable;
  t.UpdateDevsInTracks = UpdateDevsInTracks;
  t.SetGeneralMidiSettings = SetGeneralMidiSettings;
  t.NewTrack = NewTrack;
  t.SetTrackData = SetTrackData;
  t.GetVoiceChannel = GetVoiceChannel;
  t.DevToDevSet = DevToDevSet;
  t.SetTrackChannelData = SetTrackChannelData;
  SetConvertMidiEngine(&t);
}

// Only the engine table is withdrawn; the recorder keeps its lines until the next install.
void UninstallRecordingEngine() { SetConvertMidiEngine(nullptr); }

}  // namespace convert_test
