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
#include <set>
#include <string>
#include <vector>

#include "graphs/rtm_dual_graph.h"
#include "restrictions/rtm_dont_touch.h"

class CDB_ATOM_NODE;
class RTM_FLOW_STATE;

inline constexpr int MAX_RECOMMENDATIONS = 62;

class RTM_RECOMMENDATION
{
public:
    enum MESSAGE_CLASS : int { RECOMMENDATION_MESSAGE = 0, REASON_MESSAGE = 1 };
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
};

// The text of a recommendation: the template of its type in the message class with the subject
// filled in (types 6 to 10 first take the stage phrase "at least N pipeline stage(s) ").
std::string rtm_recommendation_text(int type, int mc, const std::string &subject, int32_t stages = 0);

class RTM_RECOMMENDATION_GENERATOR
{
public:
    RTM_RECOMMENDATION_GENERATOR(RTM_FLOW_STATE &flow_state, int mc);

    // Every kind the build makes, in the generator's order: register sites, nodes, power-up
    // values, unregistered blocks (relaxed_atoms: the DSP and RAM blocks Fast Forward relaxed).
    void generate_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out,
                                  const std::set<const CDB_ATOM_NODE *> &relaxed_atoms) const;
    // The types one don't-touch entry calls for (user don't-touch, preserve and asynchronous clear
    // decided from the user's settings, every other reason through the reason map).
    std::vector<int> get_dont_touch_types(RTM_DONT_TOUCH dt, const CDB_ATOM_NODE *atom) const;

private:
    void generate_edge_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out, const RDG_EDGE &edge) const;
    std::string keeper_name(uint32_t slot_id) const;

    int m_mc;
    RTM_FLOW_STATE &m_flow_state;
};

// get_dont_touch_types without a generator: mc the message class, zsf the settings reader (null:
// no assignments).
std::vector<int> rtm_dont_touch_types(RTM_DONT_TOUCH dt, const CDB_ATOM_NODE *atom, int mc, const class RTM_ZSF *zsf);

// Sorts by type and subject and drops repeated keys.
std::vector<RTM_RECOMMENDATION_ITEM> rtm_group_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> items);
