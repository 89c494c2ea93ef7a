// SPDX-License-Identifier: GPL-3.0-or-later
//
// Whether GLPK's answer is the optimum, judged in the model's own units by
// what an error could do to the written answer; and what goes on to the
// finish (finish.h).
#pragma once

#include "solver.h"

#include <glpk.h>

#include <optional>

// Checks the solution that the solve left in P. An optimum that passes is
// written as it is. One that fails the check, whose costs span more than
// GLPK's pricing sees, or whose objective double precision cannot tell,
// is finished; so is a solve that ended without an optimum (but for
// crossed bounds, which no solve mends). The finish's exact solve, in at
// most exact_iterations iterations (by default exact_iteration_bound's),
// decides: nothing when P then holds an optimum; otherwise why not, for
// report(), and P holds the default solve's solution again.
Outcome check_optimum(glp_prob *P, const Outcome &solved,
		      std::optional<int> exact_iterations = {});

// The widest span of the objective's costs, largest over smallest, within
// which GLPK's pricing sees every reduced cost that matters: it scales the
// objective to a largest coefficient of 1000, with a tolerance of 1e-7.
constexpr double cost_range_seen = 1e9;

// The largest error of one optimality condition on a basic solution,
// where it is, and whether it is too large for an optimum.
struct Violation {
	const char *what = "";
	double error = 0;
	bool fails = false;
	char where[256] = "";
};

// How a basic solution stands: worst.fails when it is not the optimum as
// written; unsure when its objective's terms are so large beside it that
// double precision cannot tell (the exact solve can).
struct Verdict {
	Violation worst;
	bool unsure = false;
	double cost_range = 1; // the largest cost over the smallest not zero
};

// exact: P holds the exact simplex's optimum, whose reduced costs carry
// the exact simplex's reading of the coefficients.
Verdict judge(glp_prob *P, bool exact);

// "dual bound error 9 at dx_S00_D03"
void describe(const Violation &v, char *buf, std::size_t size);

// The objective of P's basic solution, as the exact simplex left it, as it
// is to be written: GLPK's sum of costs times values, or, where those
// terms are so large that the sum loses digits that obj.txt shows, the
// same objective taken over the duals and the bounds, where it loses
// fewer.
double objective_value(glp_prob *P);
