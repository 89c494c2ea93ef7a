// SPDX-License-Identifier: GPL-3.0-or-later
//
// Argument parsing: --help, --version, refusals.

#include "args.h"

#include <glpk.h>

#include <err.h>

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace {

// Goes to standard error after the warning for an unknown argument; --help prints its own
// capitalised usage line instead.
constexpr const char *usage_line = "usage: dxdy < model.lp\n";

constexpr const char *help_text =
    "Solve the linear program in CPLEX LP format on standard input with\n"
    "GLPK's simplex method, and write into the current directory:\n"
    "  dxf.txt  \"KEY1 KEY2 VALUE\" for each variable whose name begins with dx\n"
    "  dyf.txt  the same for the variables whose names begin with dy\n"
    "  obj.txt  the objective value\n"
    "The keys are characters 4-6 and 8-10 of the name. GLPK's messages go\n"
    "to standard output, dxdy's own to standard error.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the versions of dxdy and GLPK and exit\n"
    "\n"
    "Exit status:\n"
    "  0  an optimal solution was written, one that passed the check of\n"
    "     the optimality conditions (solved again in exact arithmetic\n"
    "     where GLPK's own solve failed it)\n"
    "  2  the files were written, but the solve did not end optimal, or\n"
    "     its optimum failed the check even after the exact solve\n"
    "  1  nothing usable was written: the model could not be read or was\n"
    "     cut short, a result file could not be written, GLPK failed, or\n"
    "     the command line was wrong\n"
    "\n"
    "Full documentation: man dxdy, and README.md and docs/ in\n"
    "/usr/share/doc/dxdy (PREFIX/share/doc/dxdy when installed under PREFIX)\n";

constexpr const char *licence =
    "Copyright (C) 2026 The dxdy developers\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// --help and --version print to standard output, which must take it all.
int print(std::initializer_list<const char *> texts)
{
	// Turns false at the first failed fputs, and the && then skips the remaining texts.
	bool written = true;
	for (const char *t : texts)
		written = written && std::fputs(t, stdout) != EOF;
	// fclose flushes the buffered text, so a full disk or closed pipe may show only here; it runs
	// even after a failed fputs, and both results feed the one err call.
	if (std::fclose(stdout) != 0 || !written)
		err(1, "standard output");
	// Becomes the exit status, so a successful --help or --version ends with 0.
	return 0;
}

} // namespace

// An empty optional means there are no arguments and the model is to be read; a value is the exit
// status this call has settled on.
std::optional<int> command_line(int argc, char *argv[])
{
	if (argc < 2)
		return std::nullopt;
	// Only argv[1] is looked at: "dxdy --help extra" still prints the help.
	const std::string_view arg = argv[1];
	if (arg == "--help")
		return print({"Usage: dxdy < model.lp\n", help_text});
	// DXDY_VERSION is joined to its neighbouring literals at compile time, while glp_version
	// reports the linked GLPK at run time.
	if (arg == "--version")
		return print({"dxdy " DXDY_VERSION "\nGLPK ", glp_version(), "\n", licence});
	// Any other first argument, even a file name, is refused with status 1 and not read.
	warnx("unexpected argument '%s'; the model is read from standard input", argv[1]);
	std::fputs(usage_line, stderr);
	return 1;
}
