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

struct ProbDeleter {
	void operator()(glp_prob *p) const { glp_delete_prob(p); }
};
using Prob = std::unique_ptr<glp_prob, ProbDeleter>;

// Memory from GLPK's allocator, given back.
struct GlpFree {
	void operator()(void *p) const { glp_free(p); }
};

// Starts GLPK and listens to it. False, with a message, on failure.
bool start_glpk();

// The model from standard input, or nothing, with a message, when it
// could not be read or was cut short.
Prob read_model();

// What a solve came to: nothing when GLPK reports an optimum (for the
// optimality check to confirm), otherwise why not, for report().
struct Outcome {
	const char *failure = nullptr; // nothing: optimal
	const char *detail = "";       // GLPK's own words, or ""
	bool final = false;            // no finish can mend it
	bool exact = false;            // the exact simplex's optimum
};

// Solves by the simplex method with GLPK's defaults, in at most
// simplex_iteration_bound's iterations for P.
Outcome solve(glp_prob *P);

// 10000 and 20 for each row and column: a count, not a time, so that a
// model gives the same outcome on every machine. GLPK's default solve took
// at most 2.5 for each row and column on the netlib models, and 8 on
// GLPK's own examples. GLPK's own default sets no bound, and its simplex
// can cycle. Where the rows are in tiny units, one for each row and
// column: without scaling, GLPK's tolerances are coarse beside them, and
// its solve crawls on numerical instability for a hundred times as long
// as the same model takes in ordinary units; the finish, which scales
// the model, then takes over. Never more than INT_MAX.
int simplex_iteration_bound(long long rows, long long columns, bool tiny_rows);

// Whether the model's rows are in tiny units: the median row's largest
// coefficient is 1e-3 or less (on the netlib models it is 0.025 or more).
bool rows_in_tiny_units(glp_prob *P);

// Why a GLPK solver's return code and the solution's status are not an
// optimum, in words; nothing when they are.
const char *outcome(int ret, int status);

// The last line that GLPK printed, or "" when it printed none since
// forget_glpk_last_line(). After a step that failed, it says why.
const char *glpk_last_line();
void forget_glpk_last_line();

// Reports a solve that did not end optimal; returns the exit status.
int report(const Outcome &o);
