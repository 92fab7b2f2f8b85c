# Three clocks: clk_aux is unrelated to the others; the direct path from clk_core to clk_io is
# declared false, the synchronized one back is left to the synchronizer.
create_clock -name clk_core -period 2.0 [get_ports clk_core]
create_clock -name clk_io -period 3.0 [get_ports clk_io]
create_clock -name clk_aux -period 5.0 [get_ports clk_aux]
set_clock_groups -asynchronous -group {clk_aux}
set_false_path -from [get_clocks clk_core] -to [get_clocks clk_io]
set_false_path -from [get_clocks clk_io] -to [get_clocks clk_core]
set_input_delay -clock clk_io 0 [get_ports {d* go}]
set_output_delay -clock clk_io 0 [get_ports q*]
set_output_delay -clock clk_aux 0 [get_ports aux_bit]
