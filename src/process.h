// SPDX-License-Identifier: GPL-3.0-or-later
//
// The process's surroundings: its standard streams and the signals that
// would end it.
//
// It owns what is set up before any work: it reads and writes nothing of
// the job itself.
#pragma once

// Opens any of descriptors 0-2 that is closed on /dev/null, so that no
// result file takes its number and receives GLPK's log or our messages.
void open_std_streams();

// Ignores SIGPIPE, so that a reader of standard output that goes away
// does not stop the run, and SIGXFSZ, so that a file-size limit is an
// error on write and not a death in the middle of a file. A signal that
// ends the run first removes the result files' temporaries.
void handle_signals();
