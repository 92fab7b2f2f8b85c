# The assignments a user of cdc_sync writes (README.md, "Using vexel", says how vexel reads each).
# Every register keeps its power-up value.
set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF
# The held word is watched by a logic analyzer: the retimer leaves one bit of it alone, and one
# register of the output stages stays as it is.
set_instance_assignment -name DONT_TOUCH -to {a_hold[3]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {b_o2[5]} ON
# The valid flag enables the whole hold register: promoted to the global network.
set_instance_assignment -name GLOBAL_SIGNAL -to a_v2 ON
# The mixing pipeline floats in a region of its own, the checksum loop is fixed in another.
foreach i {0 1 2 3 4 5 6 7} {
    set_instance_assignment -name FLOATING_REGION -to "a_p1\[$i\]" mixer
    set_instance_assignment -name FIXED_REGION -to "b_sum\[$i\]" checksum
}
# Pipeline stages the retime may add on an output register, which the user holds for it.
set_global_assignment -name ENABLE_ADD_PIPELINING ON
set_instance_assignment -name ADD_PIPELINING -to {b_o3[0]} 1
set_instance_assignment -name DONT_TOUCH -to {b_o3[0]} ON
set_instance_assignment -name PRESERVE_REGISTER -to {b_o3[0]} ON
