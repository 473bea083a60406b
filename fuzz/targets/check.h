// A failed expectation of a fuzz target: printed, then abort(), which
// libFuzzer reports as a crash and saves the input for.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#define EXPECT_THAT(cond, what)                                                              \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      fprintf(stderr, "%s:%d: expectation failed: %s (%s)\n", __FILE__, __LINE__, #cond,     \
              what);                                                                         \
      abort();                                                                               \
    }                                                                                        \
  } while (0)
