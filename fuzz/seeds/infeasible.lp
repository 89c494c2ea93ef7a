minimize
obj: dx_ONE_TWO + dy_ONE_TWO
subject to
lo: dx_ONE_TWO + dy_ONE_TWO >= 5
hi: dx_ONE_TWO + dy_ONE_TWO <= 3
end
