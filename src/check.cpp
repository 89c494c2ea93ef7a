// SPDX-License-Identifier: GPL-3.0-or-later
//
// The optimality check: one pass over the basic solution, in the model's
// own units.
//
// For any row duals y, the costs split as c = A'y + d, so for any x within
// the bounds, c'x = y'Ax + d'x, and each term is least at one of its own
// bounds: a lower bound on the optimum (Neumaier and Shcherbina's safe
// dual bound). The objective of the solution at hand exceeds that bound by
// the sum, over rows and columns, of |reduced cost| times the distance from
// the value to the bound its reduced cost wants. Each such term is what
// the solution might still gain there; the check passes an optimum whose
// terms, beyond the rounding in them, add up to less than obj.txt can show
// (half a float's spacing at the objective, and never less than half of
// "%f"'s last digit) and less than 1e-9 of the objective's terms. Where a
// wrong sign meets an infinite or a very far bound, the distance is the
// simplex step that it would take (the ratio test), as far as the basis
// lets it go. Rows and columns within their bounds, and basic columns'
// reduced costs, are judged by the numbers they are made of.

#include "check.h"

#include "finish.h"
#include "format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

// How far a row may lie outside its bounds, as a share of its own size
// (its terms |a[i,j] x[j]|, its bound, and the rounding of the basic
// values it carries: see row_size), and a column outside its own,
// as a share of its value and bound: GLPK's own tolerance, 1e-7, but
// relative to the row's own numbers, not to 1.
constexpr double primal_tolerance = 1e-7;

// A basic column's reduced cost, taken again from the row duals, should be
// zero: what is left is the rounding in the duals. Beyond this share of
// the terms it is the sum of, the duals do not price the column.
constexpr double dual_equality_tolerance = 1e-6;

// How much the solution may still gain, as a share of its objective's
// terms: beyond it, the plan is not an optimum's, though obj.txt may not
// show it.
constexpr double gap_tolerance = 1e-9;

// A reduced cost of the wrong sign beyond this share of its terms, and of
// the largest cost, is more than GLPK's tolerance leaves.
constexpr double plain_share = 1e-6;

// How far GLPK's exact simplex may read a coefficient from its value: it
// takes each that is not a whole number as a fraction within 1e-10 of it
// (glpapi07.c, set_d_eps), so that its optimum's reduced costs, taken
// again from the model's own coefficients, are that far from zero.
constexpr double exact_reading = 1e-10;

// The wrong signs followed along the simplex step they would take, each
// at the cost of about one simplex iteration; beyond these, a wrong sign
// counts at its full distance. GLPK's optima have up to a few hundred
// (pilot: its tolerance leaves reduced costs of 1e-8 of the wrong sign).
constexpr int rays_limit = 10000;

// The name of row or column i, or "row I" or "column I" where it has none.
void name_of(glp_prob *P, bool row, int i, char (&where)[256])
{
	const char *name = row ? glp_get_row_name(P, i) : glp_get_col_name(P, i);
	if (name != nullptr)
		std::snprintf(where, sizeof where, "%s", name);
	else
		std::snprintf(where, sizeof where, "%s %d", row ? "row" : "column", i);
}

// A row's or column's bounds, as GLPK keeps them, with the missing ones
// infinite.
struct Bounds {
	double lb, ub;
};

Bounds bounds_of(int type, double lb, double ub)
{
	const bool low = type == GLP_LO || type == GLP_DB || type == GLP_FX;
	const bool up = type == GLP_UP || type == GLP_DB || type == GLP_FX;
	return {low ? lb : -HUGE_VAL, up ? (type == GLP_FX ? lb : ub) : HUGE_VAL};
}

// A wrong sign to follow: variable k (rows 1 to m, then columns), its
// reduced cost, and how far it may move by its own bounds.
struct Ray {
	int k;
	double d, reach;
	double terms; // the size of what d is the sum of
};

