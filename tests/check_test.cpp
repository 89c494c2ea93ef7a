// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of the exit status a solve earns: 0 only for an optimum
// that passes the optimality check or is confirmed in exact arithmetic.

#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
	    // The costs overflow double precision, and so would the objective,
	    // but it is the solve's own failure that is said.
	    {"unbounded, costs near overflow", R"(maximize
obj: 1e308 dx_AAA_BBB + 1e308 dy_CCC_DDD
subject to
c1: dx_AAA_BBB - dy_CCC_DDD <= 3
end
)",
	     "dxdy: no optimal solution: the problem is unbounded\n"},
	    // The optimum's objective, -1e309, overflows double precision:
	    // GLPK holds an infinity, which is no answer.
	    {"objective overflows", R"(minimize
obj: - 1e308 dx_AAA_BBB + dy_CCC_DDD
subject to
c: dx_AAA_BBB + dy_CCC_DDD <= 10
end
)",
	     "dxdy: no optimal solution: the objective is not a finite number "
	     "in double precision\n"},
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

// The routes from two to five suppliers to one hub, the dearer named
// first, at the costs given, and the hub's unmet demand of 1000 bought at
// the penalty m; each route capped at the demand where capped.
std::string hub(std::vector<const char *> costs, const char *m, bool capped)
{
	std::string obj = "minimize\nobj:", dem = "subject to\ndem:", bounds = "bounds\n";
	for (std::size_t i = 0; i < costs.size(); i++) {
		const std::string route = "dx_" + std::string(3, static_cast<char>('A' + i)) + "_HUB";
		obj += std::string(" + ") + costs[i] + " " + route;
		dem += " + " + route;
		bounds += route + " <= 1000\n";
	}
	obj += std::string(" + ") + m + " dy_UNM_HUB\n";
	dem += " + dy_UNM_HUB >= 1000\n";
	return obj + dem + (capped ? bounds : "") + "end\n";
}

