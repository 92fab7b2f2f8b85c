create_clock -name clk -period 1.000 [get_ports {clk}]
