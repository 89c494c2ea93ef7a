// SPDX-License-Identifier: GPL-3.0-or-later
//
// The optimality check, and the finish of what it rejects: GLPK's simplex
// again with a tight tolerance, confirmed, or redone, in exact arithmetic.

#include "check.h"

#include <err.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The largest relative error in a primal equality, a primal bound or a
// dual equality that a solution may have and still count as optimal;
// glpsol's report calls one above it wrong.
constexpr double kkt_tolerance = 1e-3;

// The largest reduced cost of the wrong sign that a nonbasic row or
// column may have: 1e-5, and 1.5e-7 of the terms it is the sum of (for a
// column, 1 + |its cost| + the sum of |a[i,j] y[i]| over its rows, as
// glp_check_kkt weighs a dual equality; for a row, 1). GLPK's pricing
// divides the costs by the largest over 1000 and misses reduced costs
// below 1e-7 of what is left: beside a penalty of 1e9, a cost difference
// of 0.1. On its optima that were right (bench/check.md), no reduced cost
// of the wrong sign reached 8.2e-8 of its terms (dfl001) nor 1.6e-6 in
// all (sierra, a capped column); on those it stopped early on, each had
// one of 3.3e-7 of its terms, or of 1 or more in all.
constexpr double reduced_cost_limit = 1e-5;
constexpr double reduced_cost_tolerance = 1.5e-7;

// The widest span of the objective's costs, largest over smallest, within
// which GLPK's pricing sees every reduced cost that matters: it scales the
// objective to a largest coefficient of 1000, with a tolerance of 1e-7.
constexpr double cost_range_seen = 1e9;

// The reduced cost tolerance of the finish: GLPK's default is 1e-7.
constexpr double tight_tolerance = 1e-12;

// The largest error of one optimality condition on the basic solution,
// where it is, and whether it is too large for an optimum.
struct Violation {
	const char *what = "";
	double error = 0;
	bool fails = false;
	char where[256] = "";
};

// Whether a is worse than b: not a number is the worst of all, then one
// that fails, then the larger error.
bool worse(const Violation &a, const Violation &b)
{
	if (std::isnan(a.error) || std::isnan(b.error))
		return !std::isnan(b.error);
	if (a.fails != b.fails)
		return a.fails;
	return a.error > b.error;
}

