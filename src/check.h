// SPDX-License-Identifier: GPL-3.0-or-later
//
// Whether GLPK's optimum is one, and how the solve is finished when it is
// not: the optimality check, the span of the objective's costs that the
// check can vouch for, GLPK's simplex again with a tight tolerance, and
// its exact simplex to confirm, or to solve again.
#pragma once

#include "solver.h"

#include <glpk.h>

#include <optional>

// Checks an optimum that the solve reports against the optimality
// conditions; one that fails the check, or whose costs span more than the
// check can vouch for, is finished by GLPK's simplex with a tight
// tolerance from where the solve ended and confirmed in exact arithmetic
// from there (or, where the finish fails, solved in exact arithmetic from
// where the solve ended), each in at most exact_iterations iterations (by
// default exact_iteration_bound's). A solve that did not end optimal is passed
// on as it is. Nothing when the solution is optimal and checked;
// otherwise why not, for report().
Outcome check_optimum(glp_prob *P, const Outcome &solved,
		      std::optional<int> exact_iterations = {});

// 1000 and 10 for each row: a count, not a time, so that a model gives
// the same outcome on every machine. The big-M transport models that took
// the exact solve longest took 4 a row.
int exact_iteration_bound(glp_prob *P);
