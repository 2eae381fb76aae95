/*
 * Carries out C callers' requests about a score, which they name by a key and score pointer pair.
 * An entry that works on a score looks its document up again on each call; some make a missing one
 * through FindOrMake. Channel settings go to three places that must agree: the track's events, the
 * document's ChannelState table and the running player, which is sent program, volume, pan and
 * mute when they differ from the table. The device walks, the jump switch and the overlap default
 * use globals shared by the scores.
 */
#include "midi/engine/track_exports.h"

#include <algorithm>

#include "midi/engine/export_support.h"
#include "midi/engine/measure_map.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/name_sets.h"
#include "midi/engine/play_order.h"
#include "midi/engine/player.h"
#include "midi/engine/score_table.h"
#include "platform/types.h"

using namespace midi;

namespace {
// Written by VLMMIDI_SetAllowNotesOverlap when both pointers are null, and read elsewhere through
// AllowOverlapDefault.
bool g_bAllowOverlapDefault = false;

// A missing document is made by VLMMIDI_OnNewScore and then looked up a second time, because that
// call reports only success, not the document. The result is still null when either step fails.
CMidDoc* FindOrMake(void* key, void* score) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc && VLMMIDI_OnNewScore(key, score)) doc = FindScoreEntry(key, score);
  return doc;
}

}  // namespace

