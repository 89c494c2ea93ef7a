maximize
obj: x + 2 y
subject to
c: x + y <= 8
bounds
-2 <= x <= 3
-1e30 <= y <= 1e30
end
