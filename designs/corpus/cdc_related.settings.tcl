# The assignments a user of cdc_related writes (README.md, "Using vexel", says how vexel reads each).
set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF
# The last product stage before the crossing stays where it is; so does one bit of clk2's loop.
set_instance_assignment -name PRESERVE_REGISTER -to {s3[2]} ON
set_instance_assignment -name DONT_TOUCH -to {t0[7]} ON
# The operand register rx fans out widely: its low bit goes on the global network.
set_instance_assignment -name GLOBAL_SIGNAL -to {rx[0]} ON
foreach i {0 1 2 3 4 5 6 7} {
    set_instance_assignment -name FLOATING_REGION -to "s1\[$i\]" product
    set_instance_assignment -name FLOATING_REGION -to "t1\[$i\]" mixer
}
# Pipeline stages the retime may add on an output register, which the user holds for it.
set_global_assignment -name ENABLE_ADD_PIPELINING ON
set_instance_assignment -name ADD_PIPELINING -to {u1[0]} 2
set_instance_assignment -name DONT_TOUCH -to {u1[0]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {u1[0]} ON
