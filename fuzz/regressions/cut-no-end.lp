\ Cut short before its end keyword: GLPK's reader warns, and solves what it has.
minimize
obj: dx_CUT_001
subject to
c: dx_CUT_001 >= 1
