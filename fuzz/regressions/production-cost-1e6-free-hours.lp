\ The furniture example (examples/production.lp) with two edits: holding a chair
\ through January costs 1e6 beside costs of 0.8 to 55, and a column at no cost
\ adds April machine hours in millionths of an hour. GLPK's pricing misses that
\ column's reduced cost of -1.5e-6 and calls 90660 optimal; glpsol's report passes
\ it (dual bound error 1.5e-6). The optimum is 89788: dxdy's check rejects
\ GLPK's answer and finishes, and the exact simplex, not glpsol, has the say.
minimize
cost: 20 dx_CHR_JAN + 20 dx_CHR_FEB + 20 dx_CHR_MAR + 20 dx_CHR_APR + 20 dx_CHR_MAY + 20 dx_CHR_JUN
    + 1e6 dy_CHR_JAN + 0.8 dy_CHR_FEB + 0.8 dy_CHR_MAR + 0.8 dy_CHR_APR + 0.8 dy_CHR_MAY + 0.8 dy_CHR_JUN
    + 55 dx_TBL_JAN + 55 dx_TBL_FEB + 55 dx_TBL_MAR + 55 dx_TBL_APR + 55 dx_TBL_MAY + 55 dx_TBL_JUN
    + 3 dy_TBL_JAN + 3 dy_TBL_FEB + 3 dy_TBL_MAR + 3 dy_TBL_APR + 3 dy_TBL_MAY + 3 dy_TBL_JUN
    + 30 dx_SHF_JAN + 30 dx_SHF_FEB + 30 dx_SHF_MAR + 30 dx_SHF_APR + 30 dx_SHF_MAY + 30 dx_SHF_JUN
    + 1.5 dy_SHF_JAN + 1.5 dy_SHF_FEB + 1.5 dy_SHF_MAR + 1.5 dy_SHF_APR + 1.5 dy_SHF_MAY + 1.5 dy_SHF_JUN

subject to
\ stock at the end of last month + made this month - stock at the end
\ of this month = this month's demand
demand_CHR_JAN: dx_CHR_JAN - dy_CHR_JAN = 200
demand_CHR_FEB: dy_CHR_JAN + dx_CHR_FEB - dy_CHR_FEB = 220
demand_CHR_MAR: dy_CHR_FEB + dx_CHR_MAR - dy_CHR_MAR = 250
demand_CHR_APR: dy_CHR_MAR + dx_CHR_APR - dy_CHR_APR = 300
demand_CHR_MAY: dy_CHR_APR + dx_CHR_MAY - dy_CHR_MAY = 320
demand_CHR_JUN: dy_CHR_MAY + dx_CHR_JUN - dy_CHR_JUN = 280
demand_TBL_JAN: dx_TBL_JAN - dy_TBL_JAN = 80
demand_TBL_FEB: dy_TBL_JAN + dx_TBL_FEB - dy_TBL_FEB = 90
demand_TBL_MAR: dy_TBL_FEB + dx_TBL_MAR - dy_TBL_MAR = 100
demand_TBL_APR: dy_TBL_MAR + dx_TBL_APR - dy_TBL_APR = 120
demand_TBL_MAY: dy_TBL_APR + dx_TBL_MAY - dy_TBL_MAY = 140
demand_TBL_JUN: dy_TBL_MAY + dx_TBL_JUN - dy_TBL_JUN = 110
demand_SHF_JAN: dx_SHF_JAN - dy_SHF_JAN = 100
demand_SHF_FEB: dy_SHF_JAN + dx_SHF_FEB - dy_SHF_FEB = 110
demand_SHF_MAR: dy_SHF_FEB + dx_SHF_MAR - dy_SHF_MAR = 120
demand_SHF_APR: dy_SHF_MAR + dx_SHF_APR - dy_SHF_APR = 150
demand_SHF_MAY: dy_SHF_APR + dx_SHF_MAY - dy_SHF_MAY = 160
demand_SHF_JUN: dy_SHF_MAY + dx_SHF_JUN - dy_SHF_JUN = 130
\ machine hours
hours_JAN: 2 dx_CHR_JAN + 5 dx_TBL_JAN + 3 dx_SHF_JAN <= 1600
hours_FEB: 2 dx_CHR_FEB + 5 dx_TBL_FEB + 3 dx_SHF_FEB <= 1600
hours_MAR: 2 dx_CHR_MAR + 5 dx_TBL_MAR + 3 dx_SHF_MAR <= 1600
hours_APR: 2 dx_CHR_APR + 5 dx_TBL_APR + 3 dx_SHF_APR - 1e-6 dx_SCL_001 <= 900
hours_MAY: 2 dx_CHR_MAY + 5 dx_TBL_MAY + 3 dx_SHF_MAY <= 1600
hours_JUN: 2 dx_CHR_JUN + 5 dx_TBL_JUN + 3 dx_SHF_JUN <= 1600
\ storage space
space_JAN: 0.5 dy_CHR_JAN + 2 dy_TBL_JAN + 1 dy_SHF_JAN <= 260
space_FEB: 0.5 dy_CHR_FEB + 2 dy_TBL_FEB + 1 dy_SHF_FEB <= 260
space_MAR: 0.5 dy_CHR_MAR + 2 dy_TBL_MAR + 1 dy_SHF_MAR <= 260
space_APR: 0.5 dy_CHR_APR + 2 dy_TBL_APR + 1 dy_SHF_APR <= 260
space_MAY: 0.5 dy_CHR_MAY + 2 dy_TBL_MAY + 1 dy_SHF_MAY <= 260
space_JUN: 0.5 dy_CHR_JUN + 2 dy_TBL_JUN + 1 dy_SHF_JUN <= 260

end
