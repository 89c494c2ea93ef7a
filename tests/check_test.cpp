// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of the exit status a solve earns: 0 only for an optimum
// that passes the optimality check or is confirmed in exact arithmetic.

#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Check, SolveWithoutOptimumWritesTheFilesAndExitsTwo)
{
	struct Case {
		const char *what;
		const char *model;
		const char *err;
	};
	const Case cases[] = {
	    {"infeasible", R"(minimize
obj: dx_AAA_BBB
subject to
c1: dx_AAA_BBB + dy_CCC_DDD >= 5
c2: dx_AAA_BBB + dy_CCC_DDD <= 3
end
)",
	     "dxdy: no optimal solution: the problem has no feasible solution\n"},
	    {"unbounded", R"(maximize
obj: dx_AAA_BBB + dy_CCC_DDD
subject to
c1: dx_AAA_BBB - dy_CCC_DDD <= 3
end
)",
	     "dxdy: no optimal solution: the problem is unbounded\n"},
	    {"crossed bounds", R"(minimize
obj: dx_AAA_BBB
subject to
c1: dx_AAA_BBB + dy_CCC_DDD >= 1
bounds
5 <= dx_AAA_BBB <= 3
end
)",
	     "dxdy: no optimal solution: some variable has a lower bound "
	     "above its upper bound: glp_simplex: column 1: lb = 5, ub = 3; "
	     "incorrect bounds\n"},
	};
	const auto value = [](const std::string &s) {
		return s == "inf" || s == "-inf" ||
		       s.find_first_not_of("-0123456789.") == std::string::npos;
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		box.put("dxf.txt", "stale\n");
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, 2) << o.out;
		EXPECT_EQ(o.err, c.err);
		std::string dxf = box.get("dxf.txt").value_or("");
		std::string dyf = box.get("dyf.txt").value_or("");
		std::string obj = box.get("obj.txt").value_or("");
		ASSERT_EQ(dxf.rfind("AAA BBB ", 0), 0u) << dxf;
		ASSERT_EQ(dyf.rfind("CCC DDD ", 0), 0u) << dyf;
		EXPECT_EQ(lines_of(dxf).size(), 1u);
		EXPECT_EQ(lines_of(dyf).size(), 1u);
		EXPECT_EQ(lines_of(obj).size(), 1u);
		EXPECT_TRUE(value(lines_of(dxf)[0].substr(8))) << dxf;
		EXPECT_TRUE(value(lines_of(dyf)[0].substr(8))) << dyf;
		EXPECT_TRUE(value(lines_of(obj)[0])) << obj;
	}
}

// A transport model as model generators write them: 6 sources, 6
// destinations, costs 1 to 50, and each destination's unmet demand,
// dy_UNM_D0j, bought at the penalty m. Supply covers demand, so the
// optimum buys none, and its cost is that of the plan alone.
std::string big_m_transport(unsigned seed, const char *m)
{
	constexpr int n = 6;
	std::mt19937 rng(seed);
	const auto draw = [&](unsigned lo, unsigned hi) {
		return std::to_string(lo + rng() % (hi - lo + 1));
	};
	const auto flow = [](int i, int j) {
		return "dx_S0" + std::to_string(i) + "_D0" + std::to_string(j);
	};
	std::string cost = "minimize\ncost:", rows = "subject to\n";
	for (int i = 0; i < n; i++) {
		rows += "sup_S0" + std::to_string(i) + ":";
		for (int j = 0; j < n; j++) {
			cost += " + " + draw(1, 50) + " " + flow(i, j);
			rows += " + " + flow(i, j);
		}
		cost += "\n";
		rows += " <= " + draw(60, 100) + "\n";
	}
	for (int j = 0; j < n; j++) {
		const std::string unmet = "dy_UNM_D0" + std::to_string(j);
		cost += " + " + std::string(m) + " " + unmet + "\n";
		rows += "dem_D0" + std::to_string(j) + ":";
		for (int i = 0; i < n; i++)
			rows += " + " + flow(i, j);
		rows += " + " + unmet + " >= " + draw(10, 60) + "\n";
	}
	return cost + rows + "end\n";
}

TEST(Check, StatusZeroOnlyForAnOptimumThatPassesTheOptimalityCheck)
{
	// GLPK's default simplex calls each of these optimal, and all but the
	// first are not: it prices with the objective scaled by its largest
	// coefficient, so a penalty of 1e10 hides a cost difference of 1;
	// and bounds of 1e30 wreck its primal values. The optima are
	// glpsol --exact's. One has none: the exact solve finds it unbounded,
	// and the files hold what GLPK then held.
	const std::string failed = "dxdy: GLPK's optimum failed its optimality check (";
	const std::string solved = "); solved again in exact arithmetic\n";
	struct Case {
		std::string what;
		std::string model;
		int status;
		const char *obj;
		std::string err; // its start, or all of it when it ends the line
	};
	const Case cases[] = {
	    {"passes the check", big_m_transport(1, "1e10"), 0, "2027.000000\n", ""},
	    {"penalty hides the cost", R"(minimize
obj: - x + 1e11 z
subject to
c: x <= 1
end
)",
	     0, "-1.000000\n", failed + "dual bound error 1 at x" + solved},
	    {"unbounded in exact arithmetic", R"(minimize
obj: - x + 1e11 z
subject to
c: x - y <= 1
end
)",
	     2, "-1.000000\n",
	     "dxdy: no optimal solution: GLPK's optimum failed its optimality check "
	     "(dual bound error 1 at x); solved again in exact arithmetic: the "
	     "problem is unbounded\n"},
	    {"huge finite bound", R"(maximize
obj: x + 2 y
subject to
c: x + y <= 8
bounds
-2 <= x <= 3
-1e30 <= y <= 1e30
end
)",
	     0, "18.000000\n", failed + "primal equality error 0.909 at c" + solved},
	    {"transport 10, M 1e10", big_m_transport(10, "1e10"), 0, "1669.000000\n", failed},
	    {"transport 3, M 1e11", big_m_transport(3, "1e11"), 0, "1731.000000\n", failed},
	    {"transport 4, M 1e11", big_m_transport(4, "1e11"), 0, "1608.000000\n", failed},
	    {"transport 8, M 1e12", big_m_transport(8, "1e12"), 0, "603.000000\n", failed},
	    {"transport 12, M 1e12", big_m_transport(12, "1e12"), 0, "1729.000000\n", failed},
	    // Costs from 1e-6 to 1e6: GLPK's wrong answer, 155430560, passes
	    // the check, as its reduced costs are tiny beside the costs; the
	    // span of the costs alone sends it to the exact solve.
	    {"costs span 1e12", R"(minimize
obj: 1e-6 dx_SCL_001 + 1e6 dx_SCL_002 + 12345.678 dy_SCL_003
subject to
ca: 1e5 dx_SCL_001 + 1e-5 dz_SCL_002 >= 15555555
cb: 3.3e-3 dx_SCL_002 + 7e7 dy_SCL_003 >= 2.5e2
cc: dx_SCL_001 - dx_SCL_002 + dy_SCL_003 = 0.125
end
)",
	     0, "0.044092\n",
	     "dxdy: GLPK's optimum was not optimal in exact arithmetic (the objective's "
	     "costs span 1e+12); solved again in exact arithmetic\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, c.status) << o.err;
		EXPECT_EQ(box.get("obj.txt"), c.obj);
		if (c.err.empty() || c.err.ends_with("\n")) {
			EXPECT_EQ(o.err, c.err);
		} else {
			EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
			EXPECT_TRUE(o.err.ends_with(solved)) << o.err;
			EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
		}
	}
}

} // namespace
