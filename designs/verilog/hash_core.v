// A hash-like core: a W-bit state fed back every enabled clock through R add-rotate-xor rounds
// mixed with a registered input word. The rounds close on the state itself, through one register
// per bit: a loop of the design that no retiming shortens (the retime's limit "RTL Loop"). The
// registers keep their enable (register cells) and power up free (tests/tools/retime_yosys).
module hash_core #(parameter W = 64, parameter R = 2) (
    input clk, input en, input [W-1:0] din, output [W-1:0] digest);
    reg [W-1:0] s;
    reg [W-1:0] d;
    reg go;
    function [W-1:0] arx(input [W-1:0] x, input [W-1:0] k);
        reg [W-1:0] a;
        begin
            a = x + k;
            arx = a ^ {a[W-8:0], a[W-1:W-7]} ^ {x[12:0], x[W-1:13]};
        end
    endfunction
    integer i;
    reg [W-1:0] t;
    always @(*) begin
        t = s;
        for (i = 0; i < R; i = i + 1)
            t = arx(t, d ^ (i * 32'h9e3779b9));
    end
    always @(posedge clk) begin
        d <= din;
        go <= en;
        if (go) s <= t;
    end
    assign digest = s;
endmodule
