\ degenerate vertices, a constant term and repeated variables
maximize
obj: 10 dx_DEG_001 - 57 dx_DEG_002 - 9 dx_DEG_003 - 24 dy_DEG_004
subject to
c1: 0.5 dx_DEG_001 - 5.5 dx_DEG_002 - 2.5 dx_DEG_003 + 9 dy_DEG_004 <= 0
c2: 0.5 dx_DEG_001 - 1.5 dx_DEG_002 - 0.5 dx_DEG_003 + dy_DEG_004 <= 0
c3: dx_DEG_001 <= 1
c4: dx_DEG_001 + dx_DEG_002 - dy_DEG_004 >= 0
end
