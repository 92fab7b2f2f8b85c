# The assignments a user of tri_clk writes (README.md, "Using vexel", says how vexel reads each).
set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF
# The accumulator's top bit and one pipeline register are left alone.
set_instance_assignment -name DONT_TOUCH -to {c_acc[7]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {c_p2[0]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {io_q[4]} ON
# The synchronized toggle's edge selects the accumulator's update: on the global network.
set_instance_assignment -name GLOBAL_SIGNAL -to c_t3 ON
foreach i {0 1 2 3 4 5 6 7} {
    set_instance_assignment -name FIXED_REGION -to "c_p1\[$i\]" core_pipe
}
foreach i {0 1 2 3 4} {
    set_instance_assignment -name FLOATING_REGION -to "lfsr\[$i\]" aux
}
# Pipeline stages the retime may add on an output register, which the user holds for it.
set_global_assignment -name ENABLE_ADD_PIPELINING ON
set_instance_assignment -name ADD_PIPELINING -to {io_q2[1]} 1
set_instance_assignment -name DONT_TOUCH -to {io_q2[1]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {io_q2[1]} ON
