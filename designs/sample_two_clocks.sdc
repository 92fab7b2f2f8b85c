create_clock -name CLK -period 1.000 [get_ports {CLK}]
create_clock -name CLK2 -period 1.500 [get_ports {CLK2}]
set_clock_groups -asynchronous -group {CLK} -group {CLK2}
set_input_delay -clock CLK 0 [get_ports {a b c d e}]
set_output_delay -clock CLK 0 [get_ports {y z}]
set_input_delay -clock CLK2 0 [get_ports {f g h i j}]
set_output_delay -clock CLK2 0 [get_ports {w s}]
