\ Cut short in its end keyword, at a line feed.
minimize
obj: dx_CUT_001
subject to
c: dx_CUT_001 >= 1
e
