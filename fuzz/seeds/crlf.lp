minimize
obj: dx_CRL_001 + dy_CRL_002
subject to
c: dx_CRL_001 + dy_CRL_002 >= 1
end
