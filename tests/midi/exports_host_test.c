/* Drives the MIDI engine of libKelvo.so only through its exported C functions, as a host program would. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

typedef int (*fn_void)(void);
typedef int (*fn_key_score)(void*, void*);
typedef int (*fn_key)(void*);
typedef int (*fn_new_track)(void*, void*, int, int);
typedef int (*fn_put_bar)(void*, void*, int, int, int, int, int, int, int, int, int, int, int, int, int);
typedef int (*fn_put_note)(void*, void*, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                           int, int, int, int);
typedef int (*fn_tempo)(void*, void*, int, int, int, int, int, int, int);
typedef int (*fn_save)(void*, void*, const char*, int);
typedef int (*fn_get_time)(void*, void*, int, int, int);

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(lib != NULL);
  fn_void init = (fn_void)dlsym(lib, "VLMMIDI_InitMidiDLL");
  fn_key_score on_new = (fn_key_score)dlsym(lib, "VLMMIDI_OnNewScore");
  fn_new_track new_track = (fn_new_track)dlsym(lib, "VLMMIDI_NewTrack");
  fn_put_bar put_bar = (fn_put_bar)dlsym(lib, "VLMMIDI_PutBarLine");
  fn_put_note put_note = (fn_put_note)dlsym(lib, "VLMMIDI_PutNoteToMeasure");
  fn_tempo put_tempo = (fn_tempo)dlsym(lib, "VLMMIDI_PutTempoToMeasure");
  fn_save save = (fn_save)dlsym(lib, "VLMMIDI_SaveMidi");
  fn_get_time get_time = (fn_get_time)dlsym(lib, "VLMMIDI_GetTime");
  CHECK(init && on_new && new_track && put_bar && put_note && put_tempo && save && get_time);
  CHECK(dlsym(lib, "CMidiTrack") == NULL);
  CHECK(init() == 1);
  static int workspace[2], root[2];
  void* key = &workspace[0];
  void* score = &root[0];
  CHECK(on_new(key, score) == 1);
  CHECK(on_new(key, score) == 0);
  CHECK(on_new(&workspace[1], &root[1]) == 1); /* a second score: every call names its own */
  CHECK(new_track(key, score, 0, 0) == 1);
  CHECK(new_track(key, score, 0, 1) == 1);
  int bars[2][3];
  for (int stave = 0; stave < 2; ++stave)
    for (int i = 0; i < 3; ++i) {
      bars[stave][i] = put_bar(key, score, 0, 0, 0, 0, 0, 0, 0, 1, 0, stave, 384 * i, 0, stave);
      CHECK(bars[stave][i] != 0);
    }
  CHECK(get_time(key, score, 0, 1, bars[1][2]) == 768);
  CHECK(get_time(&workspace[1], &root[1], 0, 1, bars[1][2]) == -1);
  for (int i = 0; i < 4; ++i)
    CHECK(put_note(key, score, 0, 0, 0, bars[0][0], bars[0][1], 0, 0, 60 + i, 96 * i, 96, 0, 0, 0, 0, 0, 80, 0, 0, 0) == 1);
  CHECK(put_note(key, score, 0, 1, 0, bars[1][1], bars[1][2], 0, 0, 48, 0, 384, 0, 0, 1, 0, 0, 100, 0, 0, 0) == 1);
  CHECK(put_tempo(key, score, 0, 0, 0, 0, 0, 90, 0) == 1);
  CHECK(save(key, score, argv[2], 2) == 1);
  FILE* f = fopen(argv[2], "rb");
  CHECK(f != NULL);
  unsigned char head[14];
  CHECK(fread(head, 1, 14, f) == 14);
  fclose(f);
  CHECK(memcmp(head, "MThd", 4) == 0);
  CHECK(head[9] == 1);            /* format 1 */
  CHECK(head[11] == 3);           /* track 0 and the two stave tracks */
  CHECK(head[12] == 0 && head[13] == 96);
  fn_key on_del = (fn_key)dlsym(lib, "VLMMIDI_OnDelScore");
  CHECK(on_del != NULL);
  CHECK(on_del(key) == 1);
  CHECK(on_del(&workspace[1]) == 1);
  CHECK(on_del(key) == 0);
  dlclose(lib);
  return 0;
}
