\ GLPK's defaults call 0 optimal; the optimum is -1.
minimize
obj: - x + 1e11 z
subject to
c: x <= 1
end
