/* A property check for the fuzz targets: a broken property aborts, so that
 * libFuzzer keeps the input that broke it. */
#pragma once

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(condition, ...)                                              \
  do {                                                                          \
    if (!(condition)) {                                                         \
      fprintf (stderr, "property broken: %s: ", #condition);                    \
      fprintf (stderr, __VA_ARGS__);                                            \
      fputc ('\n', stderr);                                                     \
      abort ();                                                                 \
    }                                                                           \
  } while (0)
