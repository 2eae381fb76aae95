#include "tests/midi/host_script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STEP(cond)                                                                  \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      fprintf(stderr, "%s:%d: step failed: %s\n", __FILE__, __LINE__, #cond);       \
      return __LINE__;                                                              \
    }                                                                               \
  } while (0)

enum { kFine = 0x01, kSegno = 0x02, kAlFine = 0x10, kDS = 0x100 };

/* Two score parts of one stave each, five barlines on two systems (measures 0 and 1 on the first, 2 and 3 on the
   second). Measure 2 is repeated; D.S. al Fine at the end goes back to the segno of measure 1 and stops at the
   Fine of measure 2. Measure 3 is shortened to three quarters. Played: 0, 1, 2, 2, 3, 1. */
int RunHostScript(const struct HostApi* api, void* key, void* score, const char* path) {
  static const int kTimes[5] = {0, 384, 768, 1152, 1536};
  static const int kSystem[5] = {0, 0, 1, 1, 1};
  int bars[2][5];
  int part, i, shorter = 0, longer = 0;
  STEP(api->OnNewScore(key, score) == 1);
  STEP(api->NewTrack(key, score, 0, 0) == 1);
  STEP(api->NewTrack(key, score, 1, 0) == 1);
  for (part = 0; part < 2; ++part)
    for (i = 0; i < 5; ++i) {
      int repeatStart = i == 2, repeatEnd = i == 3;
      bars[part][i] = api->PutBarLine(key, score, repeatStart, repeatEnd, repeatStart ? 1 : 0, 0, 0, part, 0,
                                      kSystem[i], 100 + i, 0, kTimes[i], 0, 0);
      STEP(bars[part][i] != 0);
    }
  STEP(api->GetTime(key, score, 1, 0, bars[1][4]) == 1536);
  /* Clefs: treble above, bass below; C major, 4/4. */
  STEP(api->SetBarClefSigns(key, score, 0, 0, bars[0][0], 0, 0, 4, 2, 0, 0, 0, 0, 0) == 1);
  STEP(api->SetBarClefSigns(key, score, 1, 0, bars[1][0], 3, 0, 4, 2, 0, 0, 0, 0, 0) == 1);
  STEP(api->SetBarJumpFlags(key, score, 0, 0, bars[0][1], kSegno) == 1);
  STEP(api->SetBarJumpFlags(key, score, 0, 0, bars[0][2], kFine) == 1);
  STEP(api->SetBarJumpFlags(key, score, 0, 0, bars[0][4], kDS | kAlFine) == 1);
  for (part = 0; part < 2; ++part) {
    STEP(api->SetMeasureDuration(key, score, part, 0, bars[part][3], bars[part][4], 288, 0, &shorter, &longer) == 288);
    STEP(shorter == 1 && longer == 0);
  }
  STEP(api->GetTime(key, score, 0, 0, bars[0][4]) == 1440);
  STEP(api->GetTime(key, score, 1, 0, bars[1][4]) == 1440);

  /* Channel data: part 0 on channel 0, program 0, pan centre, volume 100; part 1 on channel 1, program 32, pan
     to the left, volume 80. */
  STEP(api->SetTrackChannelData(key, score, 0, 0, 0, 0, "Piano", 0, 0, 0, 0, 0, 100, 0, 0, 0, 1) == 1);
  STEP(api->SetTrackChannelData(key, score, 1, 0, 0, 0, "Bass", 32, 1, 0, 0, -32, 80, 0, 0, 0, 1) == 1);

  /* Part 0. Measure 0: two legato quarters, an accented quarter, a quarter tied into measure 1. */
#define NOTE(m, pitch, time, length, tieBegin, tieEnd, accent, velocity, legato, ottava)                               \
  STEP(api->PutNoteToMeasure(key, score, 0, 0, 0, bars[0][m], bars[0][(m) + 1], 0, 0, pitch, time, length, tieBegin, \
                             tieEnd, accent, 0, 0, velocity, legato, ottava, 0) == 1)
  NOTE(0, 60, 0, 96, 0, 0, 0, 80, 1, 0);
  NOTE(0, 62, 96, 96, 0, 0, 0, 80, 1, 0);
  NOTE(0, 64, 192, 96, 0, 0, 1, 80, 0, 0);
  NOTE(0, 67, 288, 96, 1, 0, 0, 80, 0, 0);
  /* Measure 1: the tie's end, then a quarter an octave up. */
  NOTE(1, 67, 0, 96, 0, 1, 0, 80, 0, 0);
  NOTE(1, 60, 96, 96, 0, 0, 0, 80, 0, 1);
  /* Measure 2: a whole note under the lyric of two verses. */
  NOTE(2, 64, 0, (1 << 30) | 5, 0, 0, 0, 80, 0, 0);
  STEP(api->PutLyricToMeasure(key, score, 0, 0, 0, bars[0][2], bars[0][3], 0, "la\x19lo") == 1);
  /* Measure 3: a dotted half under a fermata. */
  NOTE(3, 60, 0, 288, 0, 0, 0, 80, 0, 0);
#undef NOTE
  /* A tempo of 90 from measure 2 on; the fermata doubles the beat over the first half of measure 3. */
  STEP(api->PutTempoToMeasure(key, score, 0, 0, 0, bars[0][2], bars[0][3], 90, 0) == 1);
  STEP(api->PutTempoToMeasure(key, score, 0, 0, -1, bars[0][3], bars[0][4], 2, 0) == 1);
  STEP(api->PutTempoToMeasure(key, score, 0, 0, -1, bars[0][3], bars[0][4], 1, 144) == 1);

  /* Part 1: one long note a measure, the pedal down over measure 0, a crescendo over measure 1 and a softer
     volume from measure 2 on. */
  for (i = 0; i < 4; ++i)
    STEP(api->PutNoteToMeasure(key, score, 1, 0, 0, bars[1][i], bars[1][i + 1], 0, 0, 48 + 2 * i, 0, i < 3 ? 384 : 288,
                               0, 0, 0, 0, 0, 70, 0, 0, 0) == 1);
  STEP(api->PutPedalToMeasure(key, score, 1, 0, 0, bars[1][0], bars[1][1], 0, 0, 1, 0) == 1);
  STEP(api->PutPedalToMeasure(key, score, 1, 0, 0, bars[1][0], bars[1][1], 0, 0, 0, 380) == 1);
  STEP(api->PutCrescendoToMeasure(key, score, 1, 0, 0, bars[1][1], bars[1][2], 1, 384, 0, 0) == 1);
  STEP(api->ProcessCrescendos(key, score, 1, 0, bars[1][1], bars[1][2]) == 1);
  STEP(api->PutVolumeToMeasure(key, score, 1, 0, 0, bars[1][2], bars[1][3], 0, 0, 60, 0) == 1);

  /* As the converter does after a rebuild: the measure map and the repeat marks follow the bars. */
  STEP(api->UpdateViews(key, score) == 1);
  STEP(api->SaveMidi(key, score, path, 2) == 1);
  STEP(api->OnDelScore(key) == 1);
  return 0;
}

