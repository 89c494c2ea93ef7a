// SPDX-License-Identifier: GPL-3.0-or-later
//
// Values as the result files show them: rounded to single precision and
// printed as printf's "%f" prints them in the C locale.
//
// Pure functions only: no I/O, no GLPK, no locale. What a line is made
// of and where it goes belong to the callers.
#pragma once

#include <cstddef>
#include <limits>

// Longest value: "-" and FLT_MAX printed with "%f" (39 digits, a point and
// 6 decimals).
constexpr std::size_t max_value_len = 1 + 39 + 1 + 6;

// Longest family line: two keys, two blanks, a value and the line feed.
constexpr std::size_t max_line_len = 3 + 1 + 3 + 1 + max_value_len + 1;

// v rounded to the nearest float, ties to even; beyond the float range
// it is an infinity of its sign.
inline float to_single(double v)
{
	// Halfway between FLT_MAX and 2^128, i.e. 2^128 - 2^103: rounding to
	// nearest sends a double of this magnitude or more to infinity, and
	// anything smaller to a finite float. Said here rather than left to
	// the compiler, for which a conversion out of range is undefined.
	constexpr double overflow = 0x1.ffffffp127;
	if (v >= overflow)
		return std::numeric_limits<float>::infinity();
	if (v <= -overflow)
		return -std::numeric_limits<float>::infinity();
	return static_cast<float>(v);
}

// Writes v at p as "%f" would, without a terminating NUL, and returns the
// end. It may use the max_value_len bytes from p, and no more.
char *put_value(char *p, float v);

// Writes "AAA BBB value\n" at p for a family member's name, whose keys are
// its characters 4-6 and 8-10 (the name must have at least 10), and returns
// the end. It may use the max_line_len bytes from p, and no more.
char *put_member_line(char *p, const char *name, float v);
