// SPDX-License-Identifier: GPL-3.0-or-later
//
// The dx and dy families' lines and the objective, from a solved problem.

#include "solution.h"

#include "check.h"
#include "format.h"
#include "results.h"

#include <err.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A key is three bytes at a fixed place in a family member's name:
// "dx?AAA?BBB..." gives the keys AAA (positions 4-6) and BBB (8-10).
constexpr std::size_t min_name_len = 10;

// Makes o, were it an optimum, a failure: what of it is not a finite
// number, the objective (name nullptr) or the value of name.
void not_finite(Outcome &o, const char *name)
{
	if (o.failure != nullptr)
		return;
	static char failure[512];
	std::snprintf(failure, sizeof failure, "%s%s is not a finite number in double precision",
		      name != nullptr ? "the value of " : "the objective",
		      name != nullptr ? name : "");
	o.failure = failure;
}

} // namespace

bool write_solution(glp_prob *P, Outcome &solved)
{
	const char *not_finite_name = nullptr; // the first written
	// How far single precision moves the written values' part of the
	// objective, from the values of 2^24 and more, which it no longer
	// holds to the unit: where that is more than a thousandth of the
	// objective, the files cannot carry the answer.
	double moved = 0;
	const int n = glp_get_num_cols(P);
	for (int j = 1; j <= n; j++) {
		const char *name = glp_get_col_name(P, j);
		if (name == nullptr || name[0] != 'd' ||
		    (name[1] != 'x' && name[1] != 'y'))
			continue;
		if (strnlen(name, min_name_len) < min_name_len) {
			warnx("%s: name shorter than %zu characters; not written",
			      name, min_name_len);
			continue;
		}
		Result &r = name[1] == 'x' ? dxf_txt : dyf_txt;
		char *line = line_start(r);
		if (line == nullptr)
			return false;
		const double v = glp_get_col_prim(P, j);
		if (!std::isfinite(v) && not_finite_name == nullptr)
			not_finite_name = name;
		const float f = to_single(v);
		if (!(std::fabs(v) < 0x1p24) && f != v)
			moved += std::fabs(glp_get_obj_coef(P, j) * (v - static_cast<double>(f)));
		line_end(r, put_member_line(line, name, f));
	}
	char *line = line_start(obj_txt);
	if (line == nullptr)
		return false;
	// GLPK's sum of the exact optimum's values may cancel away what
	// obj.txt shows; the check has made sure that its own does not.
	const double obj = solved.exact ? objective_value(P) : glp_get_obj_val(P);
	if (!std::isfinite(obj))
		not_finite(solved, nullptr);
	else if (not_finite_name != nullptr)
		not_finite(solved, not_finite_name);
	char *end = put_value(line, to_single(obj));
	*end++ = '\n';
	line_end(obj_txt, end);
	if (!put_results_in_place())
		return false;
	if (moved > 1e-3 * std::fabs(obj) + 5e-7)
		warnx("dxf.txt and dyf.txt cannot carry this answer: single precision moves their "
		      "values' part of the objective by %.3g, beside an objective of %.9g",
		      moved, obj);
	return true;
}
