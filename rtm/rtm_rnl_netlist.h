// One-word handles of the netlist view: RNL_NODE and RNL_EDGE.
//
// A handle is either a host timing record (TDB_NODE* / TDB_EDGE*, at least 4-byte aligned, so bit 0
// is clear) or the address of an engine record (RTM_NODE / RTM_EDGE of RTM_NETLIST) with bit 0 set.
// The values 0 and 1 are null: every null test asks whether the value is at most 1, and an
// engine-based lookup that finds no record answers 1. The view RTM_RNL_NETLIST resolves handles;
// the graph code (dual graph, constraint graph) only stores and compares them.
#pragma once

#include <cstddef>
#include <cstdint>

class RNL_HANDLE
{
public:
    constexpr RNL_HANDLE() = default;
    explicit constexpr RNL_HANDLE(uintptr_t bits) : m_bits(bits) {}

    constexpr uintptr_t get_bits() const { return m_bits; }
    constexpr bool is_null() const { return m_bits <= 1; }
    explicit constexpr operator bool() const { return !is_null(); }
    // True for an engine record (bit 0 set).
    constexpr bool is_rtm() const { return (m_bits & 1u) != 0; }

    friend constexpr bool operator==(RNL_HANDLE a, RNL_HANDLE b) { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(RNL_HANDLE a, RNL_HANDLE b) { return a.m_bits != b.m_bits; }
    friend constexpr bool operator==(RNL_HANDLE a, std::nullptr_t) { return a.is_null(); }
    friend constexpr bool operator!=(RNL_HANDLE a, std::nullptr_t) { return !a.is_null(); }

protected:
    uintptr_t m_bits = 0;
};

class RNL_NODE : public RNL_HANDLE
{
public:
    using RNL_HANDLE::RNL_HANDLE;
};

class RNL_EDGE : public RNL_HANDLE
{
public:
    using RNL_HANDLE::RNL_HANDLE;
};

static_assert(sizeof(RNL_NODE) == sizeof(void *), "a netlist handle is one machine word");
static_assert(sizeof(RNL_EDGE) == sizeof(void *), "a netlist handle is one machine word");
