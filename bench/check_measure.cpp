// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-check-measure: what the optimality check sees on one model, as a
// line of tab-separated fields for bench/check.sh and bench/finish.sh.
//
//	dxdy-check-measure [-n|-q] MODEL.lp
//
// The model is solved by GLPK's default simplex, as dxdy does (with its
// bound of 10000 iterations and 1000 a row and column); by GLPK's
// exact simplex from the start, for the reference; by the exact simplex
// from the basis the default solve ended with, as dxdy did before it
// finished in double precision first (only where it would have: the worst
// of glp_check_kkt's four errors above 1e-3, or costs that span over 1e9);
// and, on every optimum, by the finish: GLPK's simplex again from the
// default solve's basis with a reduced cost tolerance of 1e-12, then its
// exact simplex from where that ended, to confirm. With -n there is no
// reference: a model too large to solve exactly from the start is "right"
// when optimal, and "none" stands for the reference. With -q, neither,
// nor the exact solve, nor the finish (their fields 0 or "-"): the
// default solve alone, for models whose exact solves take too long
// (bench/netlib.sh). The fields, in order:
//
//	 1 default status    opt, or GLPK's status number
//	 2-5 re_pe re_pb re_de re_db
//	                     the four largest relative errors of the default
//	                     solve's solution (glp_check_kkt)
//	 6 own_db            the largest reduced cost of the wrong sign on any
//	                     nonbasic row or column, whatever its bounds (which
//	                     glp_check_kkt's dual bound error skips for a
//	                     column or row with both bounds)
//	 7 own_db_rel        the same, each over the terms it is the sum of:
//	                     for a column 1 + |its cost| + the sum of
//	                     |a[i,j] y[i]|, for a row 1 (dxdy's check fails
//	                     one over 1e-5 or, so weighed, over 1.5e-7)
//	 8 verdict           right, wrong (its objective is not the
//	                     reference's, or the reference is not optimal), or
//	                     none (the default solve did not end optimal)
//	 9-10                the default solve's iterations and CPU seconds
//	11 exact ran         1 where the exact solve ran from the basis
//	12-16                its iterations and CPU seconds, return code and
//	                     status (opt or GLPK's number), and whether it gave
//	                     the reference optimum (1) or not (0)
//	17-20                the finish's iterations, CPU seconds, return code
//	                     and status (all 0 or "-" where the default solve
//	                     was not optimal)
//	21-25                the confirmation's steps, CPU seconds, return code
//	                     and status, and whether it gave the reference (1)
//	26 cost range        the largest over the smallest cost not zero
//	27 reference         the reference objective as dxdy writes it ("%f"
//	                     of the nearest float), or "none" when not optimal
//
// Each solve after the first is bounded by dxdy's 1000 + 10 iterations a
// row. An objective is the reference's when it is within 1e-9 of it,
// relative, and so is the part of it from coefficients below 1e4 in
// magnitude: with a penalty of 1e12 on unmet demand, a plan that costs
// more by 1000 is otherwise within the first tolerance. Times are CPU
// time, which a busy machine disturbs less than wall time.

#include <glpk.h>
#include <gmp.h>

#include <err.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double tolerance = 1e-3;  // the check's threshold before the finish
constexpr double cost_range_seen = 1e9;

int print_nothing(void *, const char *) { return 1; }

