// Recommendations: the advice Fast Forward gives, one per restriction that its relaxations let the
// retiming pass (a register site or an atom with don't-touch reasons that registers moved across, a
// register whose power-up value was made "don't care", a variable-latency path that took more
// stages, a DSP or RAM block that would need full registering). Each has a type (0 to 61) that
// selects its texts from two fixed tables (what was changed, and why the node could not be
// retimed), and a subject: the register, atom or path it names.
//
// RTM_RECOMMENDATION_GENERATOR walks the run's state after a Fast Forward step (the cumulative
// retiming solution, the don't-touch entries, the power-up don't-care set, the relaxed atoms) and
// makes the recommendations; it changes nothing in the engine. rtm_group_recommendations files
// them by type and subject (one entry per type and subject, the names of a group sorted).
// Used by the Fast Forward driver.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "restrictions/rtm_dont_touch.h"

class CDB_ATOM_NODE;
class HDB_INSTANCE_NAME;
class RBF_EDGE;
class RTM_FLOW_STATE;

inline constexpr int MAX_RECOMMENDATIONS = 62;
// A super clock transfer, domain or endpoint value that nothing chose yet.
inline constexpr int32_t RTM_UNSET = static_cast<int32_t>(0x80000001u);

// One register or instance at an endpoint of a recommendation: its netlist node (null when it has
// none), its instance name and its clock domains (in the order found, repetitions kept).
struct RTM_RECOMMENDATION_NODE
{
    RNL_NODE m_node;
    HDB_INSTANCE_NAME *m_iname = nullptr;
    std::vector<int32_t> m_clocks;
};

// A clock transfer a recommendation matters in: its clocks and super clock transfer, and which
// clock a chosen domain must match (for a register: the destination clock of the paths that
// arrive, the source clock of those that leave).
struct RTM_RECOMMENDATION_CT
{
    int32_t m_src_clk = 0;
    int32_t m_dst_clk = 0;
    int32_t m_super_ct = 0;
    bool m_match_src = true;
    bool m_match_dst = true;
};

// One recommendation as made: its type, what it names and where.
struct RTM_RECOMMENDATION_ITEM
{
    int m_type = MAX_RECOMMENDATIONS;
    std::string m_type_string; // "Register", "Cell", "Path", "DSP block", "RAM block"
    std::string m_subject;     // the register, atom or path it is about
    int32_t m_stages = 0;    // pipeline stages of a variable-latency recommendation (types 6 to 10)
    bool m_ingress = false;  // stages go after the sources (else before the destinations)
    std::vector<std::string> m_names; // the registers it names beyond the subject
    // The identity text: the type in decimal, "|", then the class-specific ids.
    std::string m_key;

    // What the classifiers ask (filled by the generator): the signed latency (the retiming value
    // of a variable-latency node), whether the direction matters (node recommendations), the
    // registers or instances at each endpoint (endpoint 1 only for direction-relevant ones), the
    // clock transfers it matters in, the register id the register level sorts by (dual-graph
    // edge of a register site, node of an atom; -1 none; m_register_class 1 edge, 2 node), the
    // atom, the dual-graph edge, whether it is a don't-touch recommendation, and the lines its
    // details add after the headline.
    int32_t m_latency = 0;
    bool m_might_need_more_latency = false;
    // A move-latency recommendation (type 47): the retiming value of its dual-graph node when it
    // was made (its texts say how many registers moved and which way; its latency query stays 0).
    int32_t m_move_latency = 0;
    // The dual-graph node a node, cell or move-latency recommendation stands on (-1 none).
    int32_t m_node_id = -1;
    // A RAM read/write latency recommendation (type 41): the dual-graph nodes of its pair.
    std::pair<uint32_t, uint32_t> m_ram_pair{0, 0};
    bool m_direction_relevant = false;
    std::vector<RTM_RECOMMENDATION_NODE> m_nodes[2];
    std::vector<RTM_RECOMMENDATION_CT> m_cts;
    bool m_cts_unfiltered = false; // a broken long path: its one super clock transfer, no filters
    // A broken long path's clock domains, whatever the filters: the clocks of the clock transfers
    // relevant at its constraint's two nodes, each once, in the order found.
    std::vector<int32_t> m_path_domains;
    // A pipeline-stage recommendation's (source, destination) clock-domain pairs of its
    // variable-latency node (the variable-latency information's domains: -2 inputs, -1 outputs,
    // -4 no clock).
    std::vector<std::pair<int32_t, int32_t>> m_vlat_pairs;
    int m_register_class = 0;
    int32_t m_register_id = -1;
    const CDB_ATOM_NODE *m_atom = nullptr;
    int32_t m_edge_id = -1;
    bool m_dont_touch = false;
    std::vector<std::string> m_detail_lines;
    // The don't-touch entry a don't-touch recommendation was made from (its reasons, timing
    // requirements and clock transfers give the detail lines of the reason class).
    RTM_DONT_TOUCH m_dt;
};

