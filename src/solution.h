// SPDX-License-Identifier: GPL-3.0-or-later
//
// What is written of a solved problem: a line for each member of the dx
// and dy families, in column order, and the objective.
//
// It owns the naming rule (families, keys, names too short for keys).
// How a value is printed is format's; where the lines go, results'.
#pragma once

#include "solver.h"

#include <glpk.h>

// Makes the three files' contents from P and puts them in place. False,
// with a message, on failure. An optimum whose objective or a written
// value is not a finite number in double precision (GLPK's arithmetic
// overflowed, on a coefficient near 1e308, say) is no answer: solved then
// says why.
bool write_solution(glp_prob *P, Outcome &solved);