// What the pass finds.
struct Scan {
	glp_prob *P = nullptr;
	int m = 0, n = 0;
	double turn = 1; // 1 minimising, -1 maximising
	double read_noise = 0; // of the coefficients, as a share
	// Each row's value from the columns' values, the magnitude of its
	// terms, and their count (1 to m); a column of A or of the simplex
	// table (ind, val).
	double *sum = nullptr, *terms = nullptr, *largest = nullptr;
	int *count = nullptr, *ind = nullptr;
	double *val = nullptr;
	double largest_dual = 0, largest_basic = 0; // |y[i]|, basic |x[j]|
	Violation worst{};
	double worst_share = 0;
	double gap = 0, gap_noise = 0; // what the solution may still gain
	double obj_terms = 0;          // |c0| and each |c[j] x[j]|
	double least_cost = HUGE_VAL, most_cost = 0; // of those not zero
	double biggest = 0;            // the largest term of gap, and where
	double biggest_d = 0;
	int biggest_k = 0;
	// The wrong signs to follow, in room made for them at the first.
	std::unique_ptr<void, GlpFree> ray_room;
	Ray *rays = nullptr;
	int ray_count = 0, ray_room_count = 0;
	int outside = 0; // columns outside their bounds
};

// Records an error whose share of what passes is share (over 1 fails) at
// variable k, when it is the worst so far. Not a number is the worst of
// all, and fails.
void note(Scan &s, const char *what, double error, double share, int k)
{
	if (std::isnan(share))
		share = HUGE_VAL;
	if (share <= s.worst_share || std::isnan(s.worst.error))
		return;
	s.worst.what = what;
	s.worst.error = error;
	s.worst.fails = share > 1;
	s.worst_share = share;
	name_of(s.P, k <= s.m, k <= s.m ? k : k - s.m, s.worst.where);
}

// Room for one more ray; made, from GLPK's allocator, for as many as may
// be followed at the first, as most solutions have none. Where memory
// runs out, it ends the run as any other GLPK failure does.
bool has_room_for_ray(Scan &s)
{
	if (s.rays == nullptr) {
		s.ray_room_count = std::min(rays_limit, s.m + s.n);
		s.ray_room.reset(glp_alloc(s.ray_room_count, sizeof(Ray)));
		s.rays = static_cast<Ray *>(s.ray_room.get());
	}
	return s.ray_count < s.ray_room_count;
}

// Adds what variable k may still gain to the gap: d is its reduced cost
// (of a minimisation), value its value and d_noise and value_noise the
// rounding in them; terms, the size of what d is the sum of.
void gain(Scan &s, int k, double d, const Bounds &b, double value, double d_noise,
	  double value_noise, double terms)
{
	const bool down = d > 0; // the objective falls as the value falls
	const double bound = down ? b.lb : b.ub;
	const double reach = std::fabs(bound) == HUGE_VAL ? HUGE_VAL : std::fabs(value - bound);
	// At its bound, as a nonbasic variable is: only rounding.
	if (reach <= value_noise) {
		s.gap_noise += std::fabs(d) * value_noise;
		return;
	}
	if (s.ray_count < rays_limit && (reach == HUGE_VAL || std::fabs(d) > d_noise) &&
	    has_room_for_ray(s)) {
		s.rays[s.ray_count++] = {k, d, reach, terms};
		return;
	}
	const double g = std::fabs(d) * reach;
	s.gap += g;
	s.gap_noise += d_noise * reach + std::fabs(d) * value_noise;
	if (!(g <= s.biggest)) {
		s.biggest = g;
		s.biggest_k = k;
		s.biggest_d = d;
	}
}

// The column pass: each row's value, terms, count and largest coefficient
// from the columns; each column's dual equality and gain, and whether it
// is outside its bounds. a_sum is the sum of its |a[i,j]|.
void judge_column(Scan &s, int j, double x, double d, double terms, double a_sum, int len)
{
	const int k = s.m + j, stat = glp_get_col_stat(s.P, j);
	if (std::isnan(d))
		note(s, "dual equality", d, d, k);
	// Fixed at its bound, a column may have any reduced cost.
	if (stat == GLP_NS)
		return;
	// The rounding in d: in its sum, and in the duals it is taken from,
	// whose errors are as large as the largest dual's; for the exact
	// simplex's optimum, at least what its reading of the coefficients
	// leaves.
	const double d_noise = std::max((len + 2) * eps * std::max(terms, a_sum * s.largest_dual),
					s.read_noise * terms);
	if (stat == GLP_BS) {
		s.largest_basic = std::max(s.largest_basic, std::fabs(x));
		const Bounds b = bounds_of(glp_get_col_type(s.P, j), glp_get_col_lb(s.P, j),
					   glp_get_col_ub(s.P, j));
		if (!(std::max(b.lb - x, x - b.ub) <= 0))
			s.outside++;
		if (!(std::fabs(d) > d_noise))
			return; // zero, to the rounding in it
		// The rounding in the duals themselves: GLPK's are as good as
		// its factorisation, and their errors as large as the largest.
		const double size = std::fabs(glp_get_obj_coef(s.P, j)) + a_sum * s.largest_dual;
		note(s, "dual equality", std::fabs(d) / size,
		     std::fabs(d) / (dual_equality_tolerance * size), k);
		return;
	}
	// A nonbasic column is at its bound, or at zero when free: only a
	// wrong sign may gain.
	const double wrong = stat == GLP_NL ? -d : stat == GLP_NU ? d : std::fabs(d);
	if (!(wrong > d_noise))
		return;
	const Bounds b = bounds_of(glp_get_col_type(s.P, j), glp_get_col_lb(s.P, j),
				   glp_get_col_ub(s.P, j));
	gain(s, k, d, b, x, d_noise, 0, terms);
}

