// SPDX-License-Identifier: GPL-3.0-or-later
//
// The process's surroundings: its standard streams and the signals that
// would end it.
//
// It owns how the process stands towards the outside: it reads and writes
// nothing of the job itself.
#pragma once

// Opens any of descriptors 0-2 that is closed on /dev/null, so that no
// result file takes its number and receives GLPK's log or our messages.
void open_std_streams();

// Ignores SIGPIPE, so that a reader of standard output that goes away
// does not stop the run, and SIGXFSZ, so that a file-size limit is an
// error on write and not a death in the middle of a file.
void handle_signals();

// Holds back SIGHUP, SIGINT, SIGTERM and SIGXCPU from the first result
// temporary that has a name until all are renamed or removed, so that
// none of them ends the run with a temporary left behind; a signal that
// came meanwhile ends it when they are let through again.
void hold_signals();
void release_signals();