TEST(Check, StatusZeroOnlyForAnOptimumThatPassesTheOptimalityCheck)
{
	// GLPK's default simplex calls each of these optimal, and all but the
	// first are not: it prices with the objective scaled by its largest
	// coefficient, so a penalty of 1e10 hides a cost difference of 1;
	// and bounds of 1e30 wreck its primal values. The optima are
	// glpsol --exact's. One has none: the exact solve finds it unbounded,
	// and the files keep GLPK's answer. logs: the solves whose log is on
	// standard output; the finish's and the exact solve's only where the
	// check failed. Where the finish's optimum passes the check and the
	// costs span less than 1e9, no exact solve runs.
	const std::string failed = "dxdy: GLPK's optimum failed its optimality check (";
	const std::string finished =
	    "); finished with a tight tolerance and confirmed in exact arithmetic\n";
	const std::string solved = "); solved again in exact arithmetic\n";
	const std::string passes =
	    "); finished with a tight tolerance on the scaled model, where it passes\n";
	struct Case {
		std::string what;
		std::string model;
		int status;
		const char *obj;
		std::string err; // its start, or all of it when it ends the line
		int logs;
	};
	const Case cases[] = {
	    {"passes the check", big_m_transport(1, "1e10"), 0, "2027.000000\n", "", 1},
	    {"penalty hides the cost", R"(minimize
obj: - x + 1e11 z
subject to
c: x <= 1
end
)",
	     0, "-1.000000\n", failed + "dual bound error 1 at x" + finished, 3},
	    // The last row, named as such.
	    {"on the last row", R"(minimize
obj: - x + 1e11 z
subject to
c: z >= 0
r: x >= 1
bounds
x <= 5
end
)",
	     0, "-5.000000\n", failed + "dual bound error 1 at r" + finished, 3},
	    // The tight finish, too, ends unbounded, from the default solve's
	    // basis and from GLPK's own: the exact solve starts from the
	    // default solve's. The files keep GLPK's answer.
	    {"unbounded in exact arithmetic", R"(minimize
obj: - x + 1e11 z
subject to
c: x - y <= 1
end
)",
	     2, "0.000000\n",
	     "dxdy: no optimal solution: GLPK's optimum failed its optimality check "
	     "(dual bound error 1 at x); solved again in exact arithmetic: the "
	     "problem is unbounded\n",
	     4},
	    {"huge finite bound", R"(maximize
obj: x + 2 y
subject to
c: x + y <= 8
bounds
-2 <= x <= 3
-1e30 <= y <= 1e30
end
)",
	     0, "18.000000\n", failed + "dual bound error 2 at c" + finished, 3},
	    // The row's error is 1 in 2e16, the rounding of y's bound: what
	    // gives it away is what the row's dual, 2, would gain.
	    {"huge finite bound, small error", R"(maximize
obj: x + 2 y
subject to
c: x + y <= 99
bounds
-2 <= x <= 3
-1e16 <= y <= 1e16
end
)",
	     0, "200.000000\n", failed + "dual bound error 2 at c" + finished, 3},
	    {"transport 10, M 1e10", big_m_transport(10, "1e10"), 0, "1669.000000\n", failed, 3},
	    {"transport 3, M 1e11", big_m_transport(3, "1e11"), 0, "1731.000000\n", failed, 3},
	    {"transport 4, M 1e11", big_m_transport(4, "1e11"), 0, "1608.000000\n", failed, 3},
	    {"transport 8, M 1e12", big_m_transport(8, "1e12"), 0, "603.000000\n", failed, 3},
	    {"transport 12, M 1e12", big_m_transport(12, "1e12"), 0, "1729.000000\n", failed, 3},
	    // GLPK's check skips a capped column's dual bound: it had 1050.
	    {"capped routes", hub({"1.05", "1"}, "1e9", true), 0, "1000.000000\n",
	     failed + "dual bound error 0.05 at dx_BBB_HUB" + passes, 2},
	    // A reduced cost of 5e-4 passed a threshold of 1e-3: 1000.5.
	    {"uncapped routes", hub({"1.0005", "1"}, "1e9", false), 0, "1000.000000\n",
	     failed + "dual bound error 0.0005 at dx_BBB_HUB" + passes, 2},
	    // 1e-6 is 3.3e-7 of the terms of its reduced cost, 1 + 1 +
	    // 1.000001. Scaled by 1e6, it is below even the tight finish's
	    // tolerance: the exact solve takes the step.
	    {"over its share of the terms", hub({"1.000001", "1"}, "1e9", false), 0,
	     "1000.000000\n", failed + "dual bound error 1e-06 at dx_BBB_HUB" + solved, 3},
	    // 5e-6 would gain 0.005 of 100000.005, 5e-8 of it: more than a
	    // plan of the optimum's can.
	    {"a difference of 5e-8 beside a penalty", hub({"100.000005", "100"}, "5e11", false), 0,
	     "100000.000000\n", failed + "dual bound error 5e-06 at dx_BBB_HUB" + solved, 3},
	    // Costs from 1e-6 to 1e6: GLPK's wrong answer, 155430560, has a
	    // reduced cost of 1e-4 on a column it left at zero. The finish
	    // on the scaled model finds the optimum.
	    {"costs from 1e-6 to 1e6", R"(minimize
obj: 1e-6 dx_SCL_001 + 1e6 dx_SCL_002 + 12345.678 dy_SCL_003
subject to
ca: 1e5 dx_SCL_001 + 1e-5 dz_SCL_002 >= 15555555
cb: 3.3e-3 dx_SCL_002 + 7e7 dy_SCL_003 >= 2.5e2
cc: dx_SCL_001 - dx_SCL_002 + dy_SCL_003 = 0.125
end
)",
	     0, "0.044092\n", failed + "dual bound error 0.0001 at dz_SCL_002" + finished, 3},
	    // Models in other units. A row in hundred-millionths: x = 0
	    // misses it by 5e-8, which GLPK's tolerance of 1e-7 lets pass.
	    {"a row in tiny units", "minimize\nobj: x\nsubject to\nc: 1e-8 x >= 5e-8\nend\n", 0,
	     "5.000000\n", failed + "primal bound error 1 at c" + passes, 2},
	    // Costs of 1e-8 a unit: a reduced cost of 1e-8 is below GLPK's
	    // tolerance, and the dearer x was bought.
	    {"tiny unit costs", "minimize\nobj: 2e-8 x + 1e-8 y\nsubject to\nc: x + y >= 1e8\nend\n",
	     0, "1.000000\n", failed + "dual bound error 1e-08 at y" + passes, 2},
	    // Priced per gram: the dearer supplier, 24% more.
	    {"priced per gram", R"(minimize
obj: 2.188e-08 dx_S00_D00 + 1.719e-08 dx_S01_D00
subject to
sup0: dx_S00_D00 <= 284200
sup1: dx_S01_D00 <= 204900
dem0: dx_S00_D00 + dx_S01_D00 >= 228100
end
)",
	     0, "0.004030\n", failed + "dual bound error 4.69e-09 at dx_S01_D00" + passes, 2},
	    // A cost difference of 9e-8: 1000000.09 would be written
	    // 1000000.062500.
	    {"a cost difference of 9e-8", R"(minimize
obj: 1.00000009 dx_AAA_HUB + dx_BBB_HUB
subject to
dem: dx_AAA_HUB + dx_BBB_HUB >= 1000000
end
)",
	     0, "1000000.000000\n", failed + "dual bound error 9e-08 at dx_BBB_HUB" + passes, 2},
	    // The same with 2e-8 on 1000, which obj.txt cannot show: the plan
	    // is still not an optimum's.
	    {"a difference obj.txt cannot show", hub({"1000.00002", "1000"}, "1e9", false), 0,
	     "1000000.000000\n", failed + "dual bound error 2e-05 at dx_BBB_HUB" + passes, 2},
	    // A free route that GLPK left at zero: its reduced cost counts,
	    // whatever side it is on.
	    {"a free route", R"(minimize
obj: 1.0005 dx_AAA_HUB + 1e9 dy_UNM_HUB + dx_BBB_HUB
subject to
dem: dx_AAA_HUB + dx_BBB_HUB + dy_UNM_HUB >= 1000
bounds
dx_BBB_HUB free
end
)",
	     0, "1000.000000\n", failed + "dual bound error 0.0005 at dx_BBB_HUB" + passes, 2},
	    // Costs that agree in their first ten digits: each unit gains 1.
	    {"costs that agree to ten digits", R"(minimize
obj: 10000000000 x - 10000000001 y
subject to
c: y - x <= 0
bounds
x <= 100000
end
)",
	     0, "-100000.000000\n", failed + "dual bound error 1 at x" + finished, 3},
	    // Bounds of 1e16 used as infinity: GLPK's basis is the optimum's,
	    // but x = 1e16 + 499 rounds to 1e16 + 500, and so does the sum of
	    // costs times values. Double precision cannot tell, the exact
	    // simplex confirms the basis, and the objective is taken over the
	    // duals, which do not cancel.
	    {"bounds of 1e16 cancel the objective", R"(maximize
obj: x + y
subject to
c: x + y <= 499
bounds
-1e16 <= y <= 1e16
end
)",
	     0, "499.000000\n", "", 1},
	    // The same, written: the files cannot carry it, and say so.
	    {"written values that cannot carry it", R"(maximize
obj: dx_AAA_BBB + dy_CCC_DDD
subject to
c: dx_AAA_BBB + dy_CCC_DDD <= 499
bounds
-1e16 <= dy_CCC_DDD <= 1e16
end
)",
	     0, "499.000000\n",
	     "dxdy: dxf.txt and dyf.txt cannot carry this answer: single precision moves their "
	     "values' part of the objective by 5.45e+08, beside an objective of 499\n",
	     1},
	};
	const auto logs = [](const std::string &out) {
		int n = 0;
		for (const std::string &line : lines_of(out))
			n += line.starts_with("GLPK Simplex Optimizer") || line.starts_with("glp_exact:");
		return n;
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, c.status) << o.err;
		EXPECT_EQ(box.get("obj.txt"), c.obj);
		EXPECT_EQ(logs(o.out), c.logs) << o.out;
		if (c.err.empty() || c.err.ends_with("\n")) {
			EXPECT_EQ(o.err, c.err);
		} else {
			EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
			EXPECT_TRUE(o.err.ends_with(finished)) << o.err;
			EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
		}
	}
}

