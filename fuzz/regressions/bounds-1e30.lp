\ Finite bounds of 1e30: GLPK's defaults call -2 optimal; the optimum is 18.
maximize
obj: x + 2 y
subject to
c: x + y <= 8
bounds
-2 <= x <= 3
-1e30 <= y <= 1e30
end
