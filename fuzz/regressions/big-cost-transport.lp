\ A cost of 8.551E+10 among costs of 2 to 12: GLPK's defaults call 6775 optimal; the optimum is 5284.
minimize
cost: 2.9 dx_HAM_BER + 7.8 dx_HAM_MUC + 9.5 dx_HAM_VIE + 6.4 dx_HAM_PRG
    + 8.551E+10 dy_HAM_BER + 5.96 dy_HAM_MUC + 7.15 dy_HAM_VIE + 4.98 dy_HAM_PRG
    + 6.6 dx_ROT_BER + 8.2 dx_ROT_MUC + 11.5 dx_ROT_VIE + 9 dx_ROT_PRG
    + 5.12 dy_ROT_BER + 6.24 dy_ROT_MUC + 8.55 dy_ROT_VIE + 6.8 dy_ROT_PRG
    + 7.2 dx_ANT_BER + 7.6 dx_ANT_MUC + 11 dx_ANT_VIE + 8.9 dx_ANT_PRG
    + 5.54 dy_ANT_BER + 5.82 dy_ANT_MUC + 8.2 dy_ANT_VIE + 6.73 dy_ANT_PRG

subject to
supply_HAM: dx_HAM_BER + dx_HAM_MUC + dx_HAM_VIE + dx_HAM_PRG
    + dy_HAM_BER + dy_HAM_MUC + dy_HAM_VIE + dy_HAM_PRG <= 400
supply_ROT: dx_ROT_BER + dx_ROT_MUC + dx_ROT_VIE + dx_ROT_PRG
    + dy_ROT_BER + dy_ROT_MUC + dy_ROT_VIE + dy_ROT_PRG <= 500
supply_ANT: dx_ANT_BER + dx_ANT_MUC + dx_ANT_VIE + dx_ANT_PRG
    + dy_ANT_BER + dy_ANT_MUC + dy_ANT_VIE + dy_ANT_PRG <= 300
demand_BER: dx_HAM_BER + dx_ROT_BER + dx_ANT_BER
    + dy_HAM_BER + dy_ROT_BER + dy_ANT_BER >= 250
demand_MUC: dx_HAM_MUC + dx_ROT_MUC + dx_ANT_MUC
    + dy_HAM_MUC + dy_ROT_MUC + dy_ANT_MUC >= 300
demand_VIE: dx_HAM_VIE + dx_ROT_VIE + dx_ANT_VIE
    + dy_HAM_VIE + dy_ROT_VIE + dy_ANT_VIE >= 200
demand_PRG: dx_HAM_PRG + dx_ROT_PRG + dx_ANT_PRG
    + dy_HAM_PRG + dy_ROT_PRG + dy_ANT_PRG >= 150
rail_HAM: dy_HAM_BER + dy_HAM_MUC + dy_HAM_VIE + dy_HAM_PRG <= 150
rail_ROT: dy_ROT_BER + dy_ROT_MUC + dy_ROT_VIE + dy_ROT_PRG <= 200
rail_ANT: dy_ANT_BER + dy_ANT_MUC + dy_ANT_VIE + dy_ANT_PRG <= 100

end
