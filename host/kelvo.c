/* kelvo: the host program. It loads libKelvo.so (beside itself, or $KELVO_LIBRARY) as a host application would
   and runs one recognition road through the library's exports:

     kelvo recognize PAGE-IMAGE... -o SCORE.nif [--auto-preview] [--triplets] [--endings] [--join-voices]
                     [--voices N]

   It answers the library's questions itself (KelvoHost_Ask and KelvoHost_Notify, which the library finds in the
   process at start-up): the Begin Recognition dialog gets the page images, message boxes are printed and
   answered with their first button, any other question is printed and cancelled, and progress is printed.
   Exit status: 0 the score was written, 1 no score was recognized, 2 the NIFF file was not written, 3 the
   library could not be loaded, 64 a bad command line. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum { kExitUsage = 64, kExitNoLibrary = 3 };
enum { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdYes = 6 };
enum { kBeginRecognitionDialog = 11007, kMessageBoxDialog = 180, kAddFilesButton = 1024 };

static const char* const* g_images;
static int g_imageCount;
static int g_beginAsked;
static char* g_answer;

/* The value of a "key=value" line of a question, unescaped, in a buffer of its own; NULL when absent. */
static char* FindValue(const char* text, const char* key) {
  size_t n = strlen(key);
  const char* line = text;
  while (line && *line) {
    const char* end = strchr(line, '\n');
    size_t len = end ? (size_t)(end - line) : strlen(line);
    if (len > n && strncmp(line, key, n) == 0 && line[n] == '=') {
      char* out = malloc(len - n);
      size_t o = 0, i;
      if (!out) return NULL;
      for (i = n + 1; i < len; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < len) {
          c = line[++i];
          if (c == 'n')
            c = '\n';
          else if (c == 'r')
            c = '\r';
        }
        out[o++] = c;
      }
      out[o] = 0;
      return out;
    }
    line = end ? end + 1 : NULL;
  }
  return NULL;
}

static int NumberValue(const char* text, const char* key) {
  char* v = FindValue(text, key);
  int n = v ? atoi(v) : 0;
  free(v);
  return n;
}

/* Appends one line to the answer being built. */
static void Append(const char* key, const char* value) {
  size_t old = g_answer ? strlen(g_answer) : 0, extra = strlen(key) + 2 * strlen(value) + 3;
  char* grown = realloc(g_answer, old + extra);
  char* p;
  if (!grown) return;
  g_answer = grown;
  p = g_answer + old;
  p += sprintf(p, "%s=", key);
  for (; *value; ++value) {
    if (*value == '\\')
      *p++ = '\\', *p++ = '\\';
    else if (*value == '\n')
      *p++ = '\\', *p++ = 'n';
    else
      *p++ = *value;
  }
  *p++ = '\n';
  *p = 0;
}

static void StartAnswer(int result) {
  char number[16];
  free(g_answer);
  g_answer = NULL;
  snprintf(number, sizeof number, "%d", result);
  Append("result", number);
}

/* The first button of a message box's button set. */
static int FirstButton(int type) {
  switch (type & 0xF) {
    case 2:
      return kIdAbort;
    case 3:
    case 4:
      return kIdYes;
    case 5:
      return kIdRetry;
    default:
      return kIdOk;
  }
}

static void PrintQuestion(const char* kind, const char* question) {
  char* text = FindValue(question, "text");
  char* caption = FindValue(question, "caption");
  fprintf(stderr, "kelvo: %s%s%s%s%s\n", kind, caption && *caption ? " " : "", caption ? caption : "",
          text && *text ? ": " : "", text ? text : "");
  free(text);
  free(caption);
}

EXPORT const char* KelvoHost_Ask(const char* question) {
  char* kind = FindValue(question, "kind");
  int id = NumberValue(question, "id");
  int i;
  if (!kind) return NULL;
  if (strcmp(kind, "Dialog") == 0 && id == kBeginRecognitionDialog && ++g_beginAsked > 1) {
    /* Asked again: the images did not go into the page list, and adding them once more would only fail again. */
    fprintf(stderr, "kelvo: the page images could not be read\n");
    StartAnswer(kIdCancel);
  } else if (strcmp(kind, "Dialog") == 0 && id == kBeginRecognitionDialog) {
    /* Add Files brings up the file chooser, which gets the images; then OK. */
    char action[32];
    StartAnswer(kIdOk);
    snprintf(action, sizeof action, "click:%d", kAddFilesButton);
    Append("value", action);
  } else if (strcmp(kind, "FileOpen") == 0) {
    StartAnswer(kIdOk);
    for (i = 0; i < g_imageCount; ++i) Append("value", g_images[i]);
  } else if (strcmp(kind, "MessageBox") == 0) {
    PrintQuestion("message", question);
    StartAnswer(FirstButton(NumberValue(question, "type")));
  } else if (strcmp(kind, "Dialog") == 0 && id == kMessageBoxDialog) {
    PrintQuestion("message", question);
    StartAnswer(kIdOk);
  } else {
    PrintQuestion(kind, question);
    StartAnswer(kIdCancel);
  }
  free(kind);
  return g_answer;
}

