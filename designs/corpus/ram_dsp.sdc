# The RAMs, the multiplier and the logic around them on clk; clk_rd reads the delay line's second
# port on a path the user declares false.
create_clock -name clk -period 2.5 [get_ports clk]
create_clock -name clk_rd -period 4.0 [get_ports clk_rd]
set_false_path -from [get_clocks clk] -to [get_clocks clk_rd]
set_input_delay -clock clk 0 [get_ports {a* b* we}]
set_output_delay -clock clk 0 [get_ports y*]
set_output_delay -clock clk_rd 0 [get_ports z*]
