// SPDX-License-Identifier: GPL-3.0-or-later
//
// The finish: the scaled model solved again from where GLPK stopped, and
// confirmed, or solved again, in exact arithmetic.

#include "finish.h"

#include "check.h"

#include <err.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The reduced cost tolerance of the finish: GLPK's default is 1e-7.
constexpr double tight_tolerance = 1e-12;

struct ProbCopy {
	Prob prob{glp_create_prob()};
	explicit ProbCopy(glp_prob *from) { glp_copy_prob(prob.get(), from, GLP_ON); }
};

bool no_basis(int ret)
{
	return ret == GLP_EBADB || ret == GLP_ESING || ret == GLP_ECOND;
}

// The basis of from, status by status, in to, a copy of the same model.
void take_basis(glp_prob *to, glp_prob *from)
{
	for (int i = glp_get_num_rows(from); i >= 1; i--)
		glp_set_row_stat(to, i, glp_get_row_stat(from, i));
	for (int j = glp_get_num_cols(from); j >= 1; j--)
		glp_set_col_stat(to, j, glp_get_col_stat(from, j));
}

// Whether GLPK can scale W: its scale factors are powers of 2 that must
// neither overflow nor vanish, and it dies on one that does (a row of
// coefficients near 1e308, say). Such a model is finished as it is.
bool scalable(glp_prob *W, int *ind, double *val)
{
	for (int j = glp_get_num_cols(W); j >= 1; j--) {
		const int len = glp_get_mat_col(W, j, ind, val);
		for (int t = 1; t <= len; t++)
			if (!(std::fabs(val[t]) <= 1e100 && std::fabs(val[t]) >= 1e-100))
				return false;
	}
	return true;
}

// GLPK's simplex on W, a copy of P scaled as glpsol scales it, pricing
// with a tight tolerance, in at most iterations iterations each time;
// only its errors printed when quiet. True when it ends optimal;
// otherwise W holds P's basis again.
bool finish_in_double(glp_prob *W, glp_prob *P, int iterations, bool quiet)
{
	{
		const int m = glp_get_num_rows(W);
		const std::unique_ptr<void, GlpFree> room(glp_alloc(m + 1, sizeof(int) + sizeof(double)));
		double *val = static_cast<double *>(room.get());
		if (scalable(W, reinterpret_cast<int *>(val + m + 1), val))
			glp_scale_prob(W, GLP_SF_AUTO);
	}
	glp_smcp parm;
	glp_init_smcp(&parm);
	parm.it_lim = iterations;
	parm.tol_dj = tight_tolerance;
	if (quiet)
		parm.msg_lev = GLP_MSG_ERR;
	// From where the default solve stopped; where that ends without an
	// optimum (a basis that GLPK's unscaled solve left cannot be
	// factorised, or is so unstable that the model looks infeasible
	// again), from a basis that GLPK builds on the scaled model.
	if (glp_simplex(W, &parm) == 0 && glp_get_status(W) == GLP_OPT)
		return true;
	glp_adv_basis(W, 0);
	if (glp_simplex(W, &parm) == 0 && glp_get_status(W) == GLP_OPT)
		return true;
	take_basis(W, P);
	return false;
}

// GLPK's exact simplex from W's basis (or, where that cannot be
// factorised, from one that GLPK builds), in at most iterations
// iterations; only its errors printed when quiet.
int run_exact(glp_prob *W, int iterations, bool quiet)
{
	glp_smcp parm;
	glp_init_smcp(&parm);
	parm.it_lim = iterations;
	if (quiet)
		parm.msg_lev = GLP_MSG_ERR;
	forget_glpk_last_line();
	int ret = glp_exact(W, &parm);
	if (no_basis(ret)) {
		glp_adv_basis(W, 0);
		forget_glpk_last_line();
		ret = glp_exact(W, &parm);
	}
	return ret;
}

// Whether the check vouches for W's optimum: it passes, double precision
// can tell, and its costs span no more than GLPK's pricing sees.
bool vouched(glp_prob *W)
{
	const Verdict v = judge(W, false);
	return !v.worst.fails && !v.unsure && v.cost_range <= cost_range_seen;
}

