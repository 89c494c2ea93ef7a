// SPDX-License-Identifier: GPL-3.0-or-later
//
// GLPK: start, messages, read, solve, outcome.

#include "solver.h"

#include "model_text.h"
#include "results.h"

#include <err.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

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


} // namespace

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

const char *glpk_last_line() { return glpk_log.last; }

void forget_glpk_last_line() { glpk_log.last[0] = '\0'; }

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

int simplex_iteration_bound(long long rows, long long columns, bool tiny_rows)
{
	const long long bound = tiny_rows ? rows + columns : 10000 + 20 * (rows + columns);
	return static_cast<int>(std::min(bound, 0LL + INT_MAX));
}

bool rows_in_tiny_units(glp_prob *P)
{
	const int m = glp_get_num_rows(P), n = glp_get_num_cols(P);
	// GLPK's allocator: where memory runs out, it ends the run as any
	// other GLPK failure does.
	const std::unique_ptr<void, GlpFree> room(glp_alloc(n + 1, sizeof(double) + sizeof(int)));
	double *val = static_cast<double *>(room.get());
	int *ind = reinterpret_cast<int *>(val + n + 1);
	// The median row's is tiny when more than half of the rows' are:
	// counted until either side decides it.
	int tiny = 0, ordinary = 0;
	for (int i = 1; i <= m && 2 * tiny <= m && 2 * ordinary < m; i++) {
		const int len = glp_get_mat_row(P, i, ind, val);
		double most = 0;
		for (int t = 1; t <= len; t++)
			most = std::max(most, std::fabs(val[t]));
		(most <= 1e-3 ? tiny : ordinary)++;
	}
	return 2 * tiny > m;
}

Outcome solve(glp_prob *P)
{
	forget_glpk_last_line();
	// GLPK's defaults, with a bound on its iterations: without one, a
	// simplex that cycles never ends.
	glp_smcp parm;
	glp_init_smcp(&parm);
	const bool tiny_rows = rows_in_tiny_units(P);
	parm.it_lim = simplex_iteration_bound(glp_get_num_rows(P), glp_get_num_cols(P), tiny_rows);
	const int ret = glp_simplex(P, &parm);
	Outcome o{outcome(ret, glp_get_status(P))};
	// Crossed bounds are the model's own fault, which no solve mends.
	o.final = ret == GLP_EBOUND;
	static char detail[sizeof glpk_log.last + 64];
	if (ret == GLP_EITLIM) {
		std::snprintf(detail, sizeof detail,
			      tiny_rows ? " (%d iterations; its rows are in thousandths or less)"
					: " (%d iterations; cycling?)",
			      parm.it_lim);
		o.detail = detail;
	} else if (ret != 0 && glpk_log.last[0] != '\0') {
		// After an error, GLPK's last line names what went wrong;
		// after a solve that ended, it only repeats the status.
		std::snprintf(detail, sizeof detail, ": %s", glpk_log.last);
		o.detail = detail;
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