/* The records of midicsv's dump that the session decides, in file order: notes, controllers 7, 10 and 64, tempi
   and lyrics. Played: measure 0 at 0, measure 1 at 384, measure 2 at 768 and again at 1152 (the second verse),
   measure 3 (three quarters) at 1536, the D.S. back to measure 1 at 1824, the Fine at 2208. */
static const char* const kExpected[] = {
    "1, 0, Tempo, 500000", "1, 768, Tempo, 666667",      /* 90 to the quarter */
    "1, 1152, Tempo, 666667", "1, 1536, Tempo, 1333334", /* the fermata doubles the beat */
    "1, 1680, Tempo, 666667",
    /* Part 0 */
    "2, 0, Control_c, 0, 10, 64", "2, 0, Control_c, 0, 7, 100", "2, 0, Note_on_c, 0, 60, 80",
    "2, 96, Note_on_c, 0, 62, 80", "2, 120, Note_off_c, 0, 60, 80", /* legato: a quarter and a quarter of it */
    "2, 192, Note_on_c, 0, 64, 98",                                 /* accented */
    "2, 216, Note_off_c, 0, 62, 80", "2, 288, Note_off_c, 0, 64, 98", "2, 288, Note_on_c, 0, 67, 80",
    "2, 480, Note_off_c, 0, 67, 80", /* tied over the barline */
    "2, 480, Note_on_c, 0, 72, 80",  /* an octave up */
    "2, 576, Note_off_c, 0, 72, 80", "2, 768, Note_on_c, 0, 64, 80", "2, 768, Lyric_t, \"la\"",
    "2, 1152, Note_off_c, 0, 64, 120", /* the repeat stops what sounds */
    "2, 1152, Note_on_c, 0, 64, 80", "2, 1152, Lyric_t, \"lo\"", "2, 1536, Note_off_c, 0, 64, 80",
    "2, 1536, Note_on_c, 0, 60, 80", "2, 1824, Note_off_c, 0, 60, 120", /* the D.S. */
    "2, 1920, Note_on_c, 0, 72, 80",                                    /* the tie's end is not struck again */
    "2, 2016, Note_off_c, 0, 72, 80",
    /* Part 1 */
    "3, 0, Control_c, 1, 10, 32", "3, 0, Control_c, 1, 7, 80", "3, 0, Note_on_c, 1, 48, 70",
    "3, 0, Control_c, 1, 64, 127", "3, 380, Control_c, 1, 64, 0", "3, 384, Note_off_c, 1, 48, 70",
    "3, 384, Note_on_c, 1, 50, 70", "3, 768, Note_off_c, 1, 50, 70", "3, 768, Note_on_c, 1, 52, 70",
    "3, 768, Control_c, 1, 7, 60", "3, 1152, Note_off_c, 1, 52, 120", "3, 1152, Note_on_c, 1, 52, 70",
    "3, 1152, Control_c, 1, 7, 60", "3, 1536, Note_off_c, 1, 52, 70", "3, 1536, Note_on_c, 1, 54, 70",
    "3, 1824, Note_off_c, 1, 54, 120", "3, 1824, Note_on_c, 1, 50, 70",
    "3, 2208, Note_off_c, 1, 50, 70", /* ends as written: note-offs pass after the stop at the Fine */
};

