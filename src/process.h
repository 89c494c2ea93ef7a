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

// Holds back every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, SIGXCPU, the real-time
// signals and the rest), except SIGKILL and the faults of the program's
// own instructions, around a step that a signal must not cut short,
// until as many releases as holds have come; a signal that came meanwhile
// ends the run then. Never held while a call may wait long, as an open or
// write on a FIFO may.
void hold_signals();
void release_signals();

// From now on, those signals first call remove (which must be safe in a
// signal handler), then end the run as they would have.
void remove_on_ending_signals(void (*remove)());