KELVO_EXPORT int VLMMIDI_NewTrack(void* key, void* score, int part, int stave) {
  CMidDoc* doc = FindOrMake(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  int index = doc->GetTrackIndex(part, stave);
  if (index == kNoTrack) return 0;
  CMidiSong& song = doc->Song();
  // An existing track ends the call here, so callers may use this as a cheap check before each
  // access.
  if (song.GetTrack(index)) return 1;
  // Track 0 carries the song-wide events, so it must stand before a stave's track is added. The
  // tempo of 500000 microseconds per quarter note is 120 beats per minute.
  if (!song.GetTrack(0)) {
    doc->SetSongLength(0, false, false, nullptr);
    ResetReadState();
    song.m_wFormat = 1;
    song.m_wDivision = 96;
    ApplyDivision(96);
    if (song.CreateTrack(true, 0, true, true) == kNoTrack) return 0;
    song.InsertSmpteOffset(0, 0, 0, 0, 0);
    song.InsertTempo(500000, 0);
    song.InsertTimeSignature(4, 2, 0, 8, 0);
    // Emptying both journals keeps the user from undoing the basic events of track 0.
    song.m_undo.ClearEventList();
    song.m_redo.ClearEventList();
  }
  if (song.CreateScorePartTrack(true, part) == kNoTrack) return 0;
  // A negative index other than kNoTrack gets no track of its own here; the last line then decides
  // by looking the index up.
  if (index >= 0 && song.CreateTrack(true, index, true, true) == kNoTrack) return 0;
  return song.GetTrack(index) ? 1 : 0;
}

KELVO_EXPORT int VLMMIDI_SetTrackData(void* key, void* score, int part, int stave, const char* name, int notify) {
  if (!VLMMIDI_NewTrack(key, score, part, stave)) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  t->SetTrackName(name ? name : "", notify != 0);
  // NewTrack does not set this flag, so a track carries it only after its data came from the
  // score.
  t->m_wFlags |= CMidiTrack::kSetByScore;
  return 1;
}

KELVO_EXPORT int VLMMIDI_SetTrackChannelData(void* key, void* score, int part, int stave, int voiceRow, int instrument,
                                             const char* instrumentName, int program, int channel, int port,
                                             int secondValue, int pan, int volume, int mute, int solo, int notify,
                                             int volumeFlag) {
  // The channel states cover 32 ports of 16 channels; a port from the score beyond them (255: not assigned) is
  // refused, never written past the table.
  if (port < 0 || port >= 32 || channel < 0 || channel > 15) return 0;
  if (!VLMMIDI_NewTrack(key, score, part, stave)) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  // The slot ties this voice row and instrument to the track; the map below turns it into a port
  // and channel.
  int slot = t->RegisterVoiceKey(static_cast<BYTE>(voiceRow), static_cast<BYTE>(instrument), doc->GetVoiceMode());
  // Port and channel in one number: port 2, channel 3 gives 35, and the highest is 31 * 16 + 15 =
  // 511.
  int code = port * 16 + channel;
  t->m_aVoiceMap[static_cast<std::size_t>(slot & 15)] = static_cast<WORD>(code);
  // The score's pan is centred on 0, the controller's on 64: -64 gives 0, 0 gives 64, 63 gives
  // 127, and values outside are clamped.
  int p = std::clamp(pan + 64, 0, 127);
  ChannelState& st = doc->Channel(port, channel);
  program &= 0x7F;
  // The table mirrors what the player was last told, so an unchanged program is not sent again.
  // The flag bits mark which values were set here: 0x01 program, 0x02 volume, 0x04 pan.
  if (st.program != program) {
    st.program = static_cast<BYTE>(program);
    st.flags |= 0x01;
    SendPlayerWord(ProgramWord(port, channel, program));
  }
  t->SetInstrument(slot, instrumentName ? instrumentName : "", program, notify != 0);
  st.secondValue = static_cast<BYTE>(secondValue);
  SendPlayerWord(CommandWord(0x82, code, st.secondValue));
  // Without the flag the volume argument is ignored, and both the track and the table keep what
  // they had.
  if (volumeFlag) {
    volume = std::clamp(volume, 0, 127);
    t->InsertControlChange(slot, 0, 7, volume);
    if (st.volume != volume) {
      st.volume = static_cast<BYTE>(volume);
      st.flags |= 0x02;
      SendPlayerWord(ControllerWord(port, channel, 7, volume));
    }
  }
  // The track gets its pan event on each call, while the player hears of it only when the value
  // differs.
  t->InsertControlChange(slot, 0, 10, p);
  if (st.pan != p) {
    st.pan = static_cast<BYTE>(p);
    st.flags |= 0x04;
    SendPlayerWord(ControllerWord(port, channel, 10, p));
  }
  bool muted = (st.flags & 0x80) != 0;
  // Both sides are reduced to bool first, so any nonzero mute counts the same and a repeated call
  // sends nothing.
  if ((mute != 0) != muted) {
    st.flags = static_cast<BYTE>(mute ? (st.flags | 0x80) : (st.flags & ~0x80));
    // Controller 123 is "all notes off": it goes out before the new flags, so that sounding notes
    // end before the mute state changes.
    SendPlayerWord(ControllerWord(port, channel, 123, 0));
    SendPlayerWord(CommandWord(0x81, code, st.flags));
  }
  // Clearing solo releases it only when this very channel holds it; a solo on another channel
  // stays.
  if (solo) doc->SoloChannel(code);
  else if (doc->m_nSoloCode == code) doc->UnsoloAll();
  return 1;
}

// Not a pure query: it creates a missing track and registers the voice key. The answer is the low
// byte of the slot that VLMMIDI_SetTrackChannelData uses to index the voice map.
KELVO_EXPORT int VLMMIDI_GetVoiceChannel(void* key, void* score, int part, int stave, int voiceRow, int instrument) {
  if (!VLMMIDI_NewTrack(key, score, part, stave)) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  CMidiTrack* t = doc ? StaveTrack(*doc, part, stave) : nullptr;
  if (!t) return 0;
  return t->RegisterVoiceKey(static_cast<BYTE>(voiceRow), static_cast<BYTE>(instrument), doc->GetVoiceMode()) & 0xFF;
}

KELVO_EXPORT int VLMMIDI_GetTrackSignsAtTime(void* key, void* score, int part, int staveA, int staveB, int bar,
                                             int time, int* clef, int* keySig) {
  if (staveA == staveB) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  CMidiSong& song = doc->Song();
  int a = doc->GetTrackIndex(part, staveA), b = doc->GetTrackIndex(part, staveB);
  // A bar handle makes the time relative to that bar in stave A's track. When the handle is 0 or
  // 0xFFFF, or finds no event, the time is used as it stands.
  if (bar && bar != 0xFFFF && a > 0 && a < song.TrackCount() && song.GetTrack(a))
    if (CMidiEvent* e = song.GetTrack(a)->At(static_cast<WORD>(bar))) time += e->AbsTime();
  if (b > 0 && b < song.TrackCount() && song.GetTrack(b)) {
    CMidiTrack* tb = song.GetTrack(b);
    // The signs come from stave B: the bar found at this time in its own track holds the clef and
    // key.
    WORD h = FindBarAtTime(*tb, time);
    CMidiBar* found = h ? tb->At(h)->AsBar() : nullptr;
    if (!found) return 0;
    if (clef) *clef = found->m_bClef & 0x0F;
    if (keySig) *keySig = found->m_cKey;
    return 1;
  }
  return 0;
}

KELVO_EXPORT int VLMMIDI_DevToDevSet(int port) {
  // All 32 records count for the walk here (the mask holds only devices 0 to 7).
  int saved = g_nOutputDevices;
  // The device count is a global that other code loops over, so it must be put back before
  // returning.
  g_nOutputDevices = kMaxMidiDevices;
  int d = MidiPortToDevice(port, false);
  g_nOutputDevices = saved;
  return d;
}

KELVO_EXPORT int VLMMIDI_DevSetToDev(int device) {
  int saved = g_nOutputDevices;
  g_nOutputDevices = kMaxMidiDevices;
  int p = MidiDeviceToPort(device, false);
  g_nOutputDevices = saved;
  return p;
}

KELVO_EXPORT int* VLMMIDI_GetFirstPortChannel(int* port, int* channel, int* step) {
  if (port) *port = 0;
  if (channel) *channel = 0;
  if (step) *step = 1;
  return port;
}

// Walks the channels up and then back down, without repeating the turning points. With one enabled
// device the channels run 0 to 8, 10 to 15, then 14 down to 0, then 1 upwards again.
KELVO_EXPORT void VLMMIDI_GetNextPortChannel(int* port, int* channel, int* step) {
  if (!port || !channel || !step) return;
  int enabled = 0;
  for (int i = 0; i < 8; ++i) enabled += (g_bOutputDevMask >> i) & 1;
  int next = *channel + *step;
  // Channel 9 is the General MIDI drum channel and is stepped over in either direction: 8 goes to
  // 10, and 10 goes to 8.
  if (next == 9) next = 9 + *step;
  if (next < 0) {
    // Going down, the walk moves to channel 15 of the port below; at port 0 it turns round.
    if (*port > 0) {
      --*port;
      *channel = 15;
    } else {
      *channel = 1;
      *step = 1;
    }
  } else if (next >= 16) {
    // The next port is entered at channel 0. With no enabled device the test also fails, so the
    // walk stays on its port.
    if (*port < enabled - 1) {
      ++*port;
      *channel = 0;
    } else {
      *channel = 14;
      *step = -1;
    }
  } else {
    *channel = next;
  }
}

KELVO_EXPORT int VLMMIDI_GetInstrName(int set, int program, char* buf, int size) {
  return InstrNameFromSet(program, buf, size, set);
}
KELVO_EXPORT int VLMMIDI_GetDrumName(int set, int k, char* buf, int size) { return DrumNameFromSet(k, buf, size, set); }
KELVO_EXPORT int VLMMIDI_GetInstrSetName(int set, char* buf, int size) { return LoadNameSetName(buf, size, set); }
KELVO_EXPORT int VLMMIDI_InitializeCustomInstrNames(const char* path) { return LoadCustomInstrNames(path); }
KELVO_EXPORT unsigned char VLMMIDI_RelDrumSetToMidiPitch(unsigned char pitch) {
  return static_cast<unsigned char>(DrumMapPitch(pitch));
}

KELVO_EXPORT int VLMMIDI_SetGeneralMidiSettings(void* key, void* score, const unsigned char* settings, size_t count,
                                                int value) {
  CMidDoc* doc = FindOrMake(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  std::size_t next = 0;
  for (int i = 0; i < g_nOutputDevices && i < 8; ++i) {
    // The settings are packed by enabled device, not by device number: with mask 5, devices 0 and
    // 2 take bytes 0 and 1.
    if (!((g_bOutputDevMask >> i) & 1)) continue;
    if (!settings || next >= count) break;  // the caller's array holds no more bytes
    BYTE b = settings[next++];
    g_aOutputDevices[static_cast<std::size_t>(i)].setting1 = g_aOutputDevices[static_cast<std::size_t>(i)].setting2 = b;
    for (int k : {0x83, 0x84, 0x85}) SendPlayerWord(CommandWord(k, i, b));
  }
  doc->m_nGeneralMidiValue = value;
  // 0xFFF lies above the highest channel code, 511, so this word cannot be mistaken for one
  // channel's second value. It is sent even when the settings array is null.
  SendPlayerWord(CommandWord(0x82, 0xFFF, value));
  return 1;  // the player's entry answers nothing
}

KELVO_EXPORT int VLMMIDI_IsMidiUpToDate(void* key, void* score) {
  // With processing off the answer is 1 even for an unknown score.
  if (g_bMidiProcessingOff) return 1;
  CMidDoc* doc = FindScoreEntry(key, score);
  return doc ? (doc->m_bUpToDate ? 1 : 0) : 0;
}

KELVO_EXPORT int VLMMIDI_SetMidiUpToDate(void* key, void* score, int flag) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  doc->m_bUpToDate = flag != 0;
  return flag;
}

KELVO_EXPORT int VLMMIDI_MaketMidiUpToDate(void* key, void* score) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  if (!doc->m_bUpToDate) {
    doc->m_bUpToDate = true;
    VLMMIDI_RefreshMidi(key, score, 0);
  }
  // Set again because the refresh may have changed the flag; the call ends with it true either
  // way.
  doc->m_bUpToDate = true;
  return 1;
}

