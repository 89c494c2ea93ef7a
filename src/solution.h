// SPDX-License-Identifier: GPL-3.0-or-later
//
// What is written of a solved problem: a line for each member of the dx
// and dy families, in column order, and the objective.
//
// It owns the naming rule (families, keys, names too short for keys).
// How a value is printed is format's; where the lines go, results'.
#pragma once

#include <glpk.h>

// Makes the three files' contents from P and puts them in place. False,
// with a message, on failure.
bool write_solution(glp_prob *P);
