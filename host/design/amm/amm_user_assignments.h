// The user's directives that forbid the retimer to touch an instance: the instance assignments
// DONT_TOUCH and PRESERVE_REGISTER (value ON) of a settings file become the atom-modification
// manager's user don't-touch and preserve flags of the atom, as the compiler hands them over
// before its retime stage; with them the flow's own flag of the atoms that drive an asynchronous
// signal (AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS: the registers and logic whose outputs reach a
// register's asynchronous clear through combinational logic). Used by the compile flow.
#pragma once

class CMP_FACADE;

// Makes the atom-modification manager of the facade's netlist current (keeping one that exists)
// and flags every atom whose instance has DONT_TOUCH or PRESERVE_REGISTER set to ON, and every
// atom that drives an asynchronous signal. Returns the number of atoms flagged for the user's
// directives.
int amm_apply_user_assignments(CMP_FACADE &facade);
