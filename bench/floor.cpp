// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-floor: what dxdy does before it writes anything. It reads a CPLEX
// LP model from standard input and solves it with GLPK's simplex method
// exactly as dxdy does, then stops. Its time and memory are the floor that
// the benchmark measures dxdy against.

#include <glpk.h>

int main()
{
	glp_prob *P = glp_create_prob();
	if (glp_read_lp(P, nullptr, "/dev/stdin") != 0)
		return 1;
	glp_simplex(P, nullptr);
	glp_delete_prob(P);
	return 0;
}
