// The constraint edge record: construction, weight relaxation and update, order, texts.
#include "graphs/rtm_rbf_edge.h"

#include <atomic>
#include <ostream>
#include <sstream>

#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"

namespace {

// Indexed by the numeric EDGE_TYPE value, so the entries must stand in enum order. The array
// length is fixed by NUM_EDGE_TYPES: a surplus entry fails to compile, but a forgotten one leaves
// a null pointer at the end that type_name would return.
const char *const s_type_names[RBF_EDGE::NUM_EDGE_TYPES] = {
    "basic",  "setup",   "h_setup", "arch",    "s_hold",    "d_hold",   "!touch",      "backward", "forward",  "bounded",
    "power_up", "latency", "vlat",  "exception", "disabled", "ram_latency", "tied",     "restrict", "synch_fw_only",
};

// Parallel to s_type_names and bound to the same enum order. Colours repeat (arch, s_hold and tied
// are all green), so a colour alone does not identify a type in a drawing.
const char *const s_type_colors[RBF_EDGE::NUM_EDGE_TYPES] = {
    "black",  "red",    "blue",  "green", "green",   "purple", "gray50",  "gray50", "cyan",    "orange",
    "sienna", "yellow", "pink",  "gray",  "magenta", "gray40", "green",   "cyan",   "darkolivegreen",
};

std::atomic<bool> s_hack_warning_printed{false};

// Maps divisors 0 and 1 to 1, so that a zero divisor cannot turn a cross product in operator< into
// 0 and hide the other edge's slack.
int64_t norm_divisor(uint32_t d) { return d >= 2 ? static_cast<int64_t>(d) : 1; }

} // namespace

const char *RBF_EDGE::type_name(int type)
{
    return (type >= 0 && type < NUM_EDGE_TYPES) ? s_type_names[type] : "<UNKNOWN_RBF_TYPE>";
}

const char *RBF_EDGE::type_color(int type)
{
    return (type >= 0 && type < NUM_EDGE_TYPES) ? s_type_colors[type] : "black";
}

// Keeps the divisor inside the bits that MAX_DIVISOR masks, because the edge type shares the same
// word. Zero passes through unchanged; a negative value becomes a huge unsigned one and ends up as
// MAX_DIVISOR.
uint32_t RBF_EDGE::clamp_divisor(int32_t divisor)
{
    const uint32_t d = static_cast<uint32_t>(divisor);
    return d > MAX_DIVISOR ? MAX_DIVISOR : d;
}

RBF_EDGE::RBF_EDGE(uint32_t src, uint32_t dst, int32_t weight, int32_t edge1, int32_t edge2, EDGE_TYPE type)
{
    // Setup and hold edges carry a real slack and clock transfer, while this constructor stores
    // fixed non-timing values for both; they have to come from make_setup and make_hold.
    RTM_ASSERT(! is_setup(type) && ! is_hold(type));
    RTM_ASSERT(weight <= SHRT_MAX);
    m_src = src;
    m_dst = dst;
    m_edge1 = edge1;
    m_edge2 = edge2;
    m_weight = static_cast<int16_t>(weight);
    m_super_ct = ALL_CLOCK_TRANSFERS;
    m_slack_value = NON_TIMING_SLACK_VALUE;
    // Overwrites the whole shared word with divisor 1, so it has to come before set_type; the
    // other way round the type would be lost.
    m_divisor_and_type = 1;
    set_type(type);
}

RBF_EDGE RBF_EDGE::make_setup(uint32_t src, uint32_t dst, int32_t weight, const RTM_SLACK &slack, int32_t edge1,
                              int32_t edge2, int32_t super_ct, EDGE_TYPE type)
{
    RTM_ASSERT(weight <= SHRT_MAX);
    RTM_ASSERT(super_ct <= SHRT_MAX);
    RBF_EDGE e;
    e.m_src = src;
    e.m_dst = dst;
    e.m_edge1 = edge1;
    e.m_edge2 = edge2;
    e.m_weight = static_cast<int16_t>(weight);
    e.m_super_ct = static_cast<int16_t>(super_ct);
    e.m_slack_value = slack.m_value;
    // Same order as in the constructor: the plain assignment clears the type bits, and set_type
    // fills them afterwards.
    e.m_divisor_and_type = clamp_divisor(slack.m_divisor);
    e.set_type(type);
    RTM_ASSERT(e.is_setup());
    return e;
}

RBF_EDGE RBF_EDGE::make_hold(uint32_t src, uint32_t dst, int32_t weight, int32_t slack_value, int32_t edge1,
                             int32_t edge2, int32_t super_ct, EDGE_TYPE type)
{
    RTM_ASSERT(is_hold(type));
    RTM_ASSERT(weight <= SHRT_MAX);
    RTM_ASSERT(super_ct <= SHRT_MAX);
    RBF_EDGE e;
    e.m_src = src;
    e.m_dst = dst;
    e.m_edge1 = edge1;
    e.m_edge2 = edge2;
    e.m_weight = static_cast<int16_t>(weight);
    e.m_super_ct = static_cast<int16_t>(super_ct);
    e.m_slack_value = slack_value;
    e.set_type(type);
    RTM_ASSERT(e.is_hold());
    return e;
}

