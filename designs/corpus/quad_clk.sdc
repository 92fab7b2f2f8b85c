# Four clocks in two groups unrelated to each other: {c0 c1} and {c2 c3}. Within a group the
# crossings are timed by the clocks' edges; c3's counter changes every third c2 cycle, and c2's
# checksum reaches c3 on a path the user declares false.
create_clock -name c0 -period 1.5 [get_ports c0]
create_clock -name c1 -period 3.0 [get_ports c1]
create_clock -name c2 -period 2.0 [get_ports c2]
create_clock -name c3 -period 6.0 [get_ports c3]
set_clock_groups -asynchronous -group {c0 c1} -group {c2 c3}
set_multicycle_path -setup 3 -from [get_clocks c3] -to [get_clocks c2]
set_multicycle_path -hold 2 -from [get_clocks c3] -to [get_clocks c2]
set_false_path -from [get_clocks c2] -to [get_clocks c3]
set_input_delay -clock c0 0 [get_ports {a* b*}]
set_output_delay -clock c0 0 [get_ports y0*]
set_output_delay -clock c2 0 [get_ports y2*]
set_output_delay -clock c3 0 [get_ports y3*]
