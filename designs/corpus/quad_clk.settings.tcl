# The assignments a user of quad_clk writes (README.md, "Using vexel", says how vexel reads each).
set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF
set_instance_assignment -name DONT_TOUCH -to {acc0[0]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {o2[3]} ON
set_instance_assignment -name DONT_TOUCH -to {slow[1]} ON
# c1's word feeds c0's loop on every bit: its first bit on the global network.
set_instance_assignment -name GLOBAL_SIGNAL -to {w2[0]} ON
foreach i {0 1 2 3 4 5 6 7} {
    set_instance_assignment -name FLOATING_REGION -to "p1\[$i\]" c0_pipe
    set_instance_assignment -name FLOATING_REGION -to "o1\[$i\]" c2_pipe
}
# Pipeline stages the retime may add on an output register, which the user holds for it.
set_global_assignment -name ENABLE_ADD_PIPELINING ON
set_instance_assignment -name ADD_PIPELINING -to {o3[7]} 1
set_instance_assignment -name DONT_TOUCH -to {o3[7]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {o3[7]} ON
