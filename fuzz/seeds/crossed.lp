minimize
obj: dx_CRS_001
subject to
c: dx_CRS_001 >= 0
bounds
3 <= dx_CRS_001 <= 1
end
