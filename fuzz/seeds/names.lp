\ names with every character the format allows, short names, keys alike
minimize
obj: dx!"#$%&()/ + dx.,;?@_`'{}|~ + dy~A~B~C~D + 2 dx_AAA_AAA + dy + dx_SHORT
 + Dx_NOT_FAM + dX_NOT_FAM + dx_AAA_AAA_AND_MORE
subject to
c1: dx!"#$%&()/ + dx.,;?@_`'{}|~ + dy~A~B~C~D >= 1
c2: dx_AAA_AAA + dy + dx_SHORT + Dx_NOT_FAM + dX_NOT_FAM >= 2
c3: dx_AAA_AAA_AND_MORE - dx_AAA_AAA <= 0
end
