// Device symbol and string tables: element kind names and symbols.
//
// The engine names element kinds in its messages ("H24", "WIRE_MUX", "LEIM") and looks one kind up
// by symbol at load ("SCLKMUX_RE"); the routing graph builds its gid names from the same table.
#pragma once

#include <string>

#include "host/device/device/dev_constants.h"

// One above the largest element kind.
int dsym_get_generic_dev_element_enum();
// Name of an element kind; internal error "Invalid element %d" outside 0 < e < the generic count
// and for numbers that name no kind.
const char *dsym_dev_element_enum_to_name(int element_enum);
// Name or "" (no internal error): for tables and dumps.
const char *dsym_dev_element_enum_to_name_or_empty(int element_enum);
// The kind of a symbol in the element namespace; DEV_ELEMENT_INVALID for an unknown symbol.
DEV_ELEMENT_ENUM dsym_symbol_to_enum(const std::string &symbol);
// Element description string of a kind (string kind 5 of the device: the same name).
std::string dsym_element_description(int element_enum);
