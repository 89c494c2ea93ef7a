\ GLPK's default simplex cycles: "numerical instability (primal simplex, phase II)"
\ without end. dxdy stops it at its iteration bound, with status 2.
maximize
obj: 10 dx_AAA_002 + 10 dy_BBB_003
subject to
r1: - 100000000 dy_BBB_003 - dx_CCC_001 = 2
r2: 10 dy_BBB_003 <= 100000000
r3: 2 dx_AAA_002 - dx_CCC_001 <= -2
r4: dx_AAA_002 >= -100000000
bounds
dx_CCC_001 >= -infini
1 <= dx_AAA_002 <= 1e30
dy_BBB_003 >= -1
end