// Writes the weight as given, without the relaxation band check that apply_retiming makes, so the
// caller decides whether the edge ends up relaxed.
void RBF_EDGE::set_stored_weight(int32_t w)
{
    RTM_ASSERT(w <= SHRT_MAX);
    m_weight = static_cast<int16_t>(w);
}

// Relaxing adds a constant offset instead of replacing the weight, so differences survive and
// apply_retiming can go on shifting a relaxed edge. An edge may be relaxed only once; a second
// offset would be added on top of the first.
void RBF_EDGE::relax_weight()
{
    RTM_ASSERT(!has_relaxed_weight());
    m_weight = static_cast<int16_t>(m_weight + RELAXATION_OFFSET);
}

void RBF_EDGE::set_setup_slack(const RTM_SLACK &slack)
{
    RTM_ASSERT(is_setup());
    m_slack_value = slack.m_value;
    // Replaces the divisor bits only and leaves the edge type in the remaining bits untouched.
    m_divisor_and_type = (m_divisor_and_type & ~MAX_DIVISOR) | clamp_divisor(slack.m_divisor);
}

void RBF_EDGE::set_super_ct_to_parent(const RTM_DOMAIN_MGR &domain_mgr)
{
    // ALL_CLOCK_TRANSFERS is a marker, not an index into the domain manager, so it is kept and not
    // looked up.
    if (m_super_ct == ALL_CLOCK_TRANSFERS)
        return;
    const int super_ct = domain_mgr.get_super_ct(m_super_ct);
    RTM_ASSERT(super_ct <= SHRT_MAX);
    m_super_ct = static_cast<int16_t>(super_ct);
}

// Shifts the weight by the retiming values of the two end nodes: weight 1 with r[src] = 0 and
// r[dst] = 2 becomes -1. r must have an entry for both node ids.
void RBF_EDGE::apply_retiming(const std::vector<int32_t> &r)
{
    // A weight leaving the 16-bit range (in either direction) would wrap: both bounds are checked.
    const int32_t w = static_cast<int32_t>(m_weight) + r[m_src] - r[m_dst];
    RTM_ASSERT(w <= SHRT_MAX);
    RTM_ASSERT(w >= SHRT_MIN);
    // A relaxed weight must stay in the relaxation band and an unrelaxed one below it; otherwise the
    // edge would silently switch between active and relaxed.
    if (has_relaxed_weight())
        RTM_CHECK_TEXT(w > MAX_UNRELAXED_WEIGHT, "relaxed weight leaves the relaxation band");
    else
        RTM_CHECK_TEXT(w <= MAX_UNRELAXED_WEIGHT, "weight enters the relaxation band");
    m_weight = static_cast<int16_t>(w);
    // Only setup edges with a specific clock transfer and a real slack are tested; both sentinel
    // slack values are exempt. For these a weight of -1 is still accepted and -2 is an internal
    // error, unless the configuration flag downgrades it to a warning. The new weight is already
    // stored, so to_string shows it in the error text.
    if (is_setup() && m_super_ct != ALL_CLOCK_TRANSFERS && m_slack_value != RTM_SLACK::s_max_value &&
        m_slack_value != NON_TIMING_SLACK_VALUE && m_weight < -1) {
        if (RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS) {
            rtm_dbg_print("CRITICAL WARNING: edge's slack is %d and new weight is %d (r_src = %d, r_dst = %d)",
                          m_slack_value, static_cast<int>(m_weight), static_cast<int>(m_src), static_cast<int>(m_dst));
            // The atomic exchange lets exactly one caller through, so the long notice appears once
            // per process even when several threads get here; the warning above is printed each
            // time.
            if (!s_hack_warning_printed.exchange(true)) {
                rtm_dbg_print("****** HACK WARNING ******");
                rtm_dbg_print("\t%s(%d) contains a hack by %s and is tracked by case %u", __FILE__, __LINE__, "rtm", 0u);
                rtm_dbg_print("\tDescription: %s.",
                              "important error check is disabled because it interferes with "
                              "VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
                rtm_dbg_print("**** END HACK WARNING ****");
            }
        } else {
            RTM_INTERNAL_ERROR("Unexpected edge weight of %d: %s", static_cast<int>(m_weight), to_string().c_str());
        }
    }
}

bool RBF_EDGE::operator==(const RBF_EDGE &b) const
{
    if (m_src != b.m_src || m_dst != b.m_dst)
        return false;
    // Slacks are compared as fractions by cross multiplication in 64 bits, avoiding division and
    // rounding: -6/2 equals -3/1 because -6 * 1 == -3 * 2.
    if (is_setup() && b.is_setup()) {
        if (static_cast<int64_t>(m_slack_value) * b.get_slack_divisor() !=
            static_cast<int64_t>(b.m_slack_value) * get_slack_divisor())
            return false;
    } else if (is_hold() && b.is_hold()) {
        if (m_slack_value != b.m_slack_value)
            return false;
    }
    return m_edge1 == b.m_edge1 && m_edge2 == b.m_edge2 && m_super_ct == b.m_super_ct && m_weight == b.m_weight &&
           get_type() == b.get_type();
}

// Sorts by end nodes first, so parallel edges become neighbours, and then by slack, lowest first,
// when both are setup or both are hold. The remaining fields only break ties.
bool RBF_EDGE::operator<(const RBF_EDGE &b) const
{
    if (m_src != b.m_src)
        return m_src < b.m_src;
    if (m_dst != b.m_dst)
        return m_dst < b.m_dst;
    if (is_setup() && b.is_setup()) {
        // Cross products again: -3/2 against -1/1 gives l = -3 and r = -2, so the edge with ratio
        // -1.5 sorts first.
        const int64_t l = static_cast<int64_t>(m_slack_value) * norm_divisor(b.get_slack_divisor());
        const int64_t r = static_cast<int64_t>(b.m_slack_value) * norm_divisor(get_slack_divisor());
        if (l != r)
            return l < r;
    } else if (is_hold() && b.is_hold()) {
        if (m_slack_value != b.m_slack_value)
            return m_slack_value < b.m_slack_value;
    }
    // The ids are compared as unsigned, which places a negative id such as -1 after all
    // non-negative ones.
    if (m_edge1 != b.m_edge1)
        return static_cast<uint32_t>(m_edge1) < static_cast<uint32_t>(b.m_edge1);
    if (m_edge2 != b.m_edge2)
        return static_cast<uint32_t>(m_edge2) < static_cast<uint32_t>(b.m_edge2);
    if (m_super_ct != b.m_super_ct)
        return m_super_ct < b.m_super_ct;
    if (m_weight != b.m_weight)
        return m_weight < b.m_weight;
    return get_type() < b.get_type();
}

double RBF_EDGE::slack_ratio() const
{
    // Any slack value (the sentinels 0x80000000, 0x80000001 and 0x7fffffff included) has a finite
    // ratio; a zero divisor field has none and prints as the no-slack value.
    const uint32_t d = get_slack_divisor();
    return d > 0 ? static_cast<double>(m_slack_value) / static_cast<double>(d) : -2147483647.0;
}

void RBF_EDGE::print(std::ostream &os, bool eol, const RBF_EDGE_INFO_MAP *edge_info) const
{
    // The slot ids are printed unsigned, so -1 shows up as 4294967295.
    os << m_src << " --> " << m_dst << "  edge1(" << static_cast<uint32_t>(m_edge1) << ") edge2("
       << static_cast<uint32_t>(m_edge2) << ")  w(" << m_weight;
    if (is_setup()) {
        os << ") slack(" << "(" << m_slack_value << ", " << slack_ratio() << ")" << ") super_ct(" << m_super_ct;
    } else if (is_hold()) {
        os << ") slack(" << m_slack_value;
    }
    os << ") type(" << type_name(get_type());
    // Extra information is keyed by edge id; an edge with a negative id has no key and is printed
    // without it.
    if (edge_info != nullptr && m_id >= 0) {
        auto it = edge_info->find(static_cast<uint32_t>(m_id));
        if (it != edge_info->end())
            os << " " << it->second.to_string();
    }
    os << ")";
    if (eol)
        os << std::endl;
}

std::string RBF_EDGE::to_string() const
{
    std::ostringstream os;
    print(os, false, nullptr);
    return os.str();
}

// Writes a single Graphviz edge statement; the enclosing graph has to come from the caller. Slack
// and clock transfer are put in the label for setup edges only.
void RBF_EDGE::print_dot(std::ostream &os) const
{
    os << "    " << m_src << " -> " << m_dst << " [" << "color=" << type_color(get_type()) << ", " << "label=" << '"'
       << static_cast<uint32_t>(m_edge1) << ", " << m_weight;
    if (is_setup())
        os << ", " << "(" << m_slack_value << ", " << slack_ratio() << ")" << ", dom: " << m_super_ct;
    os << '"' << "]" << "\n";
}

std::string RBF_EDGE_INFO::to_string() const
{
    // Only alternative 1 has a text. Anything else gives an empty string, after which
    // RBF_EDGE::print adds just its separating space.
    if (m_which != 1)
        return std::string();
    if (m_exception_kind == 0)
        return "exception basic";
    if (m_exception_kind == 1)
        return "exception arch";
    RTM_INTERNAL_ERROR("unsupported exception edge type");
    return std::string();
}
