// Exported members of the incremental-recompile classes (see rtm_rapid_recompile.h).
#include "flow/rtm_rapid_recompile.h"

// ---- RAPID_RECOMPILE_PLACER_HINT ----
RAPID_RECOMPILE_PLACER_HINT &RAPID_RECOMPILE_PLACER_HINT::operator=(const RAPID_RECOMPILE_PLACER_HINT &other)
{
    // These four fields are the whole state. A field added to the class must be added here too:
    // the defaulted copy constructor would pick it up, this operator would not.
    m_gid = other.m_gid;
    m_strength = other.m_strength;
    m_box = other.m_box;
    m_from_pfit_netlist = other.m_from_pfit_netlist;
    return *this;
}

uint32_t RAPID_RECOMPILE_PLACER_HINT::gid() const { return m_gid; }
void RAPID_RECOMPILE_PLACER_HINT::set_gid(uint32_t gid) { m_gid = gid; }
float RAPID_RECOMPILE_PLACER_HINT::strength() const { return m_strength; }
// Stored as given, with no clamping to the range of the two hint strengths below.
void RAPID_RECOMPILE_PLACER_HINT::set_strength(float strength) { m_strength = strength; }
// Returns a copy, so changing the result does not move the hint's region; use set_box for that.
RAPID_RECOMPILE_PLACER_HINT::BOX RAPID_RECOMPILE_PLACER_HINT::box() const { return m_box; }
void RAPID_RECOMPILE_PLACER_HINT::set_box(const BOX &box) { m_box = box; }
bool RAPID_RECOMPILE_PLACER_HINT::from_pfit_netlist() const { return m_from_pfit_netlist; }
void RAPID_RECOMPILE_PLACER_HINT::set_from_pfit_netlist(bool from_pfit) { m_from_pfit_netlist = from_pfit; }
// The value is a float: 0.99f differs from the double 0.99, so compare a strength with this
// function's result and not with a double literal.
float RAPID_RECOMPILE_PLACER_HINT::hint_strength_high() { return 0.99f; }
float RAPID_RECOMPILE_PLACER_HINT::hint_strength_locked() { return 1.0f; }

// ---- RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS ----
RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS::RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS(int num_preserved,
                                                                                       int num_total)
    : m_num_preserved_routing_elements(static_cast<uint64_t>(static_cast<int64_t>(num_preserved))),
      m_num_total_routing_elements(static_cast<uint64_t>(static_cast<int64_t>(num_total)))
{
}

RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS &
RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS::operator=(const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS &other)
{
    m_num_preserved_routing_elements = other.m_num_preserved_routing_elements;
    m_num_total_routing_elements = other.m_num_total_routing_elements;
    return *this;
}

// Being user-provided, even this empty destructor makes the class not trivially copyable, which
// can affect how it is passed and returned by value. Defaulting it in the class could therefore
// break modules already built against it.
RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS::~RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS() {}

uint64_t RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS::get_num_preserved_routing_elements() const
{
    return m_num_preserved_routing_elements;
}

// Can be 0, so a caller that computes a preserved share must handle that before dividing.
uint64_t RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS::get_num_total_routing_elements() const
{
    return m_num_total_routing_elements;
}

// ---- RAPID_RECOMPILE_DIRECTOR ----
RAPID_RECOMPILE_DIRECTOR &RAPID_RECOMPILE_DIRECTOR::operator=(const RAPID_RECOMPILE_DIRECTOR &other)
{
    // Copies all 13 flags, the six traits (0 to 5) and the seven optimizations (6 to 12).
    for (int i = 0; i < s_num_flags; ++i)
        m_flags[i] = other.m_flags[i];
    return *this;
}

RAPID_RECOMPILE_DIRECTOR &RAPID_RECOMPILE_DIRECTOR::operator=(RAPID_RECOMPILE_DIRECTOR &&other)
{
    // The cast selects the copy assignment above; passing an rvalue instead would call this
    // operator again without end. The source keeps its flags.
    return *this = static_cast<const RAPID_RECOMPILE_DIRECTOR &>(other);
}

