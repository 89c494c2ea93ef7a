// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-floor: what dxdy does before it writes anything. It reads a CPLEX
// LP model from standard input and solves it with GLPK's simplex method
// exactly as dxdy does, then stops. Its time and memory are the floor that
// the benchmark measures dxdy against.

#include <glpk.h>

#include <algorithm>
#include <climits>

int main()
{
	glp_prob *P = glp_create_prob();
	if (glp_read_lp(P, nullptr, "/dev/stdin") != 0)
		return 1;
	// dxdy's bound on its iterations: 10000 and 1000 a row and column.
	glp_smcp parm;
	glp_init_smcp(&parm);
	const long long size = glp_get_num_rows(P) + 0LL + glp_get_num_cols(P);
	parm.it_lim = static_cast<int>(std::min(10000 + 1000 * size, 0LL + INT_MAX));
	glp_simplex(P, &parm);
	glp_delete_prob(P);
	return 0;
}
