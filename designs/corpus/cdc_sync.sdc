# Two unrelated clocks: every path between them is left untimed; the synchronizers carry the
# handshake.
create_clock -name clk_a -period 2.0 [get_ports clk_a]
create_clock -name clk_b -period 2.7 [get_ports clk_b]
set_clock_groups -asynchronous -group {clk_a} -group {clk_b}
set_input_delay -clock clk_a 0 [get_ports {din* valid}]
set_output_delay -clock clk_b 0 [get_ports dout*]
set_output_delay -clock clk_a 0 [get_ports ready]
