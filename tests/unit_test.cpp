// SPDX-License-Identifier: GPL-3.0-or-later
//
// Unit tests of the pure parts: the value format, checked against glibc's
// own "%f", and the rule that tells a whole model text from one cut short,
// on texts and on the windows that dxdy keeps of them; and the bound on
// the exact solve, which no model small enough for a test reaches.

#include "check.h"
#include "finish.h"
#include "format.h"
#include "model_text.h"
#include "solver.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

std::string formatted(float v)
{
	char buf[max_value_len + 1];
	return {buf, put_value(buf, v)};
}

std::string printf_f(float v)
{
	char buf[64];
	std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
	return buf;
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(Format, EdgeValuesAreWhatPrintfWrites)
{
	const float flt_max = std::numeric_limits<float>::max();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case {
		float v;
		const char *text;
	};
	const Case cases[] = {
	    {0.0f, "0.000000"},
	    {-0.0f, "-0.000000"},
	    {1.5f, "1.500000"},
	    {-2.25f, "-2.250000"},
	    {0.1f, "0.100000"},
	    {123456.789f, "123456.789062"},
	    {16777216.0f, "16777216.000000"},
	    {1234567.891f, "1234567.875000"},
	    {0.99999994f, "1.000000"},            // the decimals carry into the whole part
	    {2.9999998f, "3.000000"},             // 3 - 2^-22, likewise
	    {9.9999997f, "10.000000"},            // exactly 10.0f, the nearest float
	    {0.0000005f, "0.000000"},             // below the tie: 4.99999987e-7
	    {0x1p-21f, "0.000000"},               // 4.77e-7, under half a millionth
	    {0x1p-20f, "0.000001"},               // 9.54e-7
	    {std::numeric_limits<float>::denorm_min(), "0.000000"},
	    {-std::numeric_limits<float>::denorm_min(), "-0.000000"},
	    {0x1p63f, "9223372036854775808.000000"},
	    {0x1p64f, "18446744073709551616.000000"},
	    {0x1.fffffep63f, "18446742974197923840.000000"},
	    {flt_max, "340282346638528859811704183484516925440.000000"},
	    {-flt_max, "-340282346638528859811704183484516925440.000000"},
	    {inf, "inf"},
	    {-inf, "-inf"},
	    {std::numeric_limits<float>::quiet_NaN(), "nan"},
	    {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(formatted(c.v), c.text);
		EXPECT_EQ(formatted(c.v), printf_f(c.v));
	}
	EXPECT_EQ(formatted(-flt_max).size(), max_value_len);
}

TEST(Format, TiesRoundToEvenMillionths)
{
	// k/2^7 has seven binary places, so k * 10^6 / 2^7 ends in exactly
	// .5 millionths for odd k / 2: glibc rounds those to even.
	for (std::uint32_t k = 0; k < 1u << 12; k++) {
		const float v = static_cast<float>(k) / 128.0f + 3.0f;
		EXPECT_EQ(formatted(v), printf_f(v)) << k;
	}
}

TEST(Format, RandomBitPatternsAreWhatPrintfWrites)
{
	// Every class of float: all exponents, both signs, subnormals,
	// infinities and NaNs, a new sample every run.
	const auto seed = std::random_device{}();
	std::mt19937 random(seed);
	int mismatches = 0;
	for (int i = 0; i < 2'000'000 && mismatches < 10; i++) {
		const float v = from_bits(static_cast<std::uint32_t>(random()));
		const std::string got = formatted(v), want = printf_f(v);
		if (got != want) {
			ADD_FAILURE() << "seed " << seed << ": bits " << std::hex
				      << std::bit_cast<std::uint32_t>(v) << ": " << got
				      << " instead of " << want;
			mismatches++;
		}
	}
}

TEST(Format, DoublesAreRoundedToTheNearestFloat)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float flt_max = std::numeric_limits<float>::max();
	struct Case {
		double v;
		float single;
	};
	const Case cases[] = {
	    {0.1, 0.1f},
	    {16777217.0, 16777216.0f},    // a tie, to even
	    {16777219.0, 16777220.0f},    // a tie, to even, upwards
	    {3.4e39, inf},
	    {-3.4e39, -inf},
	    {0x1.ffffffp127, inf},        // halfway to 2^128: to even, i.e. infinity
	    {0x1.fffffefffffffp127, flt_max},
	    {-0x1.fffffefffffffp127, -flt_max},
	    {1e-50, 0.0f},
	    {-1e-50, -0.0f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.v);
		const float got = to_single(c.v);
		EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.single));
	}
	EXPECT_TRUE(std::isnan(to_single(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Format, MemberLineTakesTheKeysFromFixedPlaces)
{
	char buf[max_line_len];
	char *end = put_member_line(buf, "dxq_abc_def_rest", -2.25f);
	EXPECT_EQ(std::string(buf, end), "_ab _de -2.250000\n");
}

std::string name(Ending e)
{
	switch (e) {
	case Ending::whole:
		return "whole";
	case Ending::no_line_feed:
		return "no line feed";
	case Ending::no_end_keyword:
		return "no end keyword";
	case Ending::unknown:
		return "unknown";
	}
	return "?";
}

TEST(EndRule, WholeTexts)
{
	struct Case {
		const char *text;
		Ending is;
	};
	const Case cases[] = {
	    {"minimize\nend\n", Ending::whole},
	    {"end\n", Ending::whole},
	    {"END\r\n", Ending::whole},
	    {"x\n  eNd  \\ closing\n\n \t\n\\ trailer\n", Ending::whole},
	    {"x\nend\t\f\v\n", Ending::whole},
	    {"x\nend", Ending::no_line_feed},
	    {"x\nen", Ending::no_line_feed},
	    {"x\nend_cap", Ending::no_line_feed},
	    {"x\nend_cap: y <= 1\n", Ending::no_end_keyword},
	    {"x\nend x\n", Ending::no_end_keyword},
	    {"x\nen\n", Ending::no_end_keyword},
	    {"x\nendd\n", Ending::no_end_keyword},
	    {"x\n\\ end\n", Ending::no_end_keyword},
	    {"x\ne n d\n", Ending::no_end_keyword},
	    {"\n\n", Ending::no_end_keyword},
	    {"", Ending::no_end_keyword},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(name(ending(c.text, true)), name(c.is));
	}
}

TEST(EndRule, WindowsThatBeganInsideTheText)
{
	// The window holds only the last bytes: what lies before its first
	// line feed may be the end of a longer line, and a window of blank
	// and comment lines says nothing of the end.
	struct Case {
		const char *window;
		Ending is;
	};
	const Case cases[] = {
	    {"d\n", Ending::unknown},          // maybe "end", maybe "x_end"
	    {"\nend\n", Ending::whole},
	    {"nd\nend\n", Ending::whole},
	    {"\n\n\n", Ending::unknown},      // began at a line feed
	    {"  \n  \n", Ending::unknown},
	    {"ment\n\\ comment\n", Ending::unknown},
	    {"\n\\ comment\n", Ending::unknown},
	    {"xyz\nc: x >= 1\n", Ending::no_end_keyword},
	    {"xyz\nend", Ending::no_line_feed},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.window);
		EXPECT_EQ(name(ending(c.window, false)), name(c.is));
	}
}

// The tail of text as dxdy keeps it when it reads it in pieces of n.
Tail tail_of(const std::string &text, std::size_t n)
{
	Tail t;
	for (std::size_t at = 0; at < text.size(); at += n)
		keep(t, text.data() + at, std::min(n, text.size() - at));
	return t;
}

TEST(EndRule, TailKeepsTheLastKiBWhateverThePieces)
{
	const std::size_t kib = sizeof Tail{}.text;
	std::mt19937 random(7);
	for (const std::size_t size : {0ul, 1ul, kib - 1, kib, kib + 1, 3 * kib + 5}) {
		std::string text(size, ' ');
		for (char &c : text)
			c = static_cast<char>('a' + random() % 26);
		for (const std::size_t n : {1ul, 3ul, 7ul, kib - 1, kib, kib + 1, 5000ul}) {
			SCOPED_TRACE(::testing::Message() << size << " bytes in pieces of " << n);
			const Tail t = tail_of(text, n);
			EXPECT_EQ(std::string(t.window()), text.substr(size - std::min(size, kib)));
			EXPECT_EQ(t.from_start, size <= kib);
		}
	}
}

TEST(EndRule, WindowBoundaryAroundOneKiB)
{
	// A whole model and then blank lines, so that the kept KiB begins
	// just before, at, or just after a line feed, or at "end" itself.
	const std::size_t kib = sizeof Tail{}.text;
	for (std::size_t blank = kib - 8; blank <= kib + 2; blank++)
		for (const char *last : {"end\n", "e\n"}) {
			const std::string text =
			    std::string("minimize\nobj: x\nsubject to\nc: x >= 1\n") + last +
			    std::string(blank, '\n');
			SCOPED_TRACE(::testing::Message() << last << " then " << blank << " line feeds");
			const Tail t = tail_of(text, 100);
			const Ending e = ending(t.window(), t.from_start);
			if (std::string(last) == "e\n")
				EXPECT_NE(name(e), "whole");
			else
				EXPECT_TRUE(e == Ending::whole || e == Ending::unknown) << name(e);
		}
}

// GLPK's default simplex calls x = 0 optimal in the first model, with the
// penalty hiding x's cost, and in the second it uses the dearer route; the
// check fails both. Each needs one iteration to reach the optimum. Where
// the exact solve may take none, the finish fails, and the problem holds
// the default solve's solution and basis as they were.
TEST(Check, ExactSolveThatReachesItsBoundEndsWithoutAnOptimum)
{
	glp_term_out(GLP_OFF);
	struct Case {
		const char *model;
		int bound;
		double obj;
		const char *failure;
		const char *detail;
	};
	const char *hidden = "minimize\nobj: - x + 1e11 z\nsubject to\nc: x <= 1\nend\n";
	const char *span = "minimize\nobj: 100.000005 a + 100 b + 5e11 u\nsubject to\n"
			   "dem: a + b + u >= 1000\nend\n";
	const Case cases[] = {
	    {hidden, 0, 0, "GLPK's optimum failed its optimality check",
	     " (dual bound error 1 at x); the exact solve stopped at its limit of 0 iterations"},
	    {hidden, 100, -1, nullptr, ""},
	    {span, 0, 100000.005, "GLPK's optimum failed its optimality check",
	     " (dual bound error 5e-06 at b); the exact solve stopped at its limit of 0 "
	     "iterations"},
	    {span, 100, 100000, nullptr, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.detail);
		char path[] = "/tmp/dxdy-unit-XXXXXX";
		const int fd = mkstemp(path);
		ASSERT_NE(fd, -1);
		const std::string model = c.model;
		ASSERT_EQ(write(fd, model.data(), model.size()), static_cast<ssize_t>(model.size()));
		ASSERT_EQ(close(fd), 0);
		const Prob prob(glp_create_prob());
		ASSERT_EQ(glp_read_lp(prob.get(), nullptr, path), 0);
		unlink(path);
		const Outcome solved = solve(prob.get());
		std::vector<int> basis;
		for (int j = 1; j <= glp_get_num_cols(prob.get()); j++)
			basis.push_back(glp_get_col_stat(prob.get(), j));
		const Outcome o = check_optimum(prob.get(), solved, c.bound);
		EXPECT_EQ(o.failure == nullptr ? "" : std::string(o.failure),
			  c.failure == nullptr ? "" : c.failure);
		EXPECT_EQ(std::string(o.detail), c.detail);
		EXPECT_EQ(report(o), c.failure == nullptr ? 0 : 2);
		// What the problem holds is what the files get.
		EXPECT_NEAR(glp_get_obj_val(prob.get()), c.obj, 1e-9 * std::fabs(c.obj));
		for (int j = 1; c.failure != nullptr && j <= glp_get_num_cols(prob.get()); j++) {
			EXPECT_EQ(glp_get_col_stat(prob.get(), j), basis[j - 1]) << j;
		}
		// 10 iterations a row: a 20-row model has 1200.
		for (int rows = glp_get_num_rows(prob.get()); rows < 20; rows++)
			glp_add_rows(prob.get(), 1);
		EXPECT_EQ(exact_iteration_bound(prob.get()), 1200);
	}
	glp_term_out(GLP_ON);
}

// 10000 and 20 for each row and column, or one for each where the rows
// are in tiny units, and never beyond what GLPK's int takes: a model of
// two hundred million columns would overflow it.
TEST(Check, SimplexIterationBound)
{
	EXPECT_EQ(simplex_iteration_bound(4, 3, false), 10140);
	EXPECT_EQ(simplex_iteration_bound(4, 3, true), 7);
	EXPECT_EQ(simplex_iteration_bound(1, 2147474, false), 42959500);
	EXPECT_EQ(simplex_iteration_bound(1, 100000000, false), 2000010020);
	EXPECT_EQ(simplex_iteration_bound(1, 200000000, false), INT_MAX);
	EXPECT_EQ(simplex_iteration_bound(100000000, 100000000, false), INT_MAX);
	EXPECT_EQ(simplex_iteration_bound(1LL << 30, 1LL << 30, true), INT_MAX);
}

// The median row's largest coefficient decides: one row in ordinary
// units among rows in millionths does not make a model ordinary.
TEST(Check, RowsInTinyUnits)
{
	struct Case {
		std::vector<double> largest; // each row's, beside smaller ones
		bool tiny;
	};
	const Case cases[] = {
	    {{1e-6, 1e-6, 1}, true},
	    {{1, 1, 1e-6}, false},
	    {{1e-3}, true},
	    {{1.1e-3, 1e-9}, false}, // the median of two is the larger
	    {{}, false},
	};
	for (const Case &c : cases) {
		const Prob prob(glp_create_prob());
		glp_prob *P = prob.get();
		glp_add_cols(P, 2);
		for (const double a : c.largest) {
			const int i = glp_add_rows(P, 1);
			const int ind[] = {0, 1, 2};
			const double val[] = {0, a, -a / 10};
			glp_set_mat_row(P, i, 2, ind, val);
		}
		EXPECT_EQ(rows_in_tiny_units(P), c.tiny) << c.largest.size();
	}
}

} // namespace
