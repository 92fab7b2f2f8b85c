// Yosys technology map of the memory cells memory_libmap makes with memories.txt onto the
// device's blocks (block_cells.v): $__VEXEL_RAM_ onto a RAM block, $__VEXEL_LUTRAM_ onto a
// LUTRAM, pin for pin.
module \$__VEXEL_RAM_ (PORT_W_CLK, PORT_W_ADDR, PORT_W_WR_DATA, PORT_W_WR_EN, PORT_R_CLK, PORT_R_ADDR, PORT_R_RD_DATA);
    input PORT_W_CLK, PORT_R_CLK;
    input [8:0] PORT_W_ADDR, PORT_R_ADDR;
    input [39:0] PORT_W_WR_DATA;
    input PORT_W_WR_EN;
    output [39:0] PORT_R_RD_DATA;
    vexel_ram #(.ram_mode("3"), .port_a_data_width("40"), .port_b_data_width("40")) _TECHMAP_REPLACE_ (
        .clk(PORT_W_CLK), .we(PORT_W_WR_EN), .wraddr(PORT_W_ADDR), .data(PORT_W_WR_DATA), .rdaddrb(PORT_R_ADDR),
        .qb(PORT_R_RD_DATA));
endmodule

module \$__VEXEL_LUTRAM_ (PORT_W_CLK, PORT_W_ADDR, PORT_W_WR_DATA, PORT_W_WR_EN, PORT_R_CLK, PORT_R_ADDR, PORT_R_RD_DATA);
    input PORT_W_CLK, PORT_R_CLK;
    input [4:0] PORT_W_ADDR, PORT_R_ADDR;
    input [19:0] PORT_W_WR_DATA;
    input PORT_W_WR_EN;
    output [19:0] PORT_R_RD_DATA;
    vexel_lutram _TECHMAP_REPLACE_ (.clk(PORT_W_CLK), .we(PORT_W_WR_EN), .wraddr(PORT_W_ADDR), .data(PORT_W_WR_DATA),
                                    .rdaddrb(PORT_R_ADDR), .qb(PORT_R_RD_DATA));
endmodule
