// SPDX-License-Identifier: GPL-3.0-or-later
//
// Values as the result files show them: rounded to single precision and
// printed as printf's "%f" prints them in the C locale.
//
// Pure functions only: no I/O, no GLPK, no locale. What a line is made
// of and where it goes belong to the callers.
#pragma once

#include <cstddef>

// Longest value: "-" and FLT_MAX printed with "%f" (39 digits, a point and
// 6 decimals).
constexpr std::size_t max_value_len = 1 + 39 + 1 + 6;

// Longest family line: two keys, two blanks, a value and the line feed.
constexpr std::size_t max_line_len = 3 + 1 + 3 + 1 + max_value_len + 1;

// v rounded to the nearest float, ties to even; beyond the float range
// it is an infinity of its sign.
float to_single(double v);

// Writes v at p as "%f" would, without a terminating NUL, and returns the
// end: at most max_value_len bytes.
char *put_value(char *p, float v);

// Writes "AAA BBB value\n" at p for a family member's name, whose keys are
// its characters 4-6 and 8-10 (the name must have at least 10), and returns
// the end: at most max_line_len bytes.
char *put_member_line(char *p, const char *name, float v);
