\ Unbounded, with a reduced cost of -1e-6 that GLPK's pricing does not see beside
\ a cost of 1e10: glpsol calls 0 optimal, and its check passes it; dxdy, as the
\ exact simplex, finds the problem unbounded (status 2).
minimize
obj: 10000000000 dx_AAA_001 + dx_BBB_002 - 1.000001 dx_CCC_003
subject to
c: dx_BBB_002 - dx_CCC_003 >= 0
d: dx_AAA_001 + dx_BBB_002 >= 0
end
