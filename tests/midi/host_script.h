/* One host session over the MIDI engine's exports, shared by the C host test (which finds the exports with dlsym
   in libKelvo.so) and a C++ test (which links them and records the player words). */
#ifndef KELVO_TESTS_MIDI_HOST_SCRIPT_H
#define KELVO_TESTS_MIDI_HOST_SCRIPT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct HostApi {
  int (*InitMidiDLL)(void);
  int (*OnNewScore)(void*, void*);
  int (*OnDelScore)(void*);
  int (*NewTrack)(void*, void*, int, int);
  int (*PutBarLine)(void*, void*, int, int, int, int, int, int, int, int, int, int, int, int, int);
  int (*SetBarClefSigns)(void*, void*, int, int, int, int, int, int, int, int, int, int, int, int);
  int (*SetBarJumpFlags)(void*, void*, int, int, int, int);
  int (*SetMeasureDuration)(void*, void*, int, int, int, int, unsigned int, int, int*, int*);
  int (*GetTime)(void*, void*, int, int, int);
  int (*PutNoteToMeasure)(void*, void*, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                          int, int, int, int);
  int (*PutTempoToMeasure)(void*, void*, int, int, int, int, int, int, int);
  int (*PutVolumeToMeasure)(void*, void*, int, int, int, int, int, int, int, int, int);
  int (*PutPedalToMeasure)(void*, void*, int, int, int, int, int, int, int, int, int);
  int (*PutCrescendoToMeasure)(void*, void*, int, int, int, int, int, int, int, int, int);
  int (*ProcessCrescendos)(void*, void*, int, int, int, int);
  int (*PutLyricToMeasure)(void*, void*, int, int, int, int, int, int, const char*);
  int (*SetTrackChannelData)(void*, void*, int, int, int, int, const char*, int, int, int, int, int, int, int, int,
                             int, int);
  int (*UpdateViews)(void*, void*);
  int (*SaveMidi)(void*, void*, const char*, int);
};

/* Builds the score of the session in the score named by (key, score) and saves it as a format-1 file at path.
   0 when every step answered as expected; otherwise the line of the first step that did not, its text on stderr. */
int RunHostScript(const struct HostApi* api, void* key, void* score, const char* path);

/* Compares midicsv's dump of the saved file with what the session must sound like: notes, controllers 7, 10 and
   64, tempi and lyrics, in order. 0 when they match; the first difference on stderr otherwise. Linked to its
   score or not, the document writes the fermata's factor as the tempo it makes. */
int CheckHostCsv(const char* csv);

#ifdef __cplusplus
}
#endif

#endif
