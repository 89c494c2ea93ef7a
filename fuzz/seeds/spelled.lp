\ the other spellings of the keywords and relations
MAXIMUM
 dx_SPL_001 + 2 dy_SPL_002 + 3e-1 dx_SPL_003
SUCH THAT
 dx_SPL_001 + dy_SPL_002 =< 4
 dx_SPL_001 + 3 dy_SPL_002 < 6.
 -dx_SPL_003 => -.5E+1
 dx_SPL_003 > 1e0
BOUND
 dx_SPL_003 <= 10
GENERALS
 dx_SPL_003
BINARIES
INTEGERS
END
