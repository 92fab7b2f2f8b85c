// Device generator: builds the place sites and the routing graph of a DEV_DEVICE_SHAPE.
//
// Layout of one LAB block (x, y): 10 logic modules of 6 positions (LUT at z 6a and 6a+3, flip-flops
// at 6a+1, 6a+2, 6a+4, 6a+5), the LAB's own slots (SCLR z 60-61, clock enable z 64-67, carry z 100),
// 60 outputs (WIRE_MUX, one per position), 64 LAB lines (LIM), 80 LAB-input muxes (LEIM) each
// feeding one LAB input element (kind 282, port "LEIMx_n"), two clock muxes (SCLKMUX_RE). Slots sit
// on the wires and the LEIMs, in family ND also on the LAB input elements; on the unit-delay device
// on every data element but the outputs, and each output drives its fan-outs through a stem
// segment of its own (GAPH, with a slot; a group right after the outputs). RAM and
// DSP blocks have one site, 40 outputs and 80 inputs; I/O blocks 8 pads. Wires of the family's
// types start at every block in each direction. The clock network: device clock lines (GCLK) feed
// one spine tap per sector and line, then a sector clock buffer, one row clock per row, one tap-off
// per block, and the block's two clock muxes. Data enters the clock lines only at a sector's entry
// block (DEV_DEVICE_SHAPE::is_global_entry_block), whose LAB lines drive them, and leaves at the
// tap-offs, which also drive their block's inputs: the global network of a promoted data net.
#pragma once

#include "host/device/device/dev_shape.h"
#include "host/device/dygr/dygr_route_info.h"

// Which routing elements feed a LAB pin (used by the router and the tests).
struct DYGR_PIN_MAP {
    // LEIM index (0 .. 79) of input i (0 .. 5) of the LUT at logic module a.
    static int lut_input_leim(int alm, int input) { return alm * DEV_LEIMS_PER_ALM + input; }
    // LEIM index of input i of the LUT at position z: the module's first LUT (z % 6 == 0) takes
    // inputs 0 .. 5 as above; its second (z % 6 == 3, used by carry chains, two inputs) the
    // module's LEIMs 2 and 3.
    static int lut_pin_leim(int z, int input)
    {
        const int alm = z / DEV_POSITIONS_PER_ALM;
        return z % DEV_POSITIONS_PER_ALM == 3 ? lut_input_leim(alm, 2 + input) : lut_input_leim(alm, input);
    }
    // LEIM index of the data input of the flip-flop at position z (z % 6 == 1 or 4); -1 otherwise.
    static int ff_data_leim(int z);
};

class DYGR_FABRIC_BUILDER
{
public:
    static void build(const DEV_DEVICE_SHAPE &spec, DYGR_PLACE_INFO &place, DYGR_ROUTE_INFO &route);
    // Number of outputs / block inputs / LAB lines of a block kind.
    static int num_outputs(const DEV_DEVICE_SHAPE &spec, int block_type);
    static int num_inputs(const DEV_DEVICE_SHAPE &spec, int block_type);
    static int num_lims(const DEV_DEVICE_SHAPE &spec, int block_type);
    static DEV_ELEMENT_ENUM input_kind(int block_type);
};
