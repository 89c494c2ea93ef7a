\ integer kinds, which the simplex method ignores
max
 profit: 5 dx_GEN_001 + 4 dx_GEN_002 + 3 dy_BIN_003
s.t.
 a: 2 dx_GEN_001 + 3 dx_GEN_002 + dy_BIN_003 <= 5
 b: 4 dx_GEN_001 + dx_GEN_002 + 2 dy_BIN_003 <= 11
 c: 3 dx_GEN_001 + 4 dx_GEN_002 + 2 dy_BIN_003 <= 8
bounds
 dx_GEN_002 <= 7
general
 dx_GEN_001
integer
 dx_GEN_002
binary
 dy_BIN_003
end