void column_pass(Scan &s, const double *y)
{
	for (int j = 1; j <= s.n; j++) {
		const double x = glp_get_col_prim(s.P, j), c = glp_get_obj_coef(s.P, j);
		s.obj_terms += std::fabs(c * x);
		if (c != 0) {
			s.least_cost = std::min(s.least_cost, std::fabs(c));
			s.most_cost = std::max(s.most_cost, std::fabs(c));
		}
		const int len = glp_get_mat_col(s.P, j, s.ind, s.val);
		double d = s.turn * c, terms = std::fabs(c), a_sum = 0;
		for (int t = 1; t <= len; t++) {
			const int i = s.ind[t];
			const double a = s.val[t];
			s.sum[i] += a * x;
			s.terms[i] += std::fabs(a * x);
			s.largest[i] = std::max(s.largest[i], std::fabs(a));
			s.count[i]++;
			d -= a * y[i];
			terms += std::fabs(a * y[i]);
			a_sum += std::fabs(a);
		}
		judge_column(s, j, x, d, terms, a_sum, len);
	}
}

// A row's size: its terms, its bound, and its largest coefficient times
// the largest basic value, to whose rounding the row's value is exposed
// (but where that product overflows, as beside a coefficient near 1e308,
// it says nothing).
double row_size(const Scan &s, int i, double bound)
{
	const double exposed = s.largest[i] * s.largest_basic;
	return std::max({s.terms[i], std::fabs(bound), std::isinf(exposed) ? 0 : exposed});
}

// The row pass: each row's value within its bounds, and its gain.
void row_pass(Scan &s, const double *y)
{
	for (int i = 1; i <= s.m; i++) {
		const Bounds b = bounds_of(glp_get_row_type(s.P, i), glp_get_row_lb(s.P, i),
					   glp_get_row_ub(s.P, i));
		// The rounding in the row's value; for the exact simplex's
		// optimum, also its reading of the row's bounds.
		const double bound = std::max(std::isinf(b.lb) ? 0 : std::fabs(b.lb),
					      std::isinf(b.ub) ? 0 : std::fabs(b.ub));
		const double v = s.sum[i], noise = (s.count[i] + 1) * eps * s.terms[i] +
						   s.read_noise * (s.terms[i] + bound);
		if (const double over = std::max(b.lb - v, v - b.ub); !(over <= noise)) {
			const double size = row_size(s, i, v < b.lb ? b.lb : b.ub);
			note(s, "primal bound", (over - noise) / size,
			     (over - noise) / (primal_tolerance * size), i);
		}
		// A dual's own rounding is as large as the largest dual's.
		const double y_noise = (s.count[i] + 2) * eps * s.largest_dual;
		if (std::fabs(y[i]) > y_noise && glp_get_row_stat(s.P, i) != GLP_BS)
			gain(s, i, y[i], b, v, y_noise, noise, s.largest_dual);
		else if (std::isnan(y[i]))
			note(s, "dual bound", y[i], y[i], i);
	}
}

// Column j's value outside its bounds, judged by its own size, or by what
// it does to the rows it is in, where that is less.
void judge_outside(Scan &s, int j)
{
	const Bounds b = bounds_of(glp_get_col_type(s.P, j), glp_get_col_lb(s.P, j),
				   glp_get_col_ub(s.P, j));
	const double x = glp_get_col_prim(s.P, j), over = std::max(b.lb - x, x - b.ub);
	if (over <= 0)
		return;
	const double size = std::max(std::fabs(x), std::fabs(x < b.lb ? b.lb : b.ub));
	double share = over / (primal_tolerance * size);
	const int len = glp_get_mat_col(s.P, j, s.ind, s.val);
	double in_rows = len > 0 ? 0 : HUGE_VAL;
	for (int t = 1; t <= len; t++)
		in_rows = std::max(in_rows, std::fabs(s.val[t]) * over /
						(primal_tolerance * row_size(s, s.ind[t], 0)));
	share = std::min(share, in_rows);
	note(s, "primal bound", share * primal_tolerance, share, s.m + j);
}

