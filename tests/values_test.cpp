// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of a solved model's files: which names give lines, the
// keys, the values as single precision through "%f", and their order.

#include "support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Solve, WritesTheThreeFilesOfAnOptimalSolution)
{
	Sandbox box;
	Outcome o = box.run(transport);
	EXPECT_EQ(o.exit_code, 0);
	EXPECT_EQ(o.err, "");
	EXPECT_NE(o.out.find("OPTIMAL"), std::string::npos) << o.out;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

TEST(Solve, EveryShippedExampleSolvesToAnOptimum)
{
	int seen = 0;
	for (const fs::directory_entry &e : fs::directory_iterator(EXAMPLES_DIR)) {
		if (e.path().extension() != ".lp")
			continue;
		SCOPED_TRACE(e.path().filename().string());
		seen++;
		Sandbox box;
		Outcome o = box.run(slurp(e.path()));
		EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
		EXPECT_EQ(o.err, "");
		EXPECT_FALSE(box.get("dxf.txt").value_or("").empty());
		EXPECT_FALSE(box.get("dyf.txt").value_or("").empty());
	}
	EXPECT_GE(seen, 2);
}

TEST(Names, KeysAreReadFromFixedPositionsAndFamiliesAreCaseSensitive)
{
	struct Case {
		const char *name;
		const char *dxf; // the line it gives in dxf.txt, if any
		const char *dyf; // the line it gives in dyf.txt, if any
	};
	const Case cases[] = {
	    {"dx_001_002", "001 002 1.500000\n", ""},
	    {"dy_017_250", "", "017 250 1.500000\n"},
	    {"dxA001B002", "001 002 1.500000\n", ""},
	    {"dxq_abc_def", "_ab _de 1.500000\n", ""},
	    {"dx_001_002_extra", "001 002 1.500000\n", ""},
	    {"dx!#$%&()/", "#$% ()/ 1.500000\n", ""},
	    {"dy.a.b.c.d", "", "a.b c.d 1.500000\n"},
	    {"Dx_003_004", "", ""},
	    {"dX_003_004", "", ""},
	    {"DY_003_004", "", ""},
	    {"dY_003_004", "", ""},
	    {"dz_003_004", "", ""},
	    {"xdx_03_004", "", ""},
	};
	std::vector<Fixed> vars;
	std::string dxf, dyf;
	for (const Case &c : cases) {
		vars.push_back({c.name, "1.5"});
		dxf += c.dxf;
		dyf += c.dyf;
	}
	Sandbox box;
	Outcome o = box.run(fixed_model(vars));
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(box.get("dxf.txt"), dxf);
	EXPECT_EQ(box.get("dyf.txt"), dyf);
}

TEST(Names, ShortFamilyNameIsSkippedWithAWarning)
{
	Sandbox box;
	Outcome o = box.run(short_names);
	EXPECT_EQ(o.exit_code, 0) << o.out;
	EXPECT_EQ(o.err, short_names_err);
	expect_files(box, short_names_dxf, "", "0.000000\n");
}

TEST(Values, AreRoundedToSinglePrecisionBeforeFormatting)
{
	struct Case {
		const char *value; // as written in the model
		const char *text;  // as written to dxf.txt
	};
	const Case cases[] = {
	    {"1.5", "1.500000"},
	    {"-2.25", "-2.250000"},
	    {"0", "0.000000"},
	    {"0.1", "0.100000"},
	    {"123456.789", "123456.789062"},
	    {"16777217", "16777216.000000"},
	    {"1234567.891", "1234567.875000"},
	    // Formatting the double instead of the float would give
	    // 0.000003: the float is 2.49999994e-06.
	    {"2.5e-6", "0.000002"},
	    {"1.5e-6", "0.000002"},
	    {"-1e-9", "-0.000000"},
	    {"-4e-7", "-0.000000"},
	    {"1e-50", "0.000000"},
	    {"1e30", "1000000015047466219876688855040.000000"},
	    // 2^128 - 2^103 is where rounding to float overflows; the
	    // double just below it still rounds to FLT_MAX.
	    {"3.4028235677973362e+38",
	     "340282346638528859811704183484516925440.000000"},
	    {"-3.4028235677973362e+38",
	     "-340282346638528859811704183484516925440.000000"},
	    {"3.4028235677973366e+38", "inf"},
	    {"-3.4028235677973366e+38", "-inf"},
	    {"3.4e39", "inf"},
	    {"-3.4e39", "-inf"},
	    {"1e300", "inf"},
	};
	std::vector<Fixed> vars;
	for (std::size_t i = 0; i < std::size(cases); i++) {
		vars.push_back({"dx_" + key(i) + "_val", cases[i].value});
	}
	Sandbox box;
	Outcome o = box.run(fixed_model(vars));
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	std::vector<std::string> lines = lines_of(box.get("dxf.txt").value_or(""));
	ASSERT_EQ(lines.size(), std::size(cases));
	for (std::size_t i = 0; i < lines.size(); i++) {
		EXPECT_EQ(lines[i], key(i) + " val " + cases[i].text)
		    << "value " << cases[i].value;
	}
}

// A value as the model gives it, and the float that dxdy must write for it.
struct Sample {
	double value;
	float single;
};

// Values over the whole float range, from a fixed seed: the edges of the
// range, then random float bit patterns (subnormals among them), random
// doubles that need rounding, and integers past 2^24.
std::vector<Sample> float_range_samples()
{
	constexpr float inf = std::numeric_limits<float>::infinity();
	constexpr float max = std::numeric_limits<float>::max();
	std::vector<Sample> s = {
	    {0.0, 0.0f},
	    {-0.0, -0.0f},
	    {0x1p-149, 0x1p-149f}, // smallest subnormal
	    {-0x1p-149, -0x1p-149f},
	    {0x1.fffffcp-127, 0x1.fffffcp-127f}, // largest subnormal
	    {0x1p-126, 0x1p-126f},               // smallest normal
	    {0x1p-150, 0.0f},                    // halfway: to even, zero
	    {0x1.000002p-150, 0x1p-149f},
	    {-0x1p-151, -0.0f},
	    {16777217.0, 16777216.0f}, // past 2^24, ties to even
	    {16777219.0, 16777220.0f},
	    {-16777217.0, -16777216.0f},
	    // A tie in the sixth decimal, which "%f" rounds to even.
	    {0x1p-7, 0x1p-7f},
	    {0x3p-7, 0x3p-7f},
	    {-0x5p-7, -0x5p-7f},
	    {0x1.00008p16, 0x1.00008p16f},
	    // Rounding that carries into the whole part, and values on
	    // either side of half a millionth and of 2^64.
	    {0x1.fffffep-1, 0x1.fffffep-1f},
	    {-0x1.fffffep-1, -0x1.fffffep-1f},
	    {0x1.fffffep-2, 0x1.fffffep-2f},
	    {5e-7f, 5e-7f},
	    {0x1.0c6f78p-21, 0x1.0c6f78p-21f},
	    {0x1.0c6f7cp-21, 0x1.0c6f7cp-21f},
	    {0x1p-21, 0x1p-21f},
	    {0x1p-20, 0x1p-20f},
	    {0x1.fffffep63, 0x1.fffffep63f},
	    {0x1p64, 0x1p64f},
	    {-0x1p64, -0x1p64f},
	    {max, max},
	    {-max, -max},
	    // The largest double below 2^128 - 2^103 still rounds to
	    // FLT_MAX; from there on it is infinity.
	    {0x1.fffffefffffffp127, max},
	    {-0x1.fffffefffffffp127, -max},
	    {0x1.ffffffp127, inf},
	    {-0x1.ffffffp127, -inf},
	    {0x1p128, inf},
	    {-0x1p128, -inf},
	    {1e300, inf},
	    {-1e300, -inf},
	};

	std::mt19937_64 rng(20261214);
	const auto sign = [&rng](std::uint64_t bits) {
		return rng() & 1 ? bits | std::uint64_t{1} << 63 : bits;
	};
	for (int i = 0; i < 40000; i++) {
		// Any finite float.
		std::uint32_t bits = static_cast<std::uint32_t>(rng());
		if ((bits >> 23 & 0xff) == 0xff)
			bits &= ~(std::uint32_t{1} << 30);
		const float f = std::bit_cast<float>(bits);
		s.push_back({f, f});

		// A double of a magnitude from 2^-160 to just under 2^127,
		// with all 52 bits of its fraction random.
		const std::uint64_t exponent = 1023 - 160 + rng() % 287;
		const double d = std::bit_cast<double>(
		    sign(exponent << 52 | rng() >> 12));
		s.push_back({d, static_cast<float>(d)});

		// An integer from 2^24 to 2^53.
		const double n = static_cast<double>(
		    std::int64_t{1} << 24 | static_cast<std::int64_t>(rng() >> 11));
		const double m = rng() & 1 ? -n : n;
		s.push_back({m, static_cast<float>(m)});
	}
	return s;
}

TEST(Values, EveryLineIsWhatPrintfWritesForTheFloat)
{
	// %.17g carries every double into the model text exactly.
	const std::vector<Sample> samples = float_range_samples();
	std::vector<Fixed> vars;
	std::string dxf, dyf;
	char buf[64];
	for (std::size_t i = 0; i < samples.size(); i++) {
		const std::string keys = key(i / 1000) + "_" + key(i);
		const bool x = i % 2 == 0;
		std::snprintf(buf, sizeof buf, "%.17g", samples[i].value);
		vars.push_back({(x ? "dx_" : "dy_") + keys, buf});
		std::snprintf(buf, sizeof buf, "%f",
			      static_cast<double>(samples[i].single));
		(x ? dxf : dyf) += key(i / 1000) + " " + key(i) + " " + buf + "\n";
	}
	Sandbox box;
	Outcome o = box.run(fixed_model(vars));
	ASSERT_EQ(o.exit_code, 0) << o.err;

	// Report the first few lines that differ, not all of them.
	const auto compare = [](const std::string &got, const std::string &want) {
		const std::vector<std::string> g = lines_of(got), w = lines_of(want);
		ASSERT_EQ(g.size(), w.size());
		int wrong = 0;
		for (std::size_t k = 0; k < g.size(); k++)
			if (g[k] != w[k] && ++wrong <= 10)
				ADD_FAILURE() << "line " << k + 1 << ": got " << g[k]
					      << ", want " << w[k];
		EXPECT_EQ(wrong, 0);
	};
	compare(box.get("dxf.txt").value_or(""), dxf);
	compare(box.get("dyf.txt").value_or(""), dyf);
}

TEST(Values, ObjectiveIsRoundedTheSameWay)
{
	const std::pair<const char *, const char *> cases[] = {
	    {"123456.789", "123456.789062\n"},
	    {"16777217", "16777216.000000\n"},
	    {"-1e-9", "-0.000000\n"},
	    {"3.4e39", "inf\n"},
	    {"-3.4e39", "-inf\n"},
	};
	for (const auto &[value, text] : cases) {
		SCOPED_TRACE(value);
		Sandbox box;
		Outcome o = box.run(std::string("minimize\nobj: w\nsubject to\n"
						"c: u >= 0\nbounds\nw = ") +
				    value + "\nend\n");
		EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
		EXPECT_EQ(box.get("obj.txt"), text);
	}
}

TEST(Order, LinesFollowTheOrderInWhichVariablesAreFirstNamed)
{
	// Named first in the objective, a constraint, the bounds, and the
	// general, binary and integer sections; never sorted by name.
	Sandbox box;
	Outcome o = box.run(R"(maximize
obj: dx_ZZZ_001
subject to
c1: dx_ZZZ_001 + dy_YYY_002 + dx_YYY_002 <= 1
bounds
dx_MMM_003 = 3
dy_AAA_003 = 4
general
dx_BBB_004
binary
dx_CCC_005
integer
dy_AAA_006
dx_AAA_006
end
)");
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	EXPECT_EQ(box.get("dxf.txt"), "ZZZ 001 1.000000\n"
				      "YYY 002 0.000000\n"
				      "MMM 003 3.000000\n"
				      "BBB 004 0.000000\n"
				      "CCC 005 0.000000\n"
				      "AAA 006 0.000000\n");
	EXPECT_EQ(box.get("dyf.txt"), "YYY 002 0.000000\n"
				      "AAA 003 4.000000\n"
				      "AAA 006 0.000000\n");
}

TEST(Relaxation, IntegerAndBinaryVariablesMayTakeFractionalValues)
{
	Sandbox box;
	Outcome o = box.run(R"(maximize
obj: dx_GEN_INT + dy_BIN_ARY
subject to
c1: 2 dx_GEN_INT <= 3
c2: 2 dy_BIN_ARY <= 1
general
dx_GEN_INT
binary
dy_BIN_ARY
end
)");
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	expect_files(box, "GEN INT 1.500000\n", "BIN ARY 0.500000\n",
		     "2.000000\n");
}

} // namespace
