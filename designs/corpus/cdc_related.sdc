# Two related clocks (no clock groups: the analysis times the crossings by the clocks' edges). The
# words from clk to clk2 change every other clk2 cycle: a two-cycle path.
create_clock -name clk -period 4.0 [get_ports clk]
create_clock -name clk2 -period 2.0 [get_ports clk2]
set_multicycle_path -setup 2 -from [get_clocks clk] -to [get_clocks clk2]
set_multicycle_path -hold 1 -from [get_clocks clk] -to [get_clocks clk2]
set_input_delay -clock clk 0 [get_ports {x* y*}]
set_output_delay -clock clk 0 [get_ports z*]
set_output_delay -clock clk2 0 [get_ports w*]
