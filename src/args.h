// SPDX-License-Identifier: GPL-3.0-or-later
//
// The command line: --help, --version, and the refusal of anything else.
//
// The model always comes from standard input; no argument changes the
// job, so this module only answers or refuses.
#pragma once

#include <optional>

// The exit status when the command line ends the run (--help, --version,
// or a wrong argument, refused with a message); nothing when the job is
// to be done.
std::optional<int> command_line(int argc, char *argv[]);
