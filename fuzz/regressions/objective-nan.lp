\ Coefficients of 1e308: the exact solve's optimum, near 3.3e29, has an objective
\ of inf - inf in double precision. dxdy writes it with status 2, not 0.
maximize
obj: - 1e308 dx_AAA_001 - 1e308 dx_BBB_002
subject to
r1: - dx_AAA_001 >= 4
r2: 3 dx_BBB_002 + 3 dx_AAA_001 >= 1e30
r3: - dx_BBB_002 + 2 dx_AAA_001 <= -2
r4: 2 dx_BBB_002 + 100000000 dx_AAA_001 >= 1e29
bounds
dx_AAA_001 >= -1e30
end