KELVO_EXPORT int VLMMIDI_EnableUpdatingViews(void* key, void* score, int on) {
  if (CMidDoc* doc = FindScoreEntry(key, score)) doc->m_bViewsOff = on == 0;
  return on;
}

KELVO_EXPORT int VLMMIDI_UpdateViews(void* key, void* score) {
  CMidDoc* doc = FindOrMake(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  BuildMeasureMap(*doc);
  doc->UpdateViews(nullptr, 14, nullptr);
  CopyRepeatMarks(*doc);
  doc->Song().UpdateTimeBaseAt(0, 0, 0, -1);
  // Comes last so that a modified mark left by the steps above does not survive.
  doc->SetModifiedFlag(FALSE);
  return 1;
}

KELVO_EXPORT int VLMMIDI_UndoEnable(void* key, void* score, int on) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  int previous = doc->m_bUndoEnabled ? 1 : 0;
  doc->m_bUndoEnabled = on != 0;
  // Both journals are emptied whichever way the switch goes, even if it does not change, so no
  // record from before the call can be played back after it.
  if (!doc->Song().m_undo.IsEmpty() || !doc->Song().m_redo.IsEmpty()) {
    doc->Song().m_undo.ClearEventList();
    doc->Song().m_redo.ClearEventList();
  }
  return previous;
}

