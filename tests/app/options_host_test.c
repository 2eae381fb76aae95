/* Sets and reads the recognition options of libKelvo.so only through its exports, as a host program would, and
   finds them again after the library was unloaded (its shutdown saves the settings) and loaded again (its
   start-up reads them). Arguments: the library and the settings folder (emptied first). */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tests/support/c_check.h"

typedef int (*SetOptionsFn)(int, int, int, int, int);
typedef void (*GetOptionsFn)(int*, int*, int*, int*, int*);

static void* Load(const char* path, SetOptionsFn* set, GetOptionsFn* get) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return NULL;
  }
  *(void**)set = dlsym(lib, "Kelvo_SetOptions");
  *(void**)get = dlsym(lib, "Kelvo_GetOptions");
  return lib;
}

int main(int argc, char** argv) {
  char settings[4096];
  SetOptionsFn set;
  GetOptionsFn get;
  int v[5];
  void* lib;
  if (argc != 3) return 2;
  snprintf(settings, sizeof settings, "%s/settings.ini", argv[2]);
  unlink(settings);

  lib = Load(argv[1], &set, &get);
  CHECK(lib && set && get);
  /* The defaults: options 0x96 (endings, join voices, text, triplets), voice limit 2. */
  get(&v[0], &v[1], &v[2], &v[3], &v[4]);
  CHECK(v[0] == 0 && v[1] == 1 && v[2] == 1 && v[3] == 1 && v[4] == 2);
  /* From 0x96, (1, 0, 1, 0, 0) gives 0x13: preview on, triplets off, endings on, join off; 0 voices stores 1. */
  CHECK(set(1, 0, 1, 0, 0) == 0);
  get(&v[0], &v[1], &v[2], &v[3], &v[4]);
  CHECK(v[0] == 1 && v[1] == 0 && v[2] == 1 && v[3] == 0 && v[4] == 1);
  /* Nine voices store 4 (no limit) and come back unchanged. */
  CHECK(set(1, 0, 1, 0, 9) == 9);
  get(&v[0], &v[1], &v[2], &v[3], &v[4]);
  CHECK(v[4] == 4);
  CHECK(dlclose(lib) == 0);

  /* Unloaded, the settings are on disk with the options word 0x0013 (offset 42 of the KVXDocument block). */
  {
    FILE* f = fopen(settings, "r");
    char line[1024];
    int found = 0;
    CHECK(f != NULL);
    while (fgets(line, sizeof line, f))
      if (strncmp(line, "KVXDocument=b:", 14) == 0)
        found = strlen(line) >= 14 + 88 && strncmp(line + 14 + 80, "04091300", 8) == 0;
    fclose(f);
    CHECK(found);
  }

  lib = Load(argv[1], &set, &get);
  CHECK(lib && set && get);
  get(&v[0], &v[1], &v[2], &v[3], &v[4]);
  CHECK(v[0] == 1 && v[1] == 0 && v[2] == 1 && v[3] == 0 && v[4] == 4);
  CHECK(dlclose(lib) == 0);
  return 0;
}