class RTM_RECOMMENDATION
{
public:
    enum MESSAGE_CLASS : int { RECOMMENDATION_MESSAGE = 0, REASON_MESSAGE = 1 };
    enum : int { ENDPOINT_MY_DOMAIN = 0, ENDPOINT_OTHER_DOMAIN = 1 };
    static const char *const RECOMMEND_STR[MAX_RECOMMENDATIONS];
    static const char *const REASON_STR[MAX_RECOMMENDATIONS];

    // The type of a don't-touch reason bit; MAX_RECOMMENDATIONS for a reason that gives none (an
    // unknown bit also reports the soft warning "unknown dt type for recommendation: %d").
    static int get_type_of_dont_touch_reason(int reason_bit);
    // Types that add registers (6, 46, 52) and further design changes (7-10, 41-45, 47, 48).
    static bool is_pipelining_type(int type);
    static bool is_optimization_type(int type);
    // The template of a type in a message class (internal error "I don't recognize that message
    // class" for another class, "get_type() < MAX_RECOMMENDATIONS && get_type() >= 0" for a bad type).
    static const char *get_template(int type, int mc);

    // The narrowing of one endpoint: its chosen domain, design entity and instance.
    class ENDPOINT
    {
    public:
        int32_t get_domain() const { return m_domain; }
        bool is_entity_set() const { return m_entity_set; }
        bool is_instance_set() const { return m_instance_set; }
        // "Top-level Input ports" ... for a port, else the component of the cleaned name's parent.
        std::string get_entity_name() const;
        // The port texts, else the hierarchy path of the cleaned name's parent.
        std::string get_instance_path() const;

        int32_t m_domain = RTM_UNSET;
        HDB_INSTANCE_NAME *m_entity_iname = nullptr;
        bool m_entity_set = false;
        HDB_INSTANCE_NAME *m_instance_iname = nullptr;
        bool m_instance_set = false;
    };

    RTM_RECOMMENDATION() = default;
    explicit RTM_RECOMMENDATION(RTM_RECOMMENDATION_ITEM data);
    virtual ~RTM_RECOMMENDATION() = default;
    // A copy with the same narrowing (the classifiers' splits file copies).
    virtual RTM_RECOMMENDATION *clone() const
    {
        auto *copy = new RTM_RECOMMENDATION(*this);
        copy->m_more_latency = -1; // a copy is narrowed anew
        return copy;
    }

    int get_type() const { return m_type; }
    const RTM_RECOMMENDATION_ITEM &data() const { return m_data; }

    // ---- queries (the flow state may be null: hand-made recommendations of the tests)
    virtual bool is_direction_relevant() const { return m_data.m_direction_relevant; }
    virtual bool is_ingress() const { return m_data.m_direction_relevant && m_data.m_ingress; }
    virtual bool is_egress() const { return m_data.m_direction_relevant && !m_data.m_ingress; }
    virtual int32_t get_latency(const RTM_FLOW_STATE *s) const;
    virtual bool might_need_more_latency(const RTM_FLOW_STATE *s) const;
    // The super clock transfers it matters in, ascending, within the chosen domain and super
    // clock transfer.
    virtual std::vector<int32_t> get_super_cts(const RTM_FLOW_STATE *s) const;
    // The clock domains of an endpoint, within the chosen domain and super clock transfer.
    virtual std::vector<int32_t> get_domains(const RTM_FLOW_STATE *s, int ep) const;
    // The clock domains of an endpoint of a pipeline-stage recommendation: endpoint 0 the near
    // clocks of its node's domain pairs met by clock transfers of its super clock transfers (a
    // clock once per such transfer), endpoint 1 the far clocks of the pairs whose near clock
    // endpoint 0 has.
    std::vector<int32_t> get_node_domains(const RTM_FLOW_STATE *s, int ep) const;
    // The nodes and instance names of an endpoint, within the chosen entity and instance.
    virtual std::vector<std::pair<RNL_NODE, HDB_INSTANCE_NAME *>> get_rnl_nodes_and_instance_names(
        const RTM_FLOW_STATE *s, int ep) const;
    std::vector<HDB_INSTANCE_NAME *> get_inames(const RTM_FLOW_STATE *s, int ep) const;
    // Short paths of the instances of an endpoint (2: both endpoints).
    std::vector<std::string> get_instance_hpaths(const RTM_FLOW_STATE *s, int ep) const;
    // The record of an endpoint; a recommendation without direction has one for both indexes.
    ENDPOINT *get_endpoint(int ep) { return &m_endpoint[is_direction_relevant() && ep == 1 ? 1 : 0]; }
    const ENDPOINT *get_endpoint(int ep) const { return &m_endpoint[is_direction_relevant() && ep == 1 ? 1 : 0]; }
    virtual std::string get_type_string() const;
    virtual std::string get_key(const RTM_FLOW_STATE *s) const;

