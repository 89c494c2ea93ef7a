minimize
obj: 0 dx_EMP_001
subject to
c: dx_EMP_001 >= 0
end
