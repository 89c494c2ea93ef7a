\ A coefficient of 1e308: the exact solve meets a reduced cost of about -1e-328,
\ which is 0 in double precision, and GLPK fails its assertion temp != 0.0;
\ status 1, no result, where the default solve had an answer.
minimize
obj: 10000000000 dx_AAA_001 + dx_BBB_002
subject to
r: 1e308 dx_AAA_001 + 1e-30 dx_CCC_003 >= 1
end