const char *failure_of(Finish kind)
{
	return kind == Finish::checked ? "GLPK's optimum failed its optimality check"
	       : kind == Finish::unseen
		   ? "GLPK's optimum could not be confirmed in exact arithmetic"
		   : "the finish found no optimum";
}

// Why the exact solve, which returned ret, gave no checked optimum.
Outcome exact_failure(glp_prob *W, int ret, const char *why, Finish kind, int iterations)
{
	static char detail[1024];
	Outcome o{failure_of(kind), detail};
	if (ret == GLP_EITLIM) {
		std::snprintf(detail, sizeof detail,
			      " (%s); the exact solve stopped at its limit of %d iterations", why,
			      iterations);
		return o;
	}
	if (const char *failure = outcome(ret, glp_get_status(W))) {
		const char *said = ret != 0 ? glpk_last_line() : "";
		std::snprintf(detail, sizeof detail,
			      " (%s); solved again in exact arithmetic: %s%s%s", why, failure,
			      said[0] != '\0' ? ": " : "", said);
		return o;
	}
	// The exact optimum, in double precision, is checked as GLPK's was:
	// where its values overflow (coefficients near 1e308), it fails. The
	// exact simplex leaves no factorisation of its basis, which the check
	// follows a wrong sign with; one that cannot be made is no matter,
	// as the check then takes each at its full distance.
	glp_factorize(W);
	if (const Verdict again = judge(W, true); again.worst.fails) {
		char after[sizeof again.worst.where + 64];
		describe(again.worst, after, sizeof after);
		std::snprintf(detail, sizeof detail,
			      " (%s); the exact solve's optimum fails the check (%s)", why, after);
		return o;
	}
	return {};
}

// One line on what the finish did: finished, the double finish ended
// optimal; exact_moved, the exact solve took steps from where it ended.
// An optimum that passed the check and that the exact simplex confirmed
// as it was goes without a word.
void tell(const char *why, Finish kind, bool finished, bool exact_moved)
{
	const bool confirmed = finished && !exact_moved;
	const char *how = !confirmed ? "solved again in exact arithmetic"
			  : kind == Finish::unsolved
			      ? "finished on the scaled model and confirmed in exact arithmetic"
			      : "finished with a tight tolerance and confirmed in exact arithmetic";
	if (kind == Finish::checked)
		warnx("GLPK's optimum failed its optimality check (%s); %s", why, how);
	else if (kind == Finish::unsolved)
		warnx("GLPK's solve ended without an optimum (%s); %s", why, how);
	else if (exact_moved)
		warnx("GLPK's optimum was not optimal in exact arithmetic (%s); %s", why, how);
}

} // namespace

int exact_iteration_bound(glp_prob *P)
{
	return 1000 + 10 * std::min(glp_get_num_rows(P), 100000000);
}

Outcome finish(glp_prob *P, const char *why, Finish kind, std::optional<int> bound)
{
	const int iterations = bound.value_or(exact_iteration_bound(P));
	const bool quiet = kind == Finish::unseen;
	const ProbCopy work(P);
	glp_prob *W = work.prob.get();
	const int start = glp_get_it_cnt(W);
	// An optimum that passed the check goes to the exact simplex as it
	// is: from an optimal basis it takes no step, where the tight finish
	// could move on to another optimal vertex.
	const bool finished = kind != Finish::unseen && finish_in_double(W, P, iterations, quiet);
	const int moved = glp_get_it_cnt(W) - start;
	// An optimum that the check rejected, finished, passes the same check
	// as any: the exact simplex, whose rational arithmetic can take
	// minutes on a large model (pilot87), is left for what the check
	// cannot vouch for.
	if (finished && kind == Finish::checked && vouched(W)) {
		warnx("GLPK's optimum failed its optimality check (%s); finished with a tight "
		      "tolerance on the scaled model, where it passes",
		      why);
		glp_copy_prob(P, W, GLP_ON);
		return {};
	}
	const int ret = run_exact(W, iterations, quiet);
	if (const Outcome o = exact_failure(W, ret, why, kind, iterations); o.failure)
		return o;
	tell(why, kind, finished, glp_get_it_cnt(W) != start + moved);
	glp_copy_prob(P, W, GLP_ON);
	Outcome done;
	done.exact = true;
	return done;
}
