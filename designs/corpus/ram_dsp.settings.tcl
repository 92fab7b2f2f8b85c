# The assignments a user of ram_dsp writes (README.md, "Using vexel", says how vexel reads each).
set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF
set_instance_assignment -name DONT_TOUCH -to {acc[15]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {pr[0]} ON
# The RAMs' write enable on the global network.
set_instance_assignment -name GLOBAL_SIGNAL -to rwe ON
foreach i {0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15} {
    set_instance_assignment -name FLOATING_REGION -to "o1\[$i\]" read_side
}
# Both RAMs in one fixed region (vexel names an instance that Yosys left unnamed after its first
# output net and its model).
set_instance_assignment -name FIXED_REGION -to {rd[0]~single_port_ram} memories
set_instance_assignment -name FIXED_REGION -to {d1[0]~dual_port_ram} memories
# Pipeline stages the retime may add on an output register, which the user holds for it.
set_global_assignment -name ENABLE_ADD_PIPELINING ON
set_instance_assignment -name ADD_PIPELINING -to {o3[2]} 1
set_instance_assignment -name DONT_TOUCH -to {o3[2]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {o3[2]} ON
