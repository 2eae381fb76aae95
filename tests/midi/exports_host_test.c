/* Drives the MIDI engine of libKelvo.so only through its exported C functions, as a host program would: the
   session of host_script.c, then midicsv's dump of the file it saved is compared with what it must sound like. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/midi/host_script.h"

extern char** environ;

#include "tests/support/c_check.h"

#define FIND(field, name)                                  \
  do {                                                     \
    *(void**)(&api.field) = dlsym(lib, "VLMMIDI_" name);   \
    if (!api.field) {                                      \
      fprintf(stderr, "missing export VLMMIDI_%s\n", name); \
      return 1;                                            \
    }                                                      \
  } while (0)

/* midicsv's output for the file, or NULL (with the reason on stderr) when it is missing or fails. */
static char* RunMidicsv(const char* path) {
  int fds[2];
  pid_t pid;
  posix_spawn_file_actions_t actions;
  char* argv[3];
  char* out = NULL;
  size_t size = 0, cap = 0;
  int status = 0;
  if (pipe(fds) != 0) return NULL;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  argv[0] = "midicsv";
  argv[1] = (char*)path;
  argv[2] = NULL;
  if (posix_spawnp(&pid, "midicsv", &actions, NULL, argv, environ) != 0) {
    fprintf(stderr, "midicsv is not installed (scripts/setup installs the midicsv package)\n");
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    close(fds[1]);
    return NULL;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  for (;;) {
    ssize_t n;
    if (size + 4096 + 1 > cap) {
      char* grown = realloc(out, cap = 2 * cap + 8192);
      if (!grown) break;
      out = grown;
    }
    n = read(fds[0], out + size, 4096);
    if (n <= 0) break;
    size += (size_t)n;
  }
  close(fds[0]);
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !out) {
    fprintf(stderr, "midicsv failed on %s\n", path);
    free(out);
    return NULL;
  }
  out[size] = 0;
  return out;
}

int main(int argc, char** argv) {
  struct HostApi api;
  void* lib;
  static int workspace[2], root[2];
  int (*get_num)(void);
  char* csv;
  char other[4096];
  int result;
  if (argc != 3) return 2;
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(lib != NULL);
  memset(&api, 0, sizeof api);
  FIND(InitMidiDLL, "InitMidiDLL");
  FIND(OnNewScore, "OnNewScore");
  FIND(OnDelScore, "OnDelScore");
  FIND(NewTrack, "NewTrack");
  FIND(PutBarLine, "PutBarLine");
  FIND(SetBarClefSigns, "SetBarClefSigns");
  FIND(SetBarJumpFlags, "SetBarJumpFlags");
  FIND(SetMeasureDuration, "SetMeasureDuration");
  FIND(GetTime, "GetTime");
  FIND(PutNoteToMeasure, "PutNoteToMeasure");
  FIND(PutTempoToMeasure, "PutTempoToMeasure");
  FIND(PutVolumeToMeasure, "PutVolumeToMeasure");
  FIND(PutPedalToMeasure, "PutPedalToMeasure");
  FIND(PutCrescendoToMeasure, "PutCrescendoToMeasure");
  FIND(ProcessCrescendos, "ProcessCrescendos");
  FIND(PutLyricToMeasure, "PutLyricToMeasure");
  FIND(SetTrackChannelData, "SetTrackChannelData");
  FIND(UpdateViews, "UpdateViews");
  FIND(SaveMidi, "SaveMidi");
  *(void**)(&get_num) = dlsym(lib, "VLMMIDI_GetNumOfScores");
  CHECK(get_num != NULL);
  CHECK(dlsym(lib, "CMidiTrack") == NULL); /* only the C entry points are visible */
  CHECK(api.InitMidiDLL() == 1);

  /* A score registered first: the session must act on the score its key names, never on this one. */
  CHECK(api.OnNewScore(&workspace[1], &root[1]) == 1);
  CHECK(api.NewTrack(&workspace[1], &root[1], 0, 0) == 1);
  result = RunHostScript(&api, &workspace[0], &root[0], argv[2]);
  CHECK(result == 0);
  CHECK(get_num() == 1);
  CHECK(api.GetTime(&workspace[0], &root[0], 0, 0, 1) == -1); /* deleted */
  /* The other score got nothing from the session: saved, it holds no note, lyric or tempo change. */
  snprintf(other, sizeof other, "%s.other.mid", argv[2]);
  CHECK(api.SaveMidi(&workspace[1], &root[1], other, 2) == 1);
  csv = RunMidicsv(other);
  CHECK(csv != NULL);
  CHECK(strstr(csv, "Note_on_c") == NULL && strstr(csv, "Lyric_t") == NULL && strstr(csv, "666667") == NULL);
  free(csv);
  remove(other);
  CHECK(api.OnDelScore(&workspace[1]) == 1);
  CHECK(api.OnDelScore(&workspace[1]) == 0);

  csv = RunMidicsv(argv[2]);
  CHECK(csv != NULL);
  /* The library's application has started with its hidden main window, so the document is linked to its score;
     linked or not, its fermata is written as the tempo it makes. */
  result = CheckHostCsv(csv);
  if (result) fprintf(stderr, "midicsv dump:\n%s", csv);
  free(csv);
  CHECK(result == 0);
  dlclose(lib);
  return 0;
}
