\ Cut short in its end keyword, which GLPK's reader takes for the whole of it.
minimize
obj: dx_CUT_001
subject to
c: dx_CUT_001 >= 1
en