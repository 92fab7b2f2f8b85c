// Atom queries of depopulation that other parts of the engine share.
#pragma once

class CDB_ATOM_NODE;

// The atom that drives a flip-flop's data input (through black-box boundaries), or null when the
// input is missing or undriven. An atom that is not a flip-flop is an internal error.
CDB_ATOM_NODE *rtm_ff_data_driver_atom(const CDB_ATOM_NODE *ff);
