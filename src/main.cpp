// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy: solve a linear program read from standard input in CPLEX LP
// format with GLPK's simplex method, and write the values of its dx and
// dy variables and the objective to dxf.txt, dyf.txt and obj.txt.
//
// Exit status: 0 when an optimal solution, checked against the optimality
// conditions, was written; 2 when the files were written from a solve
// that did not end optimal, or whose optimum failed the check; 1 when
// nothing usable was written.

#include "args.h"
#include "check.h"
#include "process.h"
#include "results.h"
#include "solution.h"
#include "solver.h"

int main(int argc, char *argv[])
{
	open_std_streams();
	handle_signals();
	if (!start_glpk())
		return 1;
	if (const auto status = command_line(argc, argv))
		return *status;

	// Fail now, not after a long solve, if a result could not be
	// written. Nothing is created or truncated until the solve is done.
	if (!check_results())
		return 1;

	const Prob prob = read_model();
	if (!prob)
		return 1;
	const Outcome outcome = check_optimum(prob.get(), solve(prob.get()));
	if (!write_solution(prob.get()))
		return 1;
	return report(outcome);
}
