/* A check for the C test programs: on failure it names the place and the condition and ends the calling function
   with 1, the program's failure status when called from main. */
#pragma once

#include <stdio.h>

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                \
    }                                                                          \
  } while (0)
