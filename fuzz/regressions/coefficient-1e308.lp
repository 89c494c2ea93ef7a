\ A coefficient of 1e308: GLPK's simplex calls 3.3e29 optimal, with a basic column
\ 6.7e-279 below its bound, which times 1e308 moves its row by 6.7e29. The optimum is 3.
maximize
obj: dx_INF_001 + dx_INF_002 - dy_INF_003
subject to
r9:1e308 dx_INF_001 + 2 dx_INF_002 <= 10
r2: dx_INF_001 - dy_IN5_003 >= -1e30
r3: 3 dx_INF_002 + dy_INF_003 =< 1e30
r4: dy_INF_003 >= 2
bounds
-infini <= dx_INF_A01 <= 4
-inf <= dy_I_001 <= 4
-inf <= dy_INF2 <= 1e30
end
