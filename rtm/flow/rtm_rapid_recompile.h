// Value classes and interfaces of the host's incremental-recompile flow that this library defines
// and exports: placer hints, routing-preservation figures, the recompile director's flags, the
// abstract environment and callback of an incremental recompile, and the trivial members of a few
// host classes. The engine itself does not use them; other host modules link against them, so
// their layouts and results are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/flow/rapid/rapid_recompile_op.h"
#include "host/support/ztl/ztl_bbox.h"

// A placement hint for one placer object: gid, strength, region, and whether it comes from the
// pre-fit netlist. Fields in this order.
class RAPID_RECOMPILE_PLACER_HINT
{
public:
    using BOX = ZTL::BBOX<2, int, ZTL::DEFAULT_COORDINATE_SPACE>;

    RAPID_RECOMPILE_PLACER_HINT() = default;
    RAPID_RECOMPILE_PLACER_HINT(const RAPID_RECOMPILE_PLACER_HINT &) = default;
    RAPID_RECOMPILE_PLACER_HINT &operator=(const RAPID_RECOMPILE_PLACER_HINT &other);

    uint32_t gid() const;
    void set_gid(uint32_t gid);
    float strength() const;
    void set_strength(float strength);
    BOX box() const;
    void set_box(const BOX &box);
    bool from_pfit_netlist() const;
    void set_from_pfit_netlist(bool from_pfit);

    // A hint the placer should follow closely (0.99) and one it must follow (1.0).
    static float hint_strength_high();
    static float hint_strength_locked();

private:
    uint32_t m_gid = 0;
    float m_strength = 0.0f;
    BOX m_box;
    bool m_from_pfit_netlist = false;
};

// How much routing an incremental recompile kept: preserved and total routing elements.
class RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS
{
public:
    // Each count is widened with its sign: -1 becomes 2^64 - 1.
    RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS(int num_preserved, int num_total);
    RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS(const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS &) = default;
    RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS &operator=(const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS &other);
    ~RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS();

    uint64_t get_num_preserved_routing_elements() const;
    uint64_t get_num_total_routing_elements() const;

private:
    uint64_t m_num_preserved_routing_elements;
    uint64_t m_num_total_routing_elements;
};

// The flags that steer one incremental recompile: six recompile traits, then the seven
// optimizations the recompile needs (flag 6 + optimization). No accessor checks its index.
class RAPID_RECOMPILE_DIRECTOR
{
public:
    enum RAPID_RECOMPILE_TRAIT_ENUM : int {
        RAPID_RECOMPILE_TRAIT_0 = 0,
        RAPID_RECOMPILE_TRAIT_1,
        RAPID_RECOMPILE_TRAIT_2,
        RAPID_RECOMPILE_TRAIT_3,
        RAPID_RECOMPILE_TRAIT_4,
        RAPID_RECOMPILE_TRAIT_5,
        RAPID_RECOMPILE_TRAIT_COUNT
    };
    enum RAPID_RECOMPILE_OP_ENUM : int {
        RAPID_RECOMPILE_OPT_0 = 0,
        RAPID_RECOMPILE_OPT_1,
        RAPID_RECOMPILE_OPT_2,
        RAPID_RECOMPILE_OPT_3,
        RAPID_RECOMPILE_OPT_4,
        RAPID_RECOMPILE_OPT_5,
        RAPID_RECOMPILE_OPT_6,
        RAPID_RECOMPILE_OPT_COUNT
    };
    // Flags 0-5 are the traits; the optimizations start at flag 6.
    static constexpr int s_first_optimization_flag = static_cast<int>(RAPID_RECOMPILE_TRAIT_COUNT);
    static constexpr int s_num_flags = s_first_optimization_flag + static_cast<int>(RAPID_RECOMPILE_OPT_COUNT);

    RAPID_RECOMPILE_DIRECTOR() = default;
    RAPID_RECOMPILE_DIRECTOR(const RAPID_RECOMPILE_DIRECTOR &) = default;
    RAPID_RECOMPILE_DIRECTOR(RAPID_RECOMPILE_DIRECTOR &&) = default;
    RAPID_RECOMPILE_DIRECTOR &operator=(const RAPID_RECOMPILE_DIRECTOR &other);
    RAPID_RECOMPILE_DIRECTOR &operator=(RAPID_RECOMPILE_DIRECTOR &&other);

