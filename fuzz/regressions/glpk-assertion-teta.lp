\ A coefficient of 1e308: GLPK's simplex fails an assertion (teta >= 0.0) and aborts; dxdy exits 1.
maximize
obj: dx_INF_001 + dx_INF_002 - dy_INF_003
subject to
r1:1e308 dx_INF_001 + 2 dx_INF_002 <= 10
r2: dx_INF_001 - dy_INF_003 >= -1e30
r3: 3 dx_INF_002 + dy_INF_003 =< 1e30
r4: dy_INF_003 >= 2
bounds
-infini <= dx_INF_001 <= 4
-inf <= dy_INF_003 <= +inf
dx_INF_002 <= 1e30
end
