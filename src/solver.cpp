// SPDX-License-Identifier: GPL-3.0-or-later
//
// GLPK: start, messages, read, solve, outcome.

#include "solver.h"

#include "model_text.h"
#include "results.h"

#include <err.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The largest relative error in any optimality condition that a solution
// may have and still count as optimal; glpsol's report calls one above
// it wrong.
constexpr double kkt_tolerance = 1e-3;

// The widest span of the objective's costs, largest over smallest, within
// which GLPK's pricing sees every reduced cost that matters: it scales the
// objective to a largest coefficient of 1000, with a tolerance of 1e-7.
constexpr double cost_range_seen = 1e9;

// What GLPK has printed, seen on its way to standard output: the line it
// is in the middle of, and the last one it finished. GLPK gives the reason
// for a failure in one line, so after a step that failed, the last line
// says why.
struct Log {
	char line[256];
	std::size_t len = 0;
	char last[256] = "";
	bool end_missing = false; // the reader got to the end without "end"
};
Log glpk_log;

Tail tail; // of the model text

void end_line(Log &l)
{
	// A fatal error's message is followed by where in GLPK's source it
	// was detected, which tells a user nothing: the reason stays last.
	constexpr std::string_view where = "Error detected in file ";
	if (std::string_view(l.line, l.len).starts_with(where)) {
		l.len = 0;
		return;
	}
	std::memcpy(l.last, l.line, l.len);
	l.last[l.len] = '\0';
	l.len = 0;
	// "/dev/stdin:12: warning: keyword 'end' missing": the text
	// stopped early, and what the reader has is only part of the model.
	constexpr std::string_view cut = "warning: keyword 'end' missing";
	l.end_missing = l.end_missing || std::string_view(l.last).ends_with(cut);
}

// GLPK's terminal hook. Returning 0 lets GLPK print the text as usual.
int hear(void *info, const char *s)
{
	Log &l = *static_cast<Log *>(info);
	for (;;) {
		const char *nl = std::strchr(s, '\n');
		const std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - s)
						  : std::strlen(s);
		const std::size_t take = std::min(n, sizeof l.line - 1 - l.len);
		std::memcpy(l.line + l.len, s, take);
		l.len += take;
		if (nl == nullptr)
			return 0;
		end_line(l);
		s = nl + 1;
	}
}

// ": reason" from GLPK's last line, or nothing when it printed none.
const char *separator() { return glpk_log.last[0] != '\0' ? ": " : ""; }

// GLPK calls this after printing its message for a fatal error (out of
// memory, say); it would abort and dump core if we returned. _exit, not
// exit: nothing half made may be flushed as if it were whole.
void glpk_fatal(void *)
{
	discard_results();
	std::fflush(stdout);
	warnx("GLPK failed%s%s; no result written", separator(), glpk_log.last);
	_exit(1);
}

const char *outcome(int ret, int status)
{
	switch (ret) {
	case 0:
		break;
	case GLP_EBOUND:
		return "some variable has a lower bound above its upper bound";
	case GLP_EBADB:
	case GLP_ESING:
	case GLP_ECOND:
		return "the solver could not start from its initial basis";
	case GLP_EITLIM:
		return "the iteration limit was reached";
	case GLP_ETMLIM:
		return "the time limit was reached";
	default:
		return "the solver failed";
	}
	switch (status) {
	case GLP_OPT:
		return nullptr;
	case GLP_NOFEAS:
		return "the problem has no feasible solution";
	case GLP_UNBND:
		return "the problem is unbounded";
	case GLP_INFEAS:
		return "the solution is infeasible";
	case GLP_FEAS:
		return "the solution is feasible but not proven optimal";
	default:
		return "the solution is undefined";
	}
}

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
	glp_smcp parm;
	glp_init_smcp(&parm);
	parm.it_lim = iterations;
	// A solve that only confirms GLPK's answer leaves its log as it was;
	// what it changed, if anything, is said on standard error.
	if (!checked)
		parm.msg_lev = GLP_MSG_ERR;
	glpk_log.last[0] = '\0';
	const int steps = glp_get_it_cnt(P);
	const int ret = glp_exact(P, &parm);

	static char detail[512 + sizeof glpk_log.last];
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
		std::snprintf(detail, sizeof detail,
			      " (%s); solved again in exact arithmetic: %s%s%s", why,
			      failure, ret != 0 ? separator() : "", ret != 0 ? glpk_log.last : "");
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

bool start_glpk()
{
	// Started here rather than on first use, where a failure would
	// abort with a core dump.
	if (const int e = glp_init_env(); e != 0 && e != 1) {
		warnx("GLPK could not start%s; no result written",
		      e == 2 ? ": out of memory" : "");
		return false;
	}
	glp_error_hook(glpk_fatal, nullptr);
	glp_term_hook(hear, &glpk_log);
	return true;
}

Prob read_model()
{
	// Someone who typed "dxdy" alone would otherwise wait in silence.
	// GLPK's reader asks for more after the first end-of-file, so at a
	// terminal it takes two.
	if (isatty(STDIN_FILENO))
		warnx("reading a CPLEX LP model from standard input; "
		      "end it with Ctrl-D twice");

	if (!read_stdin_through(tail)) {
		warn("standard input");
		return nullptr;
	}
	Prob prob(glp_create_prob());
	if (glp_read_lp(prob.get(), nullptr, "/dev/stdin") != 0) {
		warnx("no model read from standard input%s%s", separator(), glpk_log.last);
		return nullptr;
	}
	// GLPK's warning is heard, but not heeded, by its reader; and it
	// takes "e" or "en" for "end", all that is left of the keyword when
	// the text stops just short of it.
	switch (ending(tail.window(), tail.from_start)) {
	case Ending::whole:
	case Ending::unknown:
		if (!glpk_log.end_missing)
			return prob;
		[[fallthrough]];
	case Ending::no_end_keyword:
		warnx("the model ends without its end keyword (cut short?); "
		      "no result written");
		return nullptr;
	case Ending::no_line_feed:
		warnx("the model text does not end with a line feed (cut short?); "
		      "no result written");
		return nullptr;
	}
	return nullptr;
}

int exact_iteration_bound(glp_prob *P)
{
	return 1000 + 10 * std::min(glp_get_num_rows(P), 100000000);
}

Outcome solve(glp_prob *P, std::optional<int> exact_iterations)
{
	glpk_log.last[0] = '\0';
	const int ret = glp_simplex(P, nullptr);
	Outcome o{outcome(ret, glp_get_status(P))};
	// After an error, GLPK's last line names what went wrong; after a
	// solve that ended, it only repeats the status.
	if (ret != 0 && glpk_log.last[0] != '\0') {
		static char detail[sizeof glpk_log.last + 2];
		std::snprintf(detail, sizeof detail, ": %s", glpk_log.last);
		o.detail = detail;
	}
	if (o.failure != nullptr)
		return o;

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
	return o;
}

int report(const Outcome &o)
{
	if (o.failure == nullptr)
		return 0;
	warnx("no optimal solution: %s%s", o.failure, o.detail);
	return 2;
}