    // ---- texts
    // The headline template with one "%s" left for the subject.
    virtual std::string get_message(const RTM_FLOW_STATE *s, int mc, int32_t latency = 0,
                                    bool might_need_more_latency = false) const;
    // Appends the lines a report prints for it.
    virtual void get_details(std::vector<std::string> &lines, const RTM_FLOW_STATE *s, int mc) const;
    // The basic mode of a DSP atom by its enumerator's name ("UNKNOWN" for other modes).
    static std::string get_dsp_mode_name(const CDB_ATOM_NODE *atom);

    // ---- splits: one copy per key value (the first the recommendation itself, then clones),
    // appended to out; nothing (after the soft check) when it has no key of the kind.
    void split_by_super_ct(const RTM_FLOW_STATE *s, std::vector<RTM_RECOMMENDATION *> &out);
    void split_by_domain(const RTM_FLOW_STATE *s, int ep, std::vector<RTM_RECOMMENDATION *> &out);
    void split_by_entity(const RTM_FLOW_STATE *s, int ep, std::vector<RTM_RECOMMENDATION *> &out);
    void split_by_instance(const RTM_FLOW_STATE *s, int ep, std::vector<RTM_RECOMMENDATION *> &out);
    std::string get_missing_key_message(const RTM_FLOW_STATE *s, int ep, const char *kind) const;

    int m_type = MAX_RECOMMENDATIONS;
    int32_t m_super_ct = RTM_UNSET;
    bool m_is_marked = false;
    ENDPOINT m_endpoint[2];

protected:
    RTM_RECOMMENDATION(const RTM_RECOMMENDATION &) = default;
    RTM_RECOMMENDATION &operator=(const RTM_RECOMMENDATION &) = delete;

    RTM_RECOMMENDATION_ITEM m_data;
    // The latency test's answer once asked (-1 not yet): every classifier level folds it, and a
    // recommendation lives only for one collection of the flow state.
    mutable int8_t m_more_latency = -1;
};

// A group of like recommendations (one type, direction and stage count) that a report prints as
// one piece of advice: the names of their endpoints reduced to buses where a whole bus is covered,
// the links from primary to secondary names and the signals they stand for. Owns what it holds.
class RTM_MERGED_RECOMMENDATION : public RTM_RECOMMENDATION
{
public:
    struct NAME_ENTRY
    {
        int32_t m_index_position = 0;
        int32_t m_ref_count = 0;
        int32_t m_signal_width = 1;
        RNL_NODE m_rnl_node;
        HDB_INSTANCE_NAME *m_iname = nullptr; // the register's instance (its pipelining settings)
        const RTM_RECOMMENDATION *m_recommendation = nullptr;
    };

    explicit RTM_MERGED_RECOMMENDATION(const RTM_RECOMMENDATION &first);
    ~RTM_MERGED_RECOMMENDATION() override;
    // A deep copy: the clone holds copies of the held recommendations, never the same ones.
    RTM_RECOMMENDATION *clone() const override { return new RTM_MERGED_RECOMMENDATION(*this); }

    // Files r (the group owns it from then on); whole_bus: may its names stand for whole buses.
    void add(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s, bool whole_bus);
    // Removes bus indices from the end of a name; returns where the last removed one began (0: none).
    static int32_t strip_bus_index(std::string &text, bool last_only);
    // Signals of the bus name n belongs to, with d dimensions (1 for a direction-relevant name
    // without an index).
    static int32_t bus_width(HDB_INSTANCE_NAME *n, int d, const RTM_RECOMMENDATION &r);