KELVO_EXPORT int VLMMIDI_SetAllowNotesOverlap(void* key, void* score, int value) {
  if (!key && !score) {
    g_bAllowOverlapDefault = value != 0;
    return 0;
  }
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  // Only a real change pays for a refresh, but the document is marked up to date in both cases.
  if (doc->m_bAllowOverlap != (value != 0)) {
    doc->m_bAllowOverlap = value != 0;
    VLMMIDI_RefreshMidi(key, score, 0);
  }
  doc->m_bUpToDate = true;
  return 1;
}

KELVO_EXPORT int VLMMIDI_GetAllowNotesOverlap(void* key, void* score) {
  CMidDoc* doc = FindScoreEntry(key, score);
  return doc && doc->m_bAllowOverlap ? 1 : 0;
}

KELVO_EXPORT int VLMMIDI_SetIgnoreJumps(int value) {
  g_bIgnoreJumps = value != 0;
  // The caller's value comes back as given, while the getter answers 0 or 1: setting 5 returns 5
  // and is later read as 1.
  return value;
}
KELVO_EXPORT int VLMMIDI_GetIgnoreJumps(void) { return g_bIgnoreJumps ? 1 : 0; }

KELVO_EXPORT int VLMMIDI_ProcessedMessage(void* key, void* score, int) {
  CMidDoc* doc = FindScoreEntry(key, score);
  return doc ? doc->OnMessageProcessed() : 0;
}

KELVO_EXPORT int VLMMIDI_SetMsgWindow(void* key, void* score, void* window) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  doc->m_pMessageWindow = window;
  return 1;
}

KELVO_EXPORT void* VLMMIDI_SetMessageWindow(void* key, void* score, void* window) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return nullptr;
  doc->m_pMessageWindow = window;
  return &doc->Song();
}

// The write's own result is answered: a failed save is not reported as done.
KELVO_EXPORT int VLMMIDI_SaveMidi(void* key, void* score, const char* path, int code) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  return WriteMidiFile(path, code);
}

KELVO_EXPORT int VLMMIDI_UpdateDevsInTracks(void* key, void* score) { return FindScoreEntry(key, score) ? 1 : 0; }

namespace midi {
bool AllowOverlapDefault() { return g_bAllowOverlapDefault; }
}  // namespace midi
