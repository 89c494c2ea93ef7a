// SPDX-License-Identifier: GPL-3.0-or-later
//
// The optimality check and the exact solve that finishes what it rejects.

#include "check.h"

#include <err.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The largest relative error in any optimality condition that a solution
// may have and still count as optimal; glpsol's report calls one above
// it wrong.
constexpr double kkt_tolerance = 1e-3;

// The widest span of the objective's costs, largest over smallest, within
// which GLPK's pricing sees every reduced cost that matters: it scales the
// objective to a largest coefficient of 1000, with a tolerance of 1e-7.
constexpr double cost_range_seen = 1e9;

// The largest relative error of GLPK's four optimality conditions on the
// basic solution, and where it is.
struct Violation {
	const char *what = "";
	double error = 0;
	char where[256] = "";
};

// The name of row or column i, or "row I" or "column I" where it has none.
void name_of(glp_prob *P, bool row, int i, char (&where)[256])
{
	// GLPK dies on a number out of range: never ask for one.
	const int last = row ? glp_get_num_rows(P) : glp_get_num_cols(P);
	const char *name = i > last ? nullptr
			   : row    ? glp_get_row_name(P, i)
				    : glp_get_col_name(P, i);
	if (name != nullptr)
		std::snprintf(where, sizeof where, "%s", name);
	else
		std::snprintf(where, sizeof where, "%s %d", row ? "row" : "column", i);
}

Violation worst_violation(glp_prob *P)
{
	struct Condition {
		int cond;
		const char *what;
	};
	static constexpr Condition conditions[] = {
	    {GLP_KKT_PE, "primal equality"},
	    {GLP_KKT_PB, "primal bound"},
	    {GLP_KKT_DE, "dual equality"},
	    {GLP_KKT_DB, "dual bound"},
	};
	const int m = glp_get_num_rows(P);
	Violation worst;
	int worst_cond = 0, worst_ind = 0;
	for (const Condition &c : conditions) {
		double re = 0;
		int ind = 0;
		glp_check_kkt(P, GLP_SOL, c.cond, nullptr, nullptr, &re, &ind);
		// Not a number is an error too, and the worst of all.
		if (!(re <= worst.error)) {
			worst.what = c.what;
			worst.error = re;
			worst_cond = c.cond;
			worst_ind = ind;
		}
	}
	if (worst_ind == 0)
		return worst;
	// Rows are counted 1 to m; the other conditions count variables,
	// the rows' 1 to m and then the columns' (GLPK 5.0 does so for the
	// dual equalities too, which its manual counts by column).
	if (worst_cond == GLP_KKT_PE || worst_ind <= m)
		name_of(P, true, worst_ind, worst.where);
	else
		name_of(P, false, worst_ind - m, worst.where);
	return worst;
}

// Whether a solution with this worst violation counts as optimal; not a
// number never does.
bool passes(const Violation &v) { return v.error <= kkt_tolerance; }

// "dual bound error 9 at dx_S00_D03"
void describe(const Violation &v, char *buf, std::size_t size)
{
	std::snprintf(buf, size, "%s error %.3g%s%s", v.what, v.error,
		      v.where[0] != '\0' ? " at " : "", v.where);
}

// GLPK's exact simplex from the basis that P holds, in at most iterations
// iterations; with only its errors printed when quiet.
int run_exact(glp_prob *P, int iterations, bool quiet)
{
	glp_smcp parm;
	glp_init_smcp(&parm);
	parm.it_lim = iterations;
	if (quiet)
		parm.msg_lev = GLP_MSG_ERR;
	forget_glpk_last_line();
	return glp_exact(P, &parm);
}

// GLPK's default simplex can end "optimal" far from the optimum, when the
// objective's coefficients span many orders of magnitude: it scales the
// objective by its largest coefficient before pricing, and reduced costs
// below its tolerance relative to that vanish. Its exact simplex, started
// from the basis the default one ended with, finishes the solve; from an
// optimal basis it takes no step. why says what sent it there: the failed
// check, or a cost range that the check cannot vouch for (checked false).
Outcome solve_exactly(glp_prob *P, const char *why, bool checked,
		      std::optional<int> bound)
{
	const int iterations = bound.value_or(exact_iteration_bound(P));
	const int steps = glp_get_it_cnt(P);
	// A solve that only confirms GLPK's answer leaves its log as it was;
	// what it changed, if anything, is said on standard error.
	const int ret = run_exact(P, iterations, !checked);

	static char detail[1024];
	Outcome o{checked ? "GLPK's optimum failed its optimality check"
			  : "GLPK's optimum could not be confirmed in exact arithmetic",
		  detail};
	if (ret == GLP_EITLIM) {
		std::snprintf(detail, sizeof detail,
			      " (%s); the exact solve stopped at its limit of %d iterations",
			      why, iterations);
		return o;
	}
	if (const char *failure = outcome(ret, glp_get_status(P))) {
		const char *said = ret != 0 ? glpk_last_line() : "";
		std::snprintf(detail, sizeof detail,
			      " (%s); solved again in exact arithmetic: %s%s%s", why,
			      failure, said[0] != '\0' ? ": " : "", said);
		return o;
	}
	const Violation again = worst_violation(P);
	if (!passes(again)) {
		char after[sizeof again.where + 64];
		describe(again, after, sizeof after);
		std::snprintf(detail, sizeof detail,
			      " (%s); the exact solve's optimum fails the check (%s)", why, after);
		return o;
	}
	if (checked)
		warnx("GLPK's optimum failed its optimality check (%s); "
		      "solved again in exact arithmetic", why);
	else if (glp_get_it_cnt(P) != steps)
		warnx("GLPK's optimum was not optimal in exact arithmetic (%s); "
		      "solved again in exact arithmetic", why);
	return {};
}

// The ratio of the largest to the smallest magnitude of the objective's
// coefficients, or 1 when fewer than two are not zero.
double cost_range(glp_prob *P)
{
	const int n = glp_get_num_cols(P);
	double least = HUGE_VAL, most = 0;
	for (int j = 1; j <= n; j++) {
		const double c = std::fabs(glp_get_obj_coef(P, j));
		if (c == 0)
			continue;
		least = std::min(least, c);
		most = std::max(most, c);
	}
	return most > least ? most / least : 1;
}

} // namespace

int exact_iteration_bound(glp_prob *P)
{
	return 1000 + 10 * std::min(glp_get_num_rows(P), 100000000);
}


Outcome check_optimum(glp_prob *P, const Outcome &solved, std::optional<int> exact_iterations)
{
	if (solved.failure != nullptr)
		return solved;
	char why[sizeof(Violation::where) + 64];
	if (const Violation first = worst_violation(P); first.error > kkt_tolerance) {
		describe(first, why, sizeof why);
		return solve_exactly(P, why, true, exact_iterations);
	}
	// Where the costs span more than that, a reduced cost that GLPK's
	// pricing could not see is small enough to pass the check too.
	if (const double range = cost_range(P); range > cost_range_seen) {
		std::snprintf(why, sizeof why, "the objective's costs span %.3g", range);
		return solve_exactly(P, why, false, exact_iterations);
	}
	return solved;
}
