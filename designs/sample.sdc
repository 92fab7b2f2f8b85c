create_clock -name CLK -period 1.000 [get_ports {CLK}]
set_input_delay -clock CLK 0 [all_inputs]
set_output_delay -clock CLK 0 [all_outputs]
