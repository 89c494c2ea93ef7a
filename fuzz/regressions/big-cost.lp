minimize
obj: - x + 1e11 z
subject to
c: x <= 1
end
