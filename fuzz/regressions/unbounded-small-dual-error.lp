\ Unbounded, with a reduced cost of -6e-5 that GLPK's pricing does not see beside
\ a cost of 1e6: GLPK calls 0 optimal, with a relative dual bound error of 3e-5.
minimize
obj: 1000000 dx_AAA_001 + dx_BBB_002 - 1.00006 dx_CCC_003
subject to
c: dx_BBB_002 - dx_CCC_003 >= 0
d: dx_AAA_001 + dx_BBB_002 >= 0
end
