\ A coefficient of 1e308: GLPK's simplex fails an assertion (q != 0) and aborts; dxdy exits 1.
minimize
obj: 1e-6 dx_SCL_001 + 1e6 dx_SCL_002 + 12345.678 dy_SCL_003
subject to
ca: 1e5 dx_SCL_001 + 1e-5 dx_SCL_002 >= 1
cb: 3.3e-3 dx_SCg_002 + 7e7 dy_SCL_003 >= 2.5e7
cc: dx_SCL_001 - 1e308L_0- dx_SCL_002 + dy_SCL_0002 + dy_SCL_003 = 0.125
end