    bool is_direction_relevant() const override { return first().is_direction_relevant(); }
    bool is_ingress() const override { return first().is_ingress(); }
    bool is_egress() const override { return first().is_egress(); }
    int32_t get_latency(const RTM_FLOW_STATE *s) const override { return first().get_latency(s); }
    bool might_need_more_latency(const RTM_FLOW_STATE *s) const override { return first().might_need_more_latency(s); }
    std::vector<int32_t> get_super_cts(const RTM_FLOW_STATE *s) const override;
    std::vector<int32_t> get_domains(const RTM_FLOW_STATE *s, int ep) const override;
    std::string get_type_string() const override;
    std::string get_key(const RTM_FLOW_STATE *s) const override;
    std::string get_message(const RTM_FLOW_STATE *s, int mc, int32_t latency = 0,
                            bool might_need_more_latency = false) const override;
    void get_details(std::vector<std::string> &lines, const RTM_FLOW_STATE *s, int mc) const override;
    // The text of one name of the group (the entry text of a merged line).
    std::string format_entry(const RTM_FLOW_STATE *s, const RTM_RECOMMENDATION &r, int mc, const std::string &name,
                             bool source) const;

    const RTM_RECOMMENDATION &first() const { return *m_recommendations.front(); }

    int32_t m_signal_count = 0;
    std::map<std::string, std::set<std::string>> m_links;
    std::map<std::string, NAME_ENTRY> m_names;
    std::vector<RTM_RECOMMENDATION *> m_recommendations;

private:
    RTM_MERGED_RECOMMENDATION(const RTM_MERGED_RECOMMENDATION &other);
};

// The registers reached from a node across combinational nodes (not through other keepers),
// forward or backward, ordered by node and each once; edges the skip analysis skips (when given)
// are not followed.
std::vector<RNL_NODE> rtm_recommendation_keepers(const RTM_RNL_NETLIST &view, RNL_NODE start, bool forward,
                                                 const class RTM_SKIP *skip);
// The skip analysis's answer for an edge of the walks over the netlist: the worst-case-slack
// check as walks use it, the non-retimable and not-in-dual-graph checks, the extended-cut check
// on a host timing edge only.
bool rtm_is_skipped_edge(const class RTM_SKIP &skip, RNL_EDGE edge);

// The note a register line of a pipelining recommendation carries about the user's pipelining
// settings of the register's instance: " (user asked for N; hit user max of M)", or "" when
// neither applies (mc: the message class; only the recommendation class names the user's value).
std::string get_user_pipelining_note(int mc, const HDB_INSTANCE_NAME *iname, const RTM_RECOMMENDATION &r,
                                     const RTM_FLOW_STATE *s);
// The note from the settings themselves: the instance's add_pipelining value (is_default: the
// automatic default, which names nothing), its add_pipelining_max (-1 none) and the
// recommendation's latency.
std::string rtm_user_pipelining_note_text(int mc, int32_t value, bool is_default, int32_t max, int32_t latency);

// The netlist nodes of an atom: its timing cell's input, buried and output nodes, in that order
// (none when the atom has no timing cell).
std::vector<RNL_NODE> rtm_get_atom_rnl_nodes(const RTM_FLOW_STATE &s, const CDB_ATOM_NODE *atom);
// The clock domains of the register at a keeper (slot id): the clocks recorded for a register
// that slot conversion replaced, else the clocks of the register at the keeper site; none for a
// keeper site that is not a register.
std::vector<int32_t> rtm_get_keeper_clock_domains(const RTM_FLOW_STATE &fs, uint32_t slot_id);
// The netlist node that stands for an atom: the first of its nodes named by the atom's own
// instance, else the first (null when it has none; the debug log says which).
RNL_NODE get_representative_rnl_node(const RTM_FLOW_STATE &s, const CDB_ATOM_NODE *atom);
// Whether a pipeline-stage recommendation at these registers might need a stage more than it
// names: some register's least cell-edge setup slack (the fan-outs of its cell's inputs for an
// ingress recommendation, the fan-ins of its outputs otherwise) lies less than
// RTM_REPORTING_SLACK_DELTA_THRESHOLD above the worst slack of its own clock's transfer.
bool rtm_might_need_more_latency(const RTM_FLOW_STATE &s, const std::vector<RNL_NODE> &nodes, bool ingress);

// The type text of a move-latency recommendation: "RAM Block", "LUTRAM Block", "DSP Block", or
// "block" (also without an atom).
std::string rtm_move_latency_type_string(const CDB_ATOM_NODE *atom);

// The text of a recommendation: the template of its type in the message class with the subject
// filled in (types 6 to 10 first take the stage phrase "at least N pipeline stage(s) ").
std::string rtm_recommendation_text(int type, int mc, const std::string &subject, int32_t stages = 0);