EXPORT const char* KelvoHost_Notify(const char* notice) {
  char* kind = FindValue(notice, "kind");
  if (kind && strcmp(kind, "Progress") == 0) {
    char* text = FindValue(notice, "text");
    char *c, *o;
    /* One line per notice: each run of the dialog's line breaks and the blanks around them becomes one space. */
    for (c = o = text; c && *c; ++c) {
      char ch = (*c == '\n' || *c == '\r') ? ' ' : *c;
      if (ch == ' ' && o > text && o[-1] == ' ') continue;
      *o++ = ch;
    }
    if (o) *o = 0;
    fprintf(stderr, "progress: %s\n", text ? text : "");
    free(text);
  }
  free(kind);
  return NULL;
}

static int Usage(void) {
  fprintf(stderr,
          "usage: kelvo recognize PAGE-IMAGE... -o SCORE.nif [--auto-preview] [--triplets] [--endings]"
          " [--join-voices] [--voices N]\n");
  return kExitUsage;
}

/* libKelvo.so beside the program, unless $KELVO_LIBRARY names it. */
static void* LoadLibrary(char* path, size_t size) {
  const char* env = getenv("KELVO_LIBRARY");
  void* lib;
  if (env && *env) {
    snprintf(path, size, "%s", env);
  } else {
    ssize_t n = readlink("/proc/self/exe", path, size - 1);
    char* slash;
    if (n <= 0) return NULL;
    path[n] = 0;
    slash = strrchr(path, '/');
    if (!slash || (size_t)(slash - path) + sizeof "/libKelvo.so" > size) return NULL;
    strcpy(slash, "/libKelvo.so");
  }
  lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) fprintf(stderr, "kelvo: cannot load %s: %s\n", path, dlerror());
  return lib;
}

int main(int argc, char** argv) {
  const char* images[256];
  const char* output = NULL;
  int imageCount = 0, autoPreview = 0, triplets = 0, endings = 0, joinVoices = 0, voices = 4, i, result;
  char libraryPath[PATH_MAX];
  void* lib;
  int (*setOptions)(int, int, int, int, int);
  int (*start)(void*, const char*);

  if (argc < 2 || strcmp(argv[1], "recognize") != 0) return Usage();
  for (i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "-o") == 0) {
      if (++i >= argc || output) return Usage();
      output = argv[i];
    } else if (strcmp(a, "--auto-preview") == 0) {
      autoPreview = 1;
    } else if (strcmp(a, "--triplets") == 0) {
      triplets = 1;
    } else if (strcmp(a, "--endings") == 0) {
      endings = 1;
    } else if (strcmp(a, "--join-voices") == 0) {
      joinVoices = 1;
    } else if (strcmp(a, "--voices") == 0) {
      char* end;
      long n;
      if (++i >= argc) return Usage();
      n = strtol(argv[i], &end, 10);
      if (*end || end == argv[i] || n < 1 || n > 4) return Usage();
      voices = (int)n;
    } else if (a[0] == '-' && a[1]) {
      return Usage();
    } else {
      if (imageCount == (int)(sizeof images / sizeof images[0])) return Usage();
      images[imageCount++] = a;
    }
  }
  if (!output || imageCount == 0) return Usage();
  g_images = images;
  g_imageCount = imageCount;

  lib = LoadLibrary(libraryPath, sizeof libraryPath);
  if (!lib) return kExitNoLibrary;
  *(void**)(&setOptions) = dlsym(lib, "Kelvo_SetOptions");
  *(void**)(&start) = dlsym(lib, "Kelvo_Start");
  if (!setOptions || !start) {
    fprintf(stderr, "kelvo: %s lacks the host entry points\n", libraryPath);
    dlclose(lib);
    return kExitNoLibrary;
  }
  setOptions(autoPreview, triplets, endings, joinVoices, voices);
  result = start(NULL, output);
  dlclose(lib);
  free(g_answer);
  switch (result) {
    case 0:
      printf("kelvo: wrote %s\n", output);
      return 0;
    case 2:
      fprintf(stderr, "kelvo: the NIFF file %s could not be written\n", output);
      return 2;
    default:
      fprintf(stderr, "kelvo: no score was recognized\n");
      return 1;
  }
}
