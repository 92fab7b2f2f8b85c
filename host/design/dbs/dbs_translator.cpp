/*
 * Turns an atom type code into the name of its enumerator through a single switch without any
 * state, so that debug output can show a name instead of a number.
 */
#include "host/design/dbs/dbs_translator.h"

#include "host/design/cdb/cdb_constants.h"

const char *DBS_TRANSLATOR::get_debug_string_name(uint16_t atom_type)
{
    switch (atom_type) {
    case CDB_ATOM_TYPE::DDIO_IN: return "DDIO_IN";
    case CDB_ATOM_TYPE::DDIO_OUT: return "DDIO_OUT";
    case CDB_ATOM_TYPE::FF: return "FF";
    case CDB_ATOM_TYPE::FP_MAC: return "FP_MAC";
    case CDB_ATOM_TYPE::PLL_ALT: return "PLL_ALT";
    case CDB_ATOM_TYPE::IO_IN: return "IO_IN";
    case CDB_ATOM_TYPE::IO_OUT: return "IO_OUT";
    case CDB_ATOM_TYPE::HIER_PORT: return "HIER_PORT";
    case CDB_ATOM_TYPE::BLACKBOX: return "BLACKBOX";
    case CDB_ATOM_TYPE::GENERIC: return "GENERIC";
    case CDB_ATOM_TYPE::KELMAR_LOGIC_MODULE: return "KELMAR_LOGIC_MODULE";
    case CDB_ATOM_TYPE::LCELL_COMB: return "LCELL_COMB";
    case CDB_ATOM_TYPE::LUTRAM: return "LUTRAM";
    case CDB_ATOM_TYPE::MAC: return "MAC";
    case CDB_ATOM_TYPE::PARTITION_STUB: return "PARTITION_STUB";
    case CDB_ATOM_TYPE::RAM: return "RAM";
    case CDB_ATOM_TYPE::PLL: return "PLL";
    // The parameter is a plain integer, so any code without a case above ends here, including a
    // newly added atom type until it gets its own case.
    default: return "UNKNOWN";
    }
}