double cpu()
{
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double worst(const double (&re)[4])
{
	double w = 0;
	for (double e : re)
		w = std::isnan(e) || e > w ? e : w;
	return w;
}

void check(glp_prob *P, double (&re)[4])
{
	const int conditions[] = {GLP_KKT_PE, GLP_KKT_PB, GLP_KKT_DE, GLP_KKT_DB};
	for (int c = 0; c < 4; c++)
		glp_check_kkt(P, GLP_SOL, conditions[c], nullptr, nullptr, &re[c], nullptr);
}

// The reduced cost of the wrong sign of a nonbasic variable with status
// stat and reduced cost d (already turned as for minimising), or 0.
double wrong_sign(int stat, double d)
{
	switch (stat) {
	case GLP_NL:
		return std::max(-d, 0.0);
	case GLP_NU:
		return std::max(d, 0.0);
	case GLP_NF:
		return std::fabs(d);
	default: // basic, or fixed: any sign will do
		return 0;
	}
}

// 1 + |c[j]| + the sum of |a[i,j] y[i]|.
double terms_of(glp_prob *P, int j, std::vector<int> &ind, std::vector<double> &val)
{
	double sum = 1 + std::fabs(glp_get_obj_coef(P, j));
	const int len = glp_get_mat_col(P, j, ind.data(), val.data());
	for (int k = 1; k <= len; k++)
		sum += std::fabs(val[k] * glp_get_row_dual(P, ind[k]));
	return sum;
}

// The largest reduced cost of the wrong sign, absolute and over its terms.
void own_dual_bound(glp_prob *P, double &abs, double &rel)
{
	const double turn = glp_get_obj_dir(P) == GLP_MIN ? 1 : -1;
	const int m = glp_get_num_rows(P);
	std::vector<int> ind(static_cast<std::size_t>(m) + 1);
	std::vector<double> val(static_cast<std::size_t>(m) + 1);
	abs = rel = 0;
	for (int i = 1; i <= m; i++) {
		const double e = wrong_sign(glp_get_row_stat(P, i), turn * glp_get_row_dual(P, i));
		abs = std::max(abs, e);
		rel = std::max(rel, e);
	}
	for (int j = 1; j <= glp_get_num_cols(P); j++) {
		const double e = wrong_sign(glp_get_col_stat(P, j), turn * glp_get_col_dual(P, j));
		abs = std::max(abs, e);
		if (e > 0)
			rel = std::max(rel, e / terms_of(P, j, ind, val));
	}
}

double cost_range(glp_prob *P)
{
	double least = HUGE_VAL, most = 0;
	for (int j = 1; j <= glp_get_num_cols(P); j++) {
		const double c = std::fabs(glp_get_obj_coef(P, j));
		if (c == 0)
			continue;
		least = std::min(least, c);
		most = std::max(most, c);
	}
	return most > least ? most / least : 1;
}

// The objective from coefficients below 1e4 in magnitude.
double small_part(glp_prob *P)
{
	double sum = glp_get_obj_coef(P, 0);
	for (int j = 1; j <= glp_get_num_cols(P); j++)
		if (std::fabs(glp_get_obj_coef(P, j)) < 1e4)
			sum += glp_get_obj_coef(P, j) * glp_get_col_prim(P, j);
	return sum;
}

bool same(double a, double b) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(b)); }

// The reference's objective, exact where it could be had (see below).
double reference_objective = 0;

bool is_reference(glp_prob *P, glp_prob *R)
{
	if (R == nullptr)
		return glp_get_status(P) == GLP_OPT;
	bool large = false;
	for (int j = 1; j <= glp_get_num_cols(P); j++)
		large = large || std::fabs(glp_get_obj_coef(P, j)) >= 1e4;
	return glp_get_status(P) == GLP_OPT && glp_get_status(R) == GLP_OPT &&
	       same(glp_get_obj_val(P), reference_objective) &&
	       (!large || same(small_part(P), small_part(R)));
}

// Rational numbers that clear themselves.
struct Rational {
	mpq_t q;
	Rational() { mpq_init(q); }
	Rational(const Rational &) = delete;
	Rational &operator=(const Rational &) = delete;
	~Rational() { mpq_clear(q); }
};

// The value of nonbasic row or column k (rows 1 to m, then columns) at
// the bound its status names.
double nonbasic_value(glp_prob *P, int k)
{
	const int m = glp_get_num_rows(P);
	const int stat = k <= m ? glp_get_row_stat(P, k) : glp_get_col_stat(P, k - m);
	if (stat == GLP_NF)
		return 0;
	if (stat == GLP_NU)
		return k <= m ? glp_get_row_ub(P, k) : glp_get_col_ub(P, k - m);
	return k <= m ? glp_get_row_lb(P, k) : glp_get_col_lb(P, k - m);
}

// The nearest double to q: mpq_get_d truncates.
double nearest(const mpq_t q)
{
	const double d = mpq_get_d(q);
	double best = d;
	Rational gap, least, c;
	mpq_set_d(c.q, d);
	mpq_sub(least.q, q, c.q);
	mpq_abs(least.q, least.q);
	for (const double e : {std::nextafter(d, HUGE_VAL), std::nextafter(d, -HUGE_VAL)}) {
		mpq_set_d(c.q, e);
		mpq_sub(gap.q, q, c.q);
		mpq_abs(gap.q, gap.q);
		if (mpq_cmp(gap.q, least.q) < 0) {
			mpq_set(least.q, gap.q);
			best = e;
		}
	}
	return best;
}

