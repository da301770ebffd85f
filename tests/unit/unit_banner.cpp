// The library expects the running program to name its banner; the unit
// tests are a program of their own.
#include "console_frame.h"

const StoredBanner kRunningProgramBanner = make_stored_banner("unit tests of the library.");
