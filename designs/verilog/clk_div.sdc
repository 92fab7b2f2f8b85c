create_clock -name clk -period 1 [get_ports clk]
create_generated_clock -name slow -source [get_ports clk] -divide_by 2 [get_registers slow~reg]
