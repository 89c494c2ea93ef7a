\ infinite bounds written out, and bounds of 1e30
maximize
obj: dx_INF_001 + dx_INF_002 - dy_INF_003
subject to
r1: dx_INF_001 + 2 dx_INF_002 <= 10
r2: dx_INF_001 - dy_INF_003 >= -1e30
r3: 3 dx_INF_002 + dy_INF_003 =< 1e30
r4: dy_INF_003 >= 2
bounds
-infinity <= dx_INF_001 <= 4
-inf <= dy_INF_003 <= +inf
dx_INF_002 <= 1e30
end
