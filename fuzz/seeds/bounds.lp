\ every kind of bound: lower, upper, double, fixed, free, below -inf
minimize
obj: dx_AAA_BBB - 2 dx_AAA_CCC + 3 dy_AAA_DDD - dy_BBB_EEE + 0.5 zz
subject to
c1: dx_AAA_BBB + dx_AAA_CCC + dy_AAA_DDD >= 1
c2: dx_AAA_CCC - dy_BBB_EEE <= 4
c3: -dx_AAA_BBB + zz = -2
bounds
dx_AAA_BBB >= -3
dx_AAA_CCC <= 5
-1 <= dy_AAA_DDD <= 1.5e1
dy_BBB_EEE = 2
zz free
end
