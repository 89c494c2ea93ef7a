// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-check-measure: what the optimality check sees on one model, as a
// line of tab-separated fields for bench/check.sh.
//
//	dxdy-check-measure [-n] MODEL.lp
//
// The model is solved three ways: by GLPK's default simplex, as dxdy
// does; by GLPK's exact simplex from the start, for the reference; and,
// where the default solve's optimum fails the check, by the exact simplex
// from the basis the default solve ended with, as dxdy does then. The
// fields, in order (with -n there is no reference: a model too large to
// solve exactly from the start is "right" when optimal, and "none" stands
// for the reference):
//
//	default status    opt, or GLPK's status number
//	re_pe re_pb re_de re_db
//	                  the four largest relative errors of the default
//	                  solve's solution (glp_check_kkt)
//	verdict           right, wrong (its objective is not the reference's,
//	                  or the reference is not optimal), or none (the
//	                  default solve did not end optimal)
//	default iterations and seconds
//	exact ran         1 when the check failed and the exact solve ran
//	exact iterations and seconds, its return code and status (opt or
//	                  GLPK's number), and whether it gave the reference
//	                  optimum (1) or not (0)
//	reference         the reference objective as dxdy writes it ("%f" of
//	                  the nearest float), or "none" when not optimal
//
// An objective is the reference's when it is within 1e-9 of it, relative,
// and so is the part of it from coefficients below 1e4 in magnitude:
// with a penalty of 1e12 on unmet demand, a plan that costs more by 1000
// is otherwise within the first tolerance.

#include <glpk.h>

#include <err.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr double tolerance = 1e-3; // dxdy's threshold on the relative error

// The first and last iteration numbers in GLPK's progress lines since
// they were last reset: "*   416: obj = ...".
struct Progress {
	long first = -1, last = -1;
};
Progress progress;

int hear(void *, const char *s)
{
	const char *p = s + (*s == '*' || *s == ' ' ? 1 : 0);
	char *end = nullptr;
	const long n = std::strtol(p, &end, 10);
	if (end != p && *end == ':') {
		if (progress.first < 0)
			progress.first = n;
		progress.last = n;
	}
	return 1; // print nothing
}

double now()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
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

bool is_reference(glp_prob *P, glp_prob *R)
{
	if (R == nullptr)
		return glp_get_status(P) == GLP_OPT;
	return glp_get_status(P) == GLP_OPT && glp_get_status(R) == GLP_OPT &&
	       same(glp_get_obj_val(P), glp_get_obj_val(R)) &&
	       same(small_part(P), small_part(R));
}

const char *status(glp_prob *P, char (&buf)[16])
{
	if (glp_get_status(P) == GLP_OPT)
		return "opt";
	std::snprintf(buf, sizeof buf, "%d", glp_get_status(P));
	return buf;
}

} // namespace

int main(int argc, char *argv[])
{
	const bool reference = !(argc == 3 && std::strcmp(argv[1], "-n") == 0);
	if (argc != 2 && reference)
		errx(2, "usage: dxdy-check-measure [-n] MODEL.lp");
	const char *path = argv[argc - 1];
	glp_term_hook(hear, nullptr);
	glp_prob *P = glp_create_prob();
	if (glp_read_lp(P, nullptr, path) != 0)
		errx(1, "%s: not read", path);
	glp_smcp parm;
	glp_init_smcp(&parm);
	glp_prob *R = nullptr;
	if (reference) {
		R = glp_create_prob();
		glp_copy_prob(R, P, GLP_ON);
		glp_exact(R, &parm);
	}

	progress = {};
	double t = now();
	glp_simplex(P, nullptr);
	const double simplex_s = now() - t;
	const long simplex_it = progress.last;
	double re[4];
	check(P, re);
	const bool optimal = glp_get_status(P) == GLP_OPT;
	const char *verdict = !optimal ? "none" : is_reference(P, R) ? "right" : "wrong";
	char buf[16];
	std::printf("%s\t%.3g\t%.3g\t%.3g\t%.3g\t%s\t%ld\t%.6f", status(P, buf), re[0], re[1],
		    re[2], re[3], verdict, simplex_it, simplex_s);

	if (optimal && !(worst(re) <= tolerance)) {
		parm.it_lim = 1000 + 10 * glp_get_num_rows(P);
		progress = {};
		t = now();
		const int ret = glp_exact(P, &parm);
		const double exact_s = now() - t;
		std::printf("\t1\t%ld\t%.6f\t%d\t%s\t%d", progress.last - progress.first, exact_s,
			    ret, status(P, buf), is_reference(P, R) ? 1 : 0);
	} else {
		std::printf("\t0\t0\t0\t0\t-\t0");
	}
	if (R != nullptr && glp_get_status(R) == GLP_OPT)
		std::printf("\t%f\n", static_cast<double>(static_cast<float>(glp_get_obj_val(R))));
	else
		std::printf("\tnone\n");
	glp_delete_prob(P);
	if (R != nullptr)
		glp_delete_prob(R);
	return std::ferror(stdout) || std::fflush(stdout) != 0;
}