// The trait is the index itself, so it must be 0 to 5; 6 would read the first optimization's flag.
bool RAPID_RECOMPILE_DIRECTOR::get_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM trait) const { return m_flags[trait]; }

bool RAPID_RECOMPILE_DIRECTOR::is_optimization_enabled(RAPID_RECOMPILE_OP_ENUM op) const
{
    // Optimization 2 is flag 6 + 2 = 8, and the last one, 6, is flag 12, the end of the array.
    return m_flags[s_first_optimization_flag + op];
}

bool RAPID_RECOMPILE_DIRECTOR::get_recompile_needs_optimization(RAPID_RECOMPILE_OP_ENUM op) const
{
    // Reads the same flag as is_optimization_enabled, so the two answers agree; a change to the
    // index must be made in both.
    return m_flags[s_first_optimization_flag + op];
}

// ---- RAPID_RECOMPILE_OP ----
RAPID_RECOMPILE_OP &RAPID_RECOMPILE_OP::operator=(const RAPID_RECOMPILE_OP &other)
{
    m_word = other.m_word;
    return *this;
}

bool RAPID_RECOMPILE_OP::is_post_route_fixup_flow()
{
    // Any one of the three fixup kinds is enough, and the tests stop at the first that holds.
    return is_recompile_place_fixup_flow() || is_recompile_place_fixup_bsyn() || is_recompile_hold_fixup_flow();
}

// ---- interfaces: constructors only set up the virtual table, assignments do nothing ----
RAPID_RECOMPILE_CALLBACK::RAPID_RECOMPILE_CALLBACK() {}
RAPID_RECOMPILE_CALLBACK::RAPID_RECOMPILE_CALLBACK(const RAPID_RECOMPILE_CALLBACK &) {}
RAPID_RECOMPILE_CALLBACK::RAPID_RECOMPILE_CALLBACK(RAPID_RECOMPILE_CALLBACK &&) {}
// A derived class's default assignment calls this for its base part and still copies its own
// members.
RAPID_RECOMPILE_CALLBACK &RAPID_RECOMPILE_CALLBACK::operator=(const RAPID_RECOMPILE_CALLBACK &) { return *this; }
RAPID_RECOMPILE_CALLBACK &RAPID_RECOMPILE_CALLBACK::operator=(RAPID_RECOMPILE_CALLBACK &&) { return *this; }

RAPID_RECOMPILE_ENV::RAPID_RECOMPILE_ENV() {}
// Nothing is copied because the interface has no data; a member added to it would have to be
// copied here by hand.
RAPID_RECOMPILE_ENV::RAPID_RECOMPILE_ENV(const RAPID_RECOMPILE_ENV &) {}
RAPID_RECOMPILE_ENV::RAPID_RECOMPILE_ENV(RAPID_RECOMPILE_ENV &&) {}
RAPID_RECOMPILE_ENV &RAPID_RECOMPILE_ENV::operator=(const RAPID_RECOMPILE_ENV &) { return *this; }
RAPID_RECOMPILE_ENV &RAPID_RECOMPILE_ENV::operator=(RAPID_RECOMPILE_ENV &&) { return *this; }

// Private in the class, as is the next one, so only members and friends can create these objects.
RAPID_RECOMPILE_ASSIGNMENT_MANAGER::RAPID_RECOMPILE_ASSIGNMENT_MANAGER() {}
RAPID_RECOMPILE_TCL_RESULT::RAPID_RECOMPILE_TCL_RESULT() {}

RAPID_RECOMPILE_REPORT &RAPID_RECOMPILE_REPORT::operator=(const RAPID_RECOMPILE_REPORT &) { return *this; }
RAPID_RECOMPILE_REPORT &RAPID_RECOMPILE_REPORT::operator=(RAPID_RECOMPILE_REPORT &&) { return *this; }
