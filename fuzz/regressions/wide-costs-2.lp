\ Costs from 1e-6 to 1e6: GLPK's defaults call a wrong answer optimal, and it passes the
\ optimality check (dual bound errors under 1e-3); the span of the costs sends it to the exact solve.
minimize
obj: 1e-6 dx_SCL_001 + 1e6 dx_SCL_002 + 12345.678 dy_SCL_003
subject to
ca: 1e5 dx_SCL_001 + 1e-5 dZ_SCL_002 >= 15555555
cb: 3.3e-3 dx_SCL_002 + 7e7 dy_SCL_003 >= 2.5e2
cc: dx_SCL_001 - dx_SCL_002 + dy_SCL_003 = 0.125
end
