// Yosys technology map of the memory cells memory_libmap makes with memories.txt onto the
// device's blocks (block_cells.v): $__VEXEL_RAM_ onto a RAM block, $__VEXEL_RAM_DC_ onto a RAM
// block with two clocks, $__VEXEL_LUTRAM_ onto a LUTRAM and $__VEXEL_LUTRAM_AR_ onto a LUTRAM
// read asynchronously, pin for pin (the read port's synchronous reset on the LUTRAM's sclr; CLK_C,
// the clock of one-clock modes, is each port's clock too).
module \$__VEXEL_RAM_ (CLK_C, PORT_W_CLK, PORT_W_ADDR, PORT_W_WR_DATA, PORT_W_WR_EN, PORT_R_CLK, PORT_R_ADDR, PORT_R_RD_DATA);
    input CLK_C, PORT_W_CLK, PORT_R_CLK;
    input [8:0] PORT_W_ADDR, PORT_R_ADDR;
    input [39:0] PORT_W_WR_DATA;
    input PORT_W_WR_EN;
    output [39:0] PORT_R_RD_DATA;
    vexel_ram #(.ram_mode("3"), .port_a_data_width("40"), .port_b_data_width("40")) _TECHMAP_REPLACE_ (
        .clk(PORT_W_CLK), .we(PORT_W_WR_EN), .wraddr(PORT_W_ADDR), .data(PORT_W_WR_DATA), .rdaddrb(PORT_R_ADDR),
        .qb(PORT_R_RD_DATA));
endmodule

module \$__VEXEL_RAM_DC_ (PORT_W_CLK, PORT_W_ADDR, PORT_W_WR_DATA, PORT_W_WR_EN, PORT_R_CLK, PORT_R_ADDR, PORT_R_RD_DATA);
    input PORT_W_CLK, PORT_R_CLK;
    input [8:0] PORT_W_ADDR, PORT_R_ADDR;
    input [39:0] PORT_W_WR_DATA;
    input PORT_W_WR_EN;
    output [39:0] PORT_R_RD_DATA;
    vexel_ram_dc #(.ram_mode("3"), .port_a_data_width("40"), .port_b_data_width("40")) _TECHMAP_REPLACE_ (
        .clk0(PORT_W_CLK), .clk1(PORT_R_CLK), .we(PORT_W_WR_EN), .wraddr(PORT_W_ADDR), .data(PORT_W_WR_DATA),
        .rdaddrb(PORT_R_ADDR), .qb(PORT_R_RD_DATA));
endmodule

module \$__VEXEL_LUTRAM_ (CLK_C, PORT_W_CLK, PORT_W_ADDR, PORT_W_WR_DATA, PORT_W_WR_EN, PORT_R_CLK, PORT_R_ADDR, PORT_R_RD_DATA,
                         PORT_R_RD_SRST);
    input CLK_C, PORT_W_CLK, PORT_R_CLK, PORT_R_RD_SRST;
    input [4:0] PORT_W_ADDR, PORT_R_ADDR;
    input [19:0] PORT_W_WR_DATA;
    input PORT_W_WR_EN;
    output [19:0] PORT_R_RD_DATA;
    vexel_lutram _TECHMAP_REPLACE_ (.clk(PORT_W_CLK), .we(PORT_W_WR_EN), .wraddr(PORT_W_ADDR), .data(PORT_W_WR_DATA),
                                    .rdaddrb(PORT_R_ADDR), .sclr(PORT_R_RD_SRST), .qb(PORT_R_RD_DATA));
endmodule

module \$__VEXEL_LUTRAM_AR_ (PORT_W_CLK, PORT_W_ADDR, PORT_W_WR_DATA, PORT_W_WR_EN, PORT_R_ADDR, PORT_R_RD_DATA);
    input PORT_W_CLK;
    input [4:0] PORT_W_ADDR, PORT_R_ADDR;
    input [19:0] PORT_W_WR_DATA;
    input PORT_W_WR_EN;
    output [19:0] PORT_R_RD_DATA;
    vexel_lutram_ar #(.read_clock("none")) _TECHMAP_REPLACE_ (.clk(PORT_W_CLK), .we(PORT_W_WR_EN), .wraddr(PORT_W_ADDR),
                                                              .data(PORT_W_WR_DATA), .rdaddrb(PORT_R_ADDR), .qb(PORT_R_RD_DATA));
endmodule

module \$__VEXEL_RAM_TDP_ (CLK_C, PORT_A_CLK, PORT_A_ADDR, PORT_A_WR_DATA, PORT_A_WR_EN, PORT_A_RD_DATA,
                           PORT_B_CLK, PORT_B_ADDR, PORT_B_WR_DATA, PORT_B_WR_EN, PORT_B_RD_DATA);
    input CLK_C, PORT_A_CLK, PORT_B_CLK;
    input [9:0] PORT_A_ADDR, PORT_B_ADDR;
    input [19:0] PORT_A_WR_DATA, PORT_B_WR_DATA;
    input PORT_A_WR_EN, PORT_B_WR_EN;
    output [19:0] PORT_A_RD_DATA, PORT_B_RD_DATA;
    vexel_ram_tdp #(.ram_mode("30"), .port_a_data_width("20"), .port_b_data_width("20")) _TECHMAP_REPLACE_ (
        .clk(PORT_A_CLK), .we(PORT_A_WR_EN), .addr(PORT_A_ADDR), .data(PORT_A_WR_DATA), .q(PORT_A_RD_DATA),
        .web(PORT_B_WR_EN), .addrb(PORT_B_ADDR), .datab(PORT_B_WR_DATA), .qb(PORT_B_RD_DATA));
endmodule