// The objective at the basis that R holds, in rational arithmetic: GLPK's
// exact simplex sums it in double precision from values already rounded,
// which cancels away its digits where the values are huge (with bounds of
// 1e16 it reports 498 for an optimum of 499). The basic values solve
// r[i] - sum a[i,j] x[j] = 0 for every row, the nonbasic ones at their
// bounds, by Gaussian elimination over the rationals; a model of over 200
// rows keeps GLPK's sum.
double exact_objective(glp_prob *R)
{
	const int m = glp_get_num_rows(R), n = glp_get_num_cols(R);
	if (m > 200)
		return glp_get_obj_val(R);
	const auto M = static_cast<std::size_t>(m);
	std::vector<Rational> a(M * (M + 1)); // row i: m coefficients, then the right-hand side
	std::vector<int> basic; // the variable of each unknown
	std::vector<int> ind(M + 1);
	std::vector<double> val(M + 1);
	Rational t;
	for (int k = 1; k <= m + n; k++) {
		const bool row = k <= m;
		if ((row ? glp_get_row_stat(R, k) : glp_get_col_stat(R, k - m)) == GLP_BS) {
			if (basic.size() == M)
				return glp_get_obj_val(R);
			basic.push_back(k);
		}
	}
	if (basic.size() != M)
		return glp_get_obj_val(R);
	for (int k = 1; k <= m + n; k++) {
		const std::size_t u = static_cast<std::size_t>(std::find(basic.begin(), basic.end(), k) - basic.begin());
		const double v = u < M ? 0 : nonbasic_value(R, k);
		if (k <= m) { // +r[k] in row k
			if (u < M)
				mpq_set_si(a[(M + 1) * static_cast<std::size_t>(k - 1) + u].q, 1, 1);
			else {
				mpq_set_d(t.q, -v);
				mpq_set(a[(M + 1) * static_cast<std::size_t>(k - 1) + M].q, t.q);
			}
			continue;
		}
		const int len = glp_get_mat_col(R, k - m, ind.data(), val.data());
		for (int e = 1; e <= len; e++) {
			Rational &cell = a[(M + 1) * static_cast<std::size_t>(ind[e] - 1) + (u < M ? u : M)];
			mpq_set_d(t.q, u < M ? -val[e] : val[e] * 1.0);
			if (u < M)
				mpq_add(cell.q, cell.q, t.q);
			else {
				Rational w;
				mpq_set_d(w.q, v);
				mpq_mul(t.q, t.q, w.q);
				mpq_add(cell.q, cell.q, t.q);
			}
		}
	}
	// Elimination, then back substitution.
	for (std::size_t c = 0; c < M; c++) {
		std::size_t p = c;
		while (p < M && mpq_sgn(a[p * (M + 1) + c].q) == 0)
			p++;
		if (p == M)
			return glp_get_obj_val(R);
		if (p != c)
			for (std::size_t j = 0; j <= M; j++)
				mpq_swap(a[p * (M + 1) + j].q, a[c * (M + 1) + j].q);
		for (std::size_t i = 0; i < M; i++) {
			if (i == c || mpq_sgn(a[i * (M + 1) + c].q) == 0)
				continue;
			Rational f;
			mpq_div(f.q, a[i * (M + 1) + c].q, a[c * (M + 1) + c].q);
			for (std::size_t j = c; j <= M; j++) {
				mpq_mul(t.q, f.q, a[c * (M + 1) + j].q);
				mpq_sub(a[i * (M + 1) + j].q, a[i * (M + 1) + j].q, t.q);
			}
		}
	}
	Rational sum, x, cost;
	mpq_set_d(sum.q, glp_get_obj_coef(R, 0));
	for (int j = 1; j <= n; j++) {
		const std::size_t u = static_cast<std::size_t>(std::find(basic.begin(), basic.end(), m + j) - basic.begin());
		if (u < M)
			mpq_div(x.q, a[u * (M + 1) + M].q, a[u * (M + 1) + u].q);
		else
			mpq_set_d(x.q, nonbasic_value(R, m + j));
		mpq_set_d(cost.q, glp_get_obj_coef(R, j));
		mpq_mul(x.q, x.q, cost.q);
		mpq_add(sum.q, sum.q, x.q);
	}
	return nearest(sum.q);
}

