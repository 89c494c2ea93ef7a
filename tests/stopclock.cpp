// SPDX-License-Identifier: GPL-3.0-or-later
//
// Preloaded into a dynamically linked dxdy by a fault test, this stops
// every clock at one moment. With the address space laid out alike in
// each run (setarch -R), a run then gives its new files the hidden names
// that the run before gave them, and a test can put something there first.

#include <time.h>

extern "C" int clock_gettime(clockid_t, timespec *ts)
{
	ts->tv_sec = 1;
	ts->tv_nsec = 0;
	return 0;
}
