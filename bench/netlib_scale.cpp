// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-netlib-scale: write an MPS model as CPLEX LP text, as it is or in
// other units, for bench/netlib.sh.
//
//	dxdy-netlib-scale as-is|cost-1e-6|cost-1e6|rows-1e-6 MODEL.mps OUT.lp
//	dxdy-netlib-scale -f as-is|cost-1e-6|cost-1e6|rows-1e-6 OPTIMUM
//
//   as-is      the model unchanged (what glpsol --wlp writes);
//   cost-1e-6  every objective coefficient, and its constant, times 1e-6:
//              costs in millions;
//   cost-1e6   the same times 1e6;
//   rows-1e-6  every row's coefficients and both its bounds times 1e-6:
//              rows in tiny units; the optimum does not change.
//
// The model is read as free MPS, and where that fails as fixed MPS, as
// bench/netlib.sh did with glpsol; GLPK's LP writer then writes it. Exit
// status 1 where neither reads it or the text cannot be written. With -f,
// the optimum of a model transformed so, as dxdy writes an objective:
// "%f" of the float nearest the double.

#include <glpk.h>

#include <err.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int print_nothing(void *, const char *) { return 1; }

void scale_costs(glp_prob *P, double f)
{
	for (int j = 0; j <= glp_get_num_cols(P); j++)
		glp_set_obj_coef(P, j, glp_get_obj_coef(P, j) * f);
}

void scale_rows(glp_prob *P, double f)
{
	const int n = glp_get_num_cols(P);
	std::vector<int> ind(static_cast<std::size_t>(n) + 1);
	std::vector<double> val(static_cast<std::size_t>(n) + 1);
	for (int i = 1; i <= glp_get_num_rows(P); i++) {
		const int len = glp_get_mat_row(P, i, ind.data(), val.data());
		for (int k = 1; k <= len; k++)
			val[static_cast<std::size_t>(k)] *= f;
		glp_set_mat_row(P, i, len, ind.data(), val.data());
		const int type = glp_get_row_type(P, i);
		glp_set_row_bnds(P, i, type, glp_get_row_lb(P, i) * f, glp_get_row_ub(P, i) * f);
	}
}

// What the objective is multiplied by.
double cost_factor(const char *way)
{
	if (std::strcmp(way, "as-is") == 0 || std::strcmp(way, "rows-1e-6") == 0)
		return 1;
	if (std::strcmp(way, "cost-1e-6") == 0)
		return 1e-6;
	if (std::strcmp(way, "cost-1e6") == 0)
		return 1e6;
	errx(2, "%s: unknown way (as-is, cost-1e-6, cost-1e6 or rows-1e-6)", way);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc == 4 && std::strcmp(argv[1], "-f") == 0) {
		const double v = std::strtod(argv[3], nullptr) * cost_factor(argv[2]);
		std::printf("%f\n", static_cast<double>(static_cast<float>(v)));
		return std::fflush(stdout) != 0;
	}
	if (argc != 4)
		errx(2, "usage: dxdy-netlib-scale as-is|cost-1e-6|cost-1e6|rows-1e-6 MODEL.mps OUT.lp\n"
			"       dxdy-netlib-scale -f as-is|cost-1e-6|cost-1e6|rows-1e-6 OPTIMUM");
	const char *way = argv[1];
	const double factor = cost_factor(way);
	glp_term_hook(print_nothing, nullptr);
	glp_prob *P = glp_create_prob();
	if (glp_read_mps(P, GLP_MPS_FILE, nullptr, argv[2]) != 0 &&
	    glp_read_mps(P, GLP_MPS_DECK, nullptr, argv[2]) != 0)
		errx(1, "%s: not read as free or fixed MPS", argv[2]);
	if (factor != 1)
		scale_costs(P, factor);
	else if (std::strcmp(way, "rows-1e-6") == 0)
		scale_rows(P, 1e-6);
	if (glp_write_lp(P, nullptr, argv[3]) != 0)
		errx(1, "%s: not written", argv[3]);
	glp_delete_prob(P);
	return 0;
}