// Memory from GLPK's allocator, given back.
struct GlpFree {
	void operator()(void *p) const { glp_free(p); }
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

// glp_check_kkt's largest relative error in condition cond.
Violation glpk_condition(glp_prob *P, int cond, const char *what)
{
	Violation v{what};
	int ind = 0;
	glp_check_kkt(P, GLP_SOL, cond, nullptr, nullptr, &v.error, &ind);
	// Not a number is an error too.
	v.fails = !(v.error <= kkt_tolerance);
	if (ind == 0)
		return v;
	// Rows are counted 1 to m; the other conditions count variables,
	// the rows' 1 to m and then the columns' (GLPK 5.0 does so for the
	// dual equalities too, which its manual counts by column).
	const int m = glp_get_num_rows(P);
	if (cond == GLP_KKT_PE || ind <= m)
		name_of(P, true, ind, v.where);
	else
		name_of(P, false, ind - m, v.where);
	return v;
}

// The reduced cost d (of a minimisation) of a variable with status stat
// where its sign is wrong, or 0: at its lower bound the objective must
// not fall as it rises, at its upper bound as it falls, and free, at
// neither. A basic or fixed variable may have any. Not a number stays so.
double wrong_sign(int stat, double d)
{
	switch (stat) {
	case GLP_NL:
		return std::isnan(d) ? d : std::max(-d, 0.0);
	case GLP_NU:
		return std::isnan(d) ? d : std::max(d, 0.0);
	case GLP_NF:
		return std::fabs(d);
	default:
		return 0;
	}
}

// The terms that column j's reduced cost is the sum of, in magnitude,
// and 1: its cost and a[i,j] y[i] for its rows. ind and val have room
// for every row.
double terms_of(glp_prob *P, int j, int *ind, double *val)
{
	double sum = 1 + std::fabs(glp_get_obj_coef(P, j));
	const int len = glp_get_mat_col(P, j, ind, val);
	for (int k = 1; k <= len; k++)
		sum += std::fabs(val[k] * glp_get_row_dual(P, ind[k]));
	return sum;
}

// How far row or column k (rows 1 to m, then columns) is from a dual
// bound error: its reduced cost of the wrong sign over what passes; over
// 1 fails.
double dual_bound_share(glp_prob *P, int k, double error, int *ind, double *val)
{
	const int m = glp_get_num_rows(P);
	const double share = error / reduced_cost_limit;
	if (!(error > reduced_cost_tolerance))
		return share;
	const double terms = k <= m ? 1 : terms_of(P, k - m, ind, val);
	return std::max(share, error / terms / reduced_cost_tolerance);
}

// The largest reduced cost of the wrong sign on a nonbasic row or column,
// whatever its bounds. glp_check_kkt's dual bound condition skips a row
// or column with both bounds (GLPK 5.0 chooses by its bounds, not by its
// status): a capped route that GLPK left at zero beside a dearer one in
// use passed its check.
Violation dual_bound(glp_prob *P)
{
	const double turn = glp_get_obj_dir(P) == GLP_MAX ? -1 : 1;
	const int m = glp_get_num_rows(P), n = glp_get_num_cols(P);
	// GLPK's allocator: where memory runs out, it ends the run as any
	// other GLPK failure does.
	const std::unique_ptr<void, GlpFree> room(glp_alloc(m + 1, sizeof(int) + sizeof(double)));
	double *val = static_cast<double *>(room.get());
	int *ind = reinterpret_cast<int *>(val + m + 1);
	Violation v{"dual bound"};
	double worst_share = 0;
	int worst = 0;
	for (int k = 1; k <= m + n && !std::isnan(v.error); k++) {
		const int stat = k <= m ? glp_get_row_stat(P, k) : glp_get_col_stat(P, k - m);
		if (stat == GLP_BS || stat == GLP_NS)
			continue;
		const double d = k <= m ? glp_get_row_dual(P, k) : glp_get_col_dual(P, k - m);
		const double e = wrong_sign(stat, turn * d);
		const double share = e != 0 ? dual_bound_share(P, k, e, ind, val) : 0;
		if (!(share <= worst_share)) {
			v.error = e;
			worst_share = share;
			worst = k;
		}
	}
	v.fails = !(worst_share <= 1);
	if (worst != 0)
		name_of(P, worst <= m, worst <= m ? worst : worst - m, v.where);
	return v;
}

// The worst violation of the optimality conditions.
Violation worst_violation(glp_prob *P)
{
	Violation worst = glpk_condition(P, GLP_KKT_PE, "primal equality");
	const Violation others[] = {glpk_condition(P, GLP_KKT_PB, "primal bound"),
				    glpk_condition(P, GLP_KKT_DE, "dual equality"),
				    dual_bound(P)};
	for (const Violation &v : others)
		if (worse(v, worst))
			worst = v;
	return worst;
}

// "dual bound error 9 at dx_S00_D03"
void describe(const Violation &v, char *buf, std::size_t size)
{
	std::snprintf(buf, size, "%s error %.3g%s%s", v.what, v.error,
		      v.where[0] != '\0' ? " at " : "", v.where);
}

// The status of every row and then every column: a basis to go back to.
using Basis = std::unique_ptr<int[], GlpFree>;

Basis basis_of(glp_prob *P)
{
	const int m = glp_get_num_rows(P), n = glp_get_num_cols(P);
	// GLPK's allocator: where memory runs out, it ends the run as any
	// other GLPK failure does.
	Basis b(static_cast<int *>(glp_alloc(m + n + 1, sizeof(int))));
	for (int i = 1; i <= m; i++)
		b[i] = glp_get_row_stat(P, i);
	for (int j = 1; j <= n; j++)
		b[m + j] = glp_get_col_stat(P, j);
	return b;
}

void set_basis(glp_prob *P, const Basis &b)
{
	const int m = glp_get_num_rows(P), n = glp_get_num_cols(P);
	for (int i = 1; i <= m; i++)
		glp_set_row_stat(P, i, b[i]);
	for (int j = 1; j <= n; j++)
		glp_set_col_stat(P, j, b[m + j]);
}

// GLPK's simplex again from the basis that P holds, pricing with a tight
// tolerance, in at most iterations iterations; with only its errors
// printed when quiet. True when it ends optimal; otherwise P holds the
// basis it started from again.
bool finish_in_double(glp_prob *P, int iterations, bool quiet)
{
	const Basis start = basis_of(P);
	glp_smcp parm;
	glp_init_smcp(&parm);
	parm.it_lim = iterations;
	parm.tol_dj = tight_tolerance;
	if (quiet)
		parm.msg_lev = GLP_MSG_ERR;
	if (glp_simplex(P, &parm) == 0 && glp_get_status(P) == GLP_OPT)
		return true;
	set_basis(P, start);
	return false;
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

// Why the exact solve, which returned ret, gave no checked optimum; why
// says what sent it there, and checked whether that was the check.
Outcome exact_failure(glp_prob *P, int ret, const char *why, bool checked, int iterations)
{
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
	if (const Violation again = worst_violation(P); again.fails) {
		char after[sizeof again.where + 64];
		describe(again, after, sizeof after);
		std::snprintf(detail, sizeof detail,
			      " (%s); the exact solve's optimum fails the check (%s)", why, after);
		return o;
	}
	return {};
}

// GLPK's default simplex can end "optimal" far from the optimum, when the
// objective's coefficients span many orders of magnitude: it scales the
// objective by its largest coefficient before pricing, and reduced costs
// below its tolerance relative to that vanish. Its simplex again from
// that basis, with a far tighter tolerance, finishes the solve at the
// speed of double precision; its exact simplex from where that ended
// confirms it, taking no step. Where the finish fails, the exact simplex
// starts from the basis the default solve ended with instead; where the
// confirmation takes steps, it goes on: either way, the exact solve
// finishes the solve. why says what sent it there: the failed check
// (checked, and then each solve's log is shown), or a cost range that the
// check cannot vouch for (only what changed, if anything, is said).
Outcome finish(glp_prob *P, const char *why, bool checked, std::optional<int> bound)
{
	const int iterations = bound.value_or(exact_iteration_bound(P));
	const int start = glp_get_it_cnt(P);
	const bool finished = finish_in_double(P, iterations, !checked);
	const int moved = glp_get_it_cnt(P) - start;
	const int ret = run_exact(P, iterations, !checked);
	if (const Outcome o = exact_failure(P, ret, why, checked, iterations); o.failure)
		return o;
	const bool confirmed = finished && glp_get_it_cnt(P) == start + moved;
	if (confirmed && checked)
		warnx("GLPK's optimum failed its optimality check (%s); finished with a "
		      "tight tolerance and confirmed in exact arithmetic", why);
	else if (confirmed && moved != 0)
		warnx("GLPK's optimum was not optimal with a tight tolerance (%s); finished "
		      "with it and confirmed in exact arithmetic", why);
	else if (!confirmed && checked)
		warnx("GLPK's optimum failed its optimality check (%s); "
		      "solved again in exact arithmetic", why);
	else if (!confirmed && glp_get_it_cnt(P) != start + moved)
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
	if (const Violation first = worst_violation(P); first.fails) {
		describe(first, why, sizeof why);
		return finish(P, why, true, exact_iterations);
	}
	// Where the costs span more than that, a reduced cost that GLPK's
	// pricing could not see is small enough to pass the check too.
	if (const double range = cost_range(P); range > cost_range_seen) {
		std::snprintf(why, sizeof why, "the objective's costs span %.3g", range);
		return finish(P, why, false, exact_iterations);
	}
	return solved;
}
