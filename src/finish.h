// SPDX-License-Identifier: GPL-3.0-or-later
//
// The finish: GLPK's simplex again on the scaled model, with a tight
// tolerance, from where the default solve stopped, and its exact simplex
// from there, to confirm or to solve again. It works on a copy, so that a
// finish that fails leaves the default solve's solution as it was.
#pragma once

#include "solver.h"

#include <glpk.h>

#include <optional>

// What sent the solve to the finish: the check failed its optimum
// (checked); GLPK's pricing or double precision cannot vouch for an
// optimum that passed (unseen); or the default solve ended without one
// (unsolved). The finish's logs are shown but where unseen, which says
// only what changed, if anything.
enum class Finish { checked, unseen, unsolved };

// Finishes the solve in P, each step in at most bound iterations (by
// default exact_iteration_bound's); why says what sent it there. Nothing
// when the exact simplex confirms an optimum, which P then holds, and
// which passes the check; otherwise why not, and P is as it was.
Outcome finish(glp_prob *P, const char *why, Finish kind, std::optional<int> bound);

// 1000 and 10 for each row: a count, not a time, so that a model gives
// the same outcome on every machine. The big-M transport models that took
// the exact solve longest took 4 a row.
int exact_iteration_bound(glp_prob *P);
