maximize
obj: dx_UNB_001 + dy_UNB_002
st
c: dx_UNB_001 - dy_UNB_002 <= 1
end