static int Decided(const char* line) {
  const char* type = line;
  int commas = 0;
  while (*type && commas < 2)
    if (*type++ == ',') ++commas;
  while (*type == ' ') ++type;
  if (!strncmp(type, "Note_on_c,", 10) || !strncmp(type, "Note_off_c,", 11) || !strncmp(type, "Tempo,", 6) ||
      !strncmp(type, "Lyric_t,", 8))
    return 1;
  if (!strncmp(type, "Control_c,", 10)) {
    int channel = -1, number = -1;
    if (sscanf(type + 10, "%d , %d", &channel, &number) != 2) return 0;
    return number == 7 || number == 10 || number == 64;
  }
  return 0;
}

int CheckHostCsv(const char* csv) {
  size_t next = 0, count = sizeof kExpected / sizeof kExpected[0];
  const char* p = csv;
  char line[512];
  while (*p) {
    size_t n = strcspn(p, "\n");
    if (n >= sizeof line) n = sizeof line - 1;
    memcpy(line, p, n);
    line[n] = 0;
    p += strcspn(p, "\n");
    if (*p) ++p;
    if (n && line[n - 1] == '\r') line[n - 1] = 0;
    if (!Decided(line)) continue;
    char want[128];
    if (next >= count) {
      fprintf(stderr, "unexpected record after the last one: %s\n", line);
      return 1;
    }
    snprintf(want, sizeof want, "%s", kExpected[next]);
    if (strcmp(line, want) != 0) {
      fprintf(stderr, "record %zu: expected \"%s\", got \"%s\"\n", next, want, line);
      return 1;
    }
    ++next;
  }
  if (next != count) {
    fprintf(stderr, "missing record %zu: \"%s\"\n", next, kExpected[next]);
    return 1;
  }
  return 0;
}
