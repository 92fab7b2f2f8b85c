// Atom manager: writes the registers moved by resolution back into the host's atom netlist. The
// flow state owns one for the run.
//
// Only the class exists so far; its conversion store and the write-back join it with the
// write-back subsystem.
#pragma once

class RTM_ATOM_MGR
{
public:
    RTM_ATOM_MGR() = default;
    RTM_ATOM_MGR(const RTM_ATOM_MGR &) = delete;
    RTM_ATOM_MGR &operator=(const RTM_ATOM_MGR &) = delete;
};