const char *status(glp_prob *P, char (&buf)[16])
{
	if (glp_get_status(P) == GLP_OPT)
		return "opt";
	std::snprintf(buf, sizeof buf, "%d", glp_get_status(P));
	return buf;
}

// One bounded solve of a copy of P from its basis: iterations, CPU
// seconds, return code and status, printed; the copy is left for more.
glp_prob *bounded(glp_prob *P, bool exact, double tol_dj, glp_prob *from = nullptr)
{
	glp_prob *Q = from;
	if (Q == nullptr) {
		Q = glp_create_prob();
		glp_copy_prob(Q, P, GLP_ON);
	}
	glp_smcp parm;
	glp_init_smcp(&parm);
	parm.it_lim = 1000 + 10 * glp_get_num_rows(P);
	parm.tol_dj = tol_dj;
	const int before = glp_get_it_cnt(Q);
	const double t = cpu();
	const int ret = exact ? glp_exact(Q, &parm) : glp_simplex(Q, &parm);
	const double s = cpu() - t;
	char buf[16];
	std::printf("\t%d\t%.6f\t%d\t%s", glp_get_it_cnt(Q) - before, s, ret, status(Q, buf));
	return Q;
}

} // namespace

int main(int argc, char *argv[])
{
	const bool flag = argc == 3 && (std::strcmp(argv[1], "-n") == 0 || std::strcmp(argv[1], "-q") == 0);
	if (argc != 2 && !flag)
		errx(2, "usage: dxdy-check-measure [-n|-q] MODEL.lp");
	const bool reference = !flag, quick = flag && argv[1][1] == 'q';
	const char *path = argv[argc - 1];
	glp_term_hook(print_nothing, nullptr);
	glp_prob *P = glp_create_prob();
	if (glp_read_lp(P, nullptr, path) != 0)
		errx(1, "%s: not read", path);
	glp_prob *R = nullptr;
	if (reference) {
		R = glp_create_prob();
		glp_copy_prob(R, P, GLP_ON);
		glp_smcp parm;
		glp_init_smcp(&parm);
		glp_exact(R, &parm);
		if (glp_get_status(R) == GLP_OPT)
			reference_objective = exact_objective(R);
	}

	// dxdy's bound on the default solve: without one, a simplex that
	// cycles (as some in tiny units do) never ends.
	glp_smcp parm;
	glp_init_smcp(&parm);
	const long long size = glp_get_num_rows(P) + 0LL + glp_get_num_cols(P);
	parm.it_lim = static_cast<int>(std::min(10000 + 1000 * size, 0LL + INT_MAX));
	double t = cpu();
	glp_simplex(P, &parm);
	const double simplex_s = cpu() - t;
	double re[4], own, own_rel;
	check(P, re);
	own_dual_bound(P, own, own_rel);
	const bool optimal = glp_get_status(P) == GLP_OPT;
	const char *verdict = !optimal ? "none" : is_reference(P, R) ? "right" : "wrong";
	char buf[16];
	std::printf("%s\t%.3g\t%.3g\t%.3g\t%.3g\t%.3g\t%.3g\t%s\t%d\t%.6f", status(P, buf), re[0],
		    re[1], re[2], re[3], own, own_rel, verdict, glp_get_it_cnt(P), simplex_s);

	const double range = cost_range(P);
	if (!quick && optimal && (!(worst(re) <= tolerance) || range > cost_range_seen)) {
		std::printf("\t1");
		glp_prob *E = bounded(P, true, 1e-7);
		std::printf("\t%d", is_reference(E, R) ? 1 : 0);
		glp_delete_prob(E);
	} else {
		std::printf("\t0\t0\t0\t0\t-\t0");
	}
	if (!quick && optimal) {
		glp_prob *F = bounded(P, false, 1e-12);
		bounded(P, true, 1e-7, F);
		std::printf("\t%d", is_reference(F, R) ? 1 : 0);
		glp_delete_prob(F);
	} else {
		std::printf("\t0\t0\t0\t-\t0\t0\t0\t-\t0");
	}
	std::printf("\t%.3g", range);
	if (R != nullptr && glp_get_status(R) == GLP_OPT)
		std::printf("\t%f\n", static_cast<double>(static_cast<float>(reference_objective)));
	else
		std::printf("\tnone\n");
	glp_delete_prob(P);
	if (R != nullptr)
		glp_delete_prob(R);
	return std::ferror(stdout) || std::fflush(stdout) != 0;
}
