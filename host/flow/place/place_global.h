// Global placement: where on the device each logic module goes, before the LABs are filled.
//
// The modules are placed to shorten the squared wire length of their nets (each net a clique of
// its pins, a star from its first pin when large), with the pads, RAM and DSP cells fixed where
// they stand: a sparse linear system per axis, solved by conjugate gradients. The modules are then
// spread over the LABs by recursive bisection: the LABs are cut in two along the longer side of
// their extent, and the modules in two along the same axis where the solution puts them, each
// half taking no more than its LABs hold. The system is solved again with every module pulled
// towards the LAB of the spread (more strongly each round), and spread again, a few rounds. The
// result is a LAB per module and the LABs in the order of the bisection's leaves (LABs near in
// that order lie near on the device). Deterministic, and the same on any number of threads.
#pragma once

#include <cstdint>
#include <vector>

struct FIT_GLOBAL_PROBLEM {
    int num_movable = 0;
    // Fixed objects: the object num_movable + i stands at (fixed_x[i], fixed_y[i]).
    std::vector<float> fixed_x, fixed_y;
    // The objects on each net (CSR: the objects of net n are net_objects[net_start[n] ..
    // net_start[n + 1])); an object may appear more than once.
    std::vector<uint32_t> net_start{0};
    std::vector<int> net_objects;
    // The bins (LABs) by their block, and the movable objects each takes at most. The bins must
    // hold every movable object.
    std::vector<int16_t> bin_x, bin_y;
    int bin_capacity = 1;
    int rounds = 6; // spreads after the first solution
};

struct FIT_GLOBAL_RESULT {
    std::vector<int> bin_of;    // by movable object
    std::vector<int> bin_order; // every bin, in the order of the leaves of the bisection
};

void fit_global_place(const FIT_GLOBAL_PROBLEM &problem, FIT_GLOBAL_RESULT &result);