// Where GLPK's default solve ends without an optimum, the finish decides:
// status 0 only where the exact simplex confirms one; otherwise 2, with
// the default solve's reason and files.
TEST(Check, FinishDecidesWhereTheSolveEndsWithoutAnOptimum)
{
	struct Case {
		const char *what;
		const char *model;
		int status;
		const char *obj;
		const char *err;
	};
	const Case cases[] = {
	    // GLPK's default simplex cycles on this one without end; the
	    // bound is 10000 iterations and 20 for each row and column. The
	    // scaled model's optimum, 499999970, is confirmed exactly.
	    {"cycling", R"(maximize
obj: 10 dx_AAA_BBB + 10 dy_CCC_DDD
subject to
r1: - 100000000 dy_CCC_DDD - x = 2
r2: 10 dy_CCC_DDD <= 100000000
r3: 2 dx_AAA_BBB - x <= -2
r4: dx_AAA_BBB >= -100000000
bounds
x >= -infini
1 <= dx_AAA_BBB <= 1e30
dy_CCC_DDD >= -1
end
)",
	     0, "499999968.000000\n",
	     "dxdy: GLPK's solve ended without an optimum (the iteration limit was reached "
	     "(10140 iterations; cycling?)); finished on the scaled model and confirmed in "
	     "exact arithmetic\n"},
	    // The exact optimum, x = y = 2, is found, but the row's value,
	    // 2e308 - 2e308, is not a number in double precision: the check
	    // cannot pass it, and GLPK cannot scale the model.
	    {"a row beyond double precision", R"(maximize
obj: dx_AAA_BBB + dy_CCC_DDD
subject to
c: 1e308 dx_AAA_BBB - 1e308 dy_CCC_DDD = 0
bounds
dx_AAA_BBB <= 2
dy_CCC_DDD <= 2
end
)",
	     2, "inf\n",
	     "dxdy: no optimal solution: the iteration limit was reached (10060 iterations; "
	     "cycling?)\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, c.status) << o.err;
		EXPECT_EQ(box.get("obj.txt"), c.obj);
		EXPECT_EQ(o.err, c.err);
	}
}

} // namespace