class RTM_RECOMMENDATION_GENERATOR
{
public:
    RTM_RECOMMENDATION_GENERATOR(RTM_FLOW_STATE &flow_state, int mc);

    // Every kind the build makes, in the generator's order: register sites, nodes, power-up
    // values, unregistered blocks (relaxed_atoms: the DSP and RAM blocks Fast Forward relaxed;
    // only those of relaxed constraints that still limit their transfer are recommended).
    void generate_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out,
                                  const std::set<const CDB_ATOM_NODE *> &relaxed_atoms) const;
    // The types one don't-touch entry calls for (user don't-touch, preserve and asynchronous clear
    // decided from the user's settings, every other reason through the reason map).
    std::vector<int> get_dont_touch_types(RTM_DONT_TOUCH dt, const CDB_ATOM_NODE *atom) const;
    // The don't-touch recommendations of one register site; constraint: the constraint edge of a
    // critical chain that the site stands on (null: none); a synchronizer's forward-only
    // constraint adds type 52.
    void generate_edge_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out, const RDG_EDGE &edge,
                                       const RBF_EDGE *constraint = nullptr) const;
    // The don't-touch recommendations of the atoms of one dual-graph node; returns how many.
    int generate_node_dont_touch_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out, RDG_NODE_ID node) const;
    // The pipeline-stage recommendation of one variable-latency kind (0 to 3) of a node, if its
    // keepers are known on both sides; latency: the stages (negative: taken away).
    void add_vlat_recommendation(std::vector<RTM_RECOMMENDATION_ITEM> &out, RDG_NODE_ID node, int kind,
                                 int32_t latency) const;

private:
    std::string keeper_name(uint32_t slot_id) const;
    // The register at a keeper slot, its atom and dual-graph node, and the clock transfers of a
    // register site, filled into an item for the classifiers.
    void add_keeper(RTM_RECOMMENDATION_ITEM &item, int ep, uint32_t slot_id) const;
    void add_atom(RTM_RECOMMENDATION_ITEM &item, const CDB_ATOM_NODE *atom, RDG_NODE_ID node) const;
    void add_edge_cts(RTM_RECOMMENDATION_ITEM &item, const RDG_EDGE &edge) const;
    // The detail lines of a pipelined critical path.
    void add_broken_path_lines(RTM_RECOMMENDATION_ITEM &item, const class RTM_LONG_PATH &path) const;
    // The fully-register recommendations of DSP (type 44) or RAM (type 45) blocks: the relaxed
    // blocks of every relaxed constraint whose slack is below its transfer's worst slack and
    // whose own weight is negative, each once, in the order of the relaxations.
    void generate_unregistered_atom_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out,
                                                    const std::set<const CDB_ATOM_NODE *> &relaxed_atoms,
                                                    bool dsp) const;
    // One item per broadcast signal Fast Forward relaxed (type 43), in the relaxed set's order.
    void generate_broadcast_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out) const;
    // One item per RAM read/write latency pair whose read side moved ahead of its write side
    // (type 41).
    void generate_ram_rw_latency_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out) const;
    // The move-latency recommendation of an atom at a dual-graph node (type 47).
    RTM_RECOMMENDATION_ITEM move_latency_item(const CDB_ATOM_NODE *atom, RDG_NODE_ID node) const;
    // The clock transfers of one netlist node added to an item: at a keeper site those of its
    // register site (arriving paths in their destination clock, leaving ones in their source
    // clock), elsewhere those of the dual-graph node that holds it.
    void add_rnl_node_cts(RTM_RECOMMENDATION_ITEM &item, RNL_NODE node) const;

    int m_mc;
    RTM_FLOW_STATE &m_flow_state;
};

// get_dont_touch_types without a generator: mc the message class, zsf the settings reader (null:
// no assignments).
std::vector<int> rtm_dont_touch_types(RTM_DONT_TOUCH dt, const CDB_ATOM_NODE *atom, int mc, const class RTM_ZSF *zsf);

// What tells one recommendation from another: its key, and for a recommendation whose direction
// matters also its direction (a variable-latency node that is both an input and an output boundary
// makes two pipeline-stage recommendations of one type on one node).
std::string rtm_recommendation_identity(const RTM_RECOMMENDATION_ITEM &item);

// Sorts by type and subject and drops repeated identities.
std::vector<RTM_RECOMMENDATION_ITEM> rtm_group_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> items);