// How far variable k can move in direction dir (+1 up, -1 down) before a
// basic variable meets a bound, by the basis GLPK holds; infinite where
// none would, or where GLPK holds no factorization of its basis.
double ray_step(Scan &s, int k, double dir)
{
	if (!glp_bf_exists(s.P))
		return HUGE_VAL;
	const int len = glp_eval_tab_col(s.P, k, s.ind, s.val);
	double largest = 0;
	for (int t = 1; t <= len; t++)
		largest = std::max(largest, std::fabs(s.val[t]));
	double step = HUGE_VAL;
	for (int t = 1; t <= len; t++) {
		const double alfa = s.val[t] * dir;
		if (std::fabs(alfa) <= 1e-9 * largest)
			continue; // GLPK's pivoting would not take it either
		const int kb = s.ind[t];
		const bool row = kb <= s.m;
		const int at = row ? kb : kb - s.m;
		const Bounds b = row ? bounds_of(glp_get_row_type(s.P, at), glp_get_row_lb(s.P, at),
						 glp_get_row_ub(s.P, at))
				     : bounds_of(glp_get_col_type(s.P, at), glp_get_col_lb(s.P, at),
						 glp_get_col_ub(s.P, at));
		const double v = row ? glp_get_row_prim(s.P, at) : glp_get_col_prim(s.P, at);
		const double room = alfa > 0 ? b.ub - v : v - b.lb;
		step = std::min(step, std::max(room, 0.0) / std::fabs(alfa));
	}
	return step;
}

// The gains of the wrong signs, each along the simplex step it would take
// where its own bounds would let it gain more than obj.txt shows.
void follow_rays(Scan &s, double budget)
{
	for (int r = 0; r < s.ray_count; r++) {
		const Ray &ray = s.rays[r];
		double g = std::fabs(ray.d) * ray.reach;
		if (!(g <= budget)) {
			// A step of zero says nothing of the steps after it: a
			// plain wrong sign there counts at its full distance (as
			// at GLPK's slack basis, where costs of 1e-6 are all
			// below its tolerance and every step is degenerate).
			const bool plain =
			    std::fabs(ray.d) > plain_share * std::max(ray.terms, s.most_cost);
			const double step = ray_step(s, ray.k, ray.d > 0 ? -1 : 1);
			g = std::fabs(ray.d) *
			    (plain && !(step > 0) ? ray.reach : std::min(ray.reach, step));
		}
		s.gap += g;
		if (!(g <= s.biggest)) {
			s.biggest = g;
			s.biggest_k = ray.k;
			s.biggest_d = ray.d;
		}
	}
}

// Half the width of what obj.txt shows at v: half a float's spacing, and
// never less than half of "%f"'s last digit; beyond the float range, where
// obj.txt says "inf", all of it.
double resolution(double v)
{
	const float f = to_single(std::fabs(v));
	if (std::isinf(f))
		return HUGE_VAL;
	const double spacing =
	    static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f;
	return std::max(spacing / 2, 5e-7);
}

} // namespace