    bool get_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM trait) const;
    bool is_optimization_enabled(RAPID_RECOMPILE_OP_ENUM op) const;
    bool get_recompile_needs_optimization(RAPID_RECOMPILE_OP_ENUM op) const;

    // The host's setters (the compile flow fills the director).
    void set_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM trait, bool on) { m_flags[trait] = on; }
    void set_recompile_needs_optimization(RAPID_RECOMPILE_OP_ENUM op, bool on)
    {
        m_flags[s_first_optimization_flag + op] = on;
    }

private:
    bool m_flags[s_num_flags] = {};
};

class RAPID_RECOMPILE_ENV;

// Notifications of an incremental recompile, implemented by the host. No data.
class RAPID_RECOMPILE_CALLBACK
{
public:
    RAPID_RECOMPILE_CALLBACK();
    RAPID_RECOMPILE_CALLBACK(const RAPID_RECOMPILE_CALLBACK &);
    RAPID_RECOMPILE_CALLBACK(RAPID_RECOMPILE_CALLBACK &&);
    RAPID_RECOMPILE_CALLBACK &operator=(const RAPID_RECOMPILE_CALLBACK &);
    RAPID_RECOMPILE_CALLBACK &operator=(RAPID_RECOMPILE_CALLBACK &&);

    virtual void on_recompile_start(const RAPID_RECOMPILE_ENV &env) = 0;
    virtual void on_recompile_end(const RAPID_RECOMPILE_ENV &env, bool success) = 0;

protected:
    // Owners delete the concrete class, never through this interface.
    ~RAPID_RECOMPILE_CALLBACK() = default;
};

// The environment of one incremental recompile, implemented by the host. No data.
class RAPID_RECOMPILE_ENV
{
public:
    RAPID_RECOMPILE_ENV();
    RAPID_RECOMPILE_ENV(const RAPID_RECOMPILE_ENV &);
    RAPID_RECOMPILE_ENV(RAPID_RECOMPILE_ENV &&);
    RAPID_RECOMPILE_ENV &operator=(const RAPID_RECOMPILE_ENV &);
    RAPID_RECOMPILE_ENV &operator=(RAPID_RECOMPILE_ENV &&);

    virtual const RAPID_RECOMPILE_DIRECTOR &get_director() const = 0;
    virtual RAPID_RECOMPILE_OP get_recompile_op() const = 0;
    virtual bool is_incremental() const = 0;
    virtual size_t get_num_placer_hints() const = 0;
    virtual RAPID_RECOMPILE_PLACER_HINT get_placer_hint(size_t index) const = 0;
    virtual void add_placer_hint(const RAPID_RECOMPILE_PLACER_HINT &hint) = 0;
    virtual RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS get_routing_preservation_stats() const = 0;
    virtual void set_routing_preservation_stats(const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS &stats) = 0;
    virtual size_t get_num_changed_atoms() const = 0;
    virtual void register_callback(RAPID_RECOMPILE_CALLBACK *callback) = 0;
    virtual void unregister_callback(RAPID_RECOMPILE_CALLBACK *callback) = 0;

protected:
    ~RAPID_RECOMPILE_ENV() = default;
};

// Host classes of which only trivial members are defined here.
class RAPID_RECOMPILE_ASSIGNMENT_MANAGER
{
private:
    RAPID_RECOMPILE_ASSIGNMENT_MANAGER();
};

class RAPID_RECOMPILE_TCL_RESULT
{
private:
    RAPID_RECOMPILE_TCL_RESULT();
};

class RAPID_RECOMPILE_REPORT
{
public:
    RAPID_RECOMPILE_REPORT() = default;
    RAPID_RECOMPILE_REPORT(const RAPID_RECOMPILE_REPORT &) = default;
    RAPID_RECOMPILE_REPORT &operator=(const RAPID_RECOMPILE_REPORT &);
    RAPID_RECOMPILE_REPORT &operator=(RAPID_RECOMPILE_REPORT &&);
};
