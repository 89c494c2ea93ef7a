// SPDX-License-Identifier: GPL-3.0-or-later
//
// GLPK: starting it, hearing its messages, reading the model, solving it,
// and naming the outcome.
//
// GLPK prints its own messages on standard output; this module listens to
// them and says in dxdy's one line on standard error what went wrong. It
// does not decide what is written, nor where: that is the result files'.
#pragma once

#include <glpk.h>

#include <memory>
#include <optional>

struct ProbDeleter {
	void operator()(glp_prob *p) const { glp_delete_prob(p); }
};
using Prob = std::unique_ptr<glp_prob, ProbDeleter>;

// Starts GLPK and listens to it. False, with a message, on failure.
bool start_glpk();

// The model from standard input, or nothing, with a message, when it
// could not be read or was cut short.
Prob read_model();

// Solves by the simplex method with GLPK's defaults, and checks an
// optimum that GLPK reports against the optimality conditions; one that
// fails the check is solved again in exact arithmetic from where the
// default solve ended, in at most exact_iterations iterations (by
// default exact_iteration_bound's). Nothing when the solution is optimal
// and checked; otherwise why not, for report().
struct Outcome {
	const char *failure = nullptr; // nothing: optimal
	const char *detail = "";       // GLPK's own words, or ""
};
Outcome solve(glp_prob *P, std::optional<int> exact_iterations = {});

// 1000 and 10 for each row: a count, not a time, so that a model gives
// the same outcome on every machine. The big-M transport models that took
// the exact solve longest took 4 a row.
int exact_iteration_bound(glp_prob *P);

// Reports a solve that did not end optimal; returns the exit status.
int report(const Outcome &o);