Verdict judge(glp_prob *P, bool exact)
{
	const int m = glp_get_num_rows(P), n = glp_get_num_cols(P);
	// From GLPK's allocator: where memory runs out, it ends the run as
	// any other GLPK failure does.
	const std::size_t rows = static_cast<std::size_t>(m) + 1;
	const std::unique_ptr<void, GlpFree> room(
	    glp_alloc(m + 1, 5 * sizeof(double) + 2 * sizeof(int)));
	Scan s;
	s.P = P;
	s.m = m;
	s.n = n;
	s.turn = glp_get_obj_dir(P) == GLP_MAX ? -1 : 1;
	s.read_noise = exact ? exact_reading : 0;
	double *y = static_cast<double *>(room.get());
	s.sum = y + rows;
	s.terms = s.sum + rows;
	s.largest = s.terms + rows;
	s.val = s.largest + rows;
	s.count = reinterpret_cast<int *>(s.val + rows);
	s.ind = s.count + rows;
	for (int i = 1; i <= m; i++) {
		y[i] = s.turn * glp_get_row_dual(P, i);
		s.largest_dual = std::max(s.largest_dual, std::fabs(y[i]));
		s.sum[i] = s.terms[i] = s.largest[i] = 0;
		s.count[i] = 0;
	}
	s.obj_terms = std::fabs(glp_get_obj_coef(P, 0));
	column_pass(s, y);
	row_pass(s, y);
	for (int j = 1; s.outside > 0 && j <= n; j++)
		judge_outside(s, j);
	const double obj = glp_get_obj_val(P);
	follow_rays(s, std::min(resolution(obj), gap_tolerance * std::max(s.obj_terms, std::fabs(obj))));
	Verdict v{s.worst};
	// What obj.txt shows: both ends of where the optimum may lie must show
	// alike. And the plan must be an optimum's, to a share of its terms
	// that GLPK's optima on real models do not reach (3.9e-11 on netlib).
	const double written = std::min(resolution(obj), resolution(obj - s.turn * s.gap));
	const double budget = std::min(written, gap_tolerance * std::max(s.obj_terms, std::fabs(obj)));
	if (!(s.gap - s.gap_noise <= budget)) {
		Violation gap{"dual bound", std::fabs(s.biggest_d), true};
		if (s.biggest_k != 0)
			name_of(P, s.biggest_k <= m,
				s.biggest_k <= m ? s.biggest_k : s.biggest_k - m, gap.where);
		if (!v.worst.fails)
			v.worst = gap;
	}
	const double obj_noise = (n + 1) * eps * s.obj_terms;
	v.unsure = !(s.gap_noise <= written && obj_noise <= written);
	v.cost_range = s.most_cost > s.least_cost ? s.most_cost / s.least_cost : 1;
	return v;
}

void describe(const Violation &v, char *buf, std::size_t size)
{
	std::snprintf(buf, size, "%s error %.3g%s%s", v.what, v.error,
		      v.where[0] != '\0' ? " at " : "", v.where);
}

double objective_value(glp_prob *P)
{
	const double obj = glp_get_obj_val(P), c0 = glp_get_obj_coef(P, 0);
	const int m = glp_get_num_rows(P), n = glp_get_num_cols(P);
	double terms = std::fabs(c0);
	for (int j = 1; j <= n; j++)
		terms += std::fabs(glp_get_obj_coef(P, j) * glp_get_col_prim(P, j));
	if ((n + 1) * eps * terms <= resolution(obj))
		return obj;
	// c'x = y'Ax + d'x, where only the nonbasic rows and columns have
	// duals, and their values are their bounds, as the model has them.
	double dual = c0, dual_terms = std::fabs(c0);
	for (int k = 1; k <= m + n; k++) {
		const bool row = k <= m;
		const int at = row ? k : k - m;
		if ((row ? glp_get_row_stat(P, at) : glp_get_col_stat(P, at)) == GLP_BS)
			continue;
		const double t = row ? glp_get_row_dual(P, at) * glp_get_row_prim(P, at)
				     : glp_get_col_dual(P, at) * glp_get_col_prim(P, at);
		dual += t;
		dual_terms += std::fabs(t);
	}
	return dual_terms < terms && std::isfinite(dual) ? dual : obj;
}

namespace {

} // namespace

Outcome check_optimum(glp_prob *P, const Outcome &solved, std::optional<int> exact_iterations)
{
	char why[640];
	if (solved.failure != nullptr) {
		if (solved.final)
			return solved;
		std::snprintf(why, sizeof why, "%s%s", solved.failure, solved.detail);
		const Outcome o = finish(P, why, Finish::unsolved, exact_iterations);
		return o.failure != nullptr ? solved : o;
	}
	const Verdict v = judge(P, false);
	if (v.worst.fails) {
		describe(v.worst, why, sizeof why);
		return finish(P, why, Finish::checked, exact_iterations);
	}
	// Where the costs span more than that, a reduced cost that GLPK's
	// pricing could not see may hide where the check cannot see it
	// either: behind a step that the basis does not show.
	if (v.cost_range > cost_range_seen) {
		std::snprintf(why, sizeof why, "the objective's costs span %.3g", v.cost_range);
		return finish(P, why, Finish::unseen, exact_iterations);
	}
	if (v.unsure) {
		std::snprintf(why, sizeof why,
			      "its objective's terms are beyond what double precision tells");
		return finish(P, why, Finish::unseen, exact_iterations);
	}
	return solved;
}
