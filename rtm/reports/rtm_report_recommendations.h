// Recommendation reports: the visitors that turn a classifier tree into report lines (group counts,
// indented recommendation lines, the keys of a step, don't-touch reason rows), the full grouping
// chain of a Fast Forward step, the recommendation lines of one super clock transfer (all, or only
// those new since the previous step), the don't-touch information of the netlist viewer and the
// register-pair recommendation file "rtm_recommendations.txt".
// Called by the Fast Forward report (rtm_report_ffc.cpp) at every step record.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fast_forward/rtm_recommendation_classifiers.h"

class NVD_RTM_DATABASE;
class RBF_EDGE;
class RTM_DONT_TOUCH;
struct RTM_SUPERCT_INFO;

// Writes one heading line per shown group and the details of every recommendation in scope.
class RTM_TABLE_REPORT_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    RTM_TABLE_REPORT_VISITOR(const RTM_FLOW_STATE *s, std::vector<std::string> *lines, int32_t super_ct,
                             int32_t min_level)
        : m_flow_state(s), m_lines(lines), m_super_ct(super_ct), m_min_level(min_level)
    {
    }
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *child,
                          RTM_RECOMMENDATION *key) override;
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *child,
                          RTM_RECOMMENDATION *key) override;

    int32_t m_recommendation_count = 0;
    int32_t m_max_latency = 0;
    bool m_might_need_more_latency = false;
    bool m_user_preserve = false;
    int32_t m_count_with_latency = 0;
    bool m_has_pipelining = false;
    bool m_has_optimization = false;

private:
    std::vector<std::string> m_context_stack;
    const RTM_FLOW_STATE *m_flow_state;
    int32_t m_indent_depth = 0;
    int32_t m_level = 0;
    std::vector<std::string> *m_lines;
    int32_t m_recommendation_depth = -1;
    int32_t m_super_ct;
    int32_t m_min_level;
};

// Collects the keys of the recommendations of one super clock transfer: every key into all_keys,
// the keys not in known_keys into new_keys.
class RTM_LEAF_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    RTM_LEAF_VISITOR(const RTM_FLOW_STATE *s, int32_t min_level, int32_t super_ct, std::set<std::string> *all_keys,
                     const std::set<std::string> *known_keys, std::set<std::string> *new_keys)
        : m_flow_state(s), m_min_level(min_level), m_super_ct(super_ct), m_all_keys(all_keys),
          m_known_keys(known_keys), m_new_keys(new_keys)
    {
    }
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *,
                          RTM_RECOMMENDATION *) override
    {
        if (parent->m_visible)
            ++m_level;
    }
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *,
                          RTM_RECOMMENDATION *) override
    {
        if (parent->m_visible)
            --m_level;
    }

private:
    const RTM_FLOW_STATE *m_flow_state;
    int32_t m_level = 0;
    int32_t m_min_level;
    int32_t m_super_ct;
    std::set<std::string> *m_all_keys;
    const std::set<std::string> *m_known_keys;
    std::set<std::string> *m_new_keys;
};

// The reason lines of the recommendations, indented by the shown levels, each text once, at most
// limit rows.
class RTM_DONT_TOUCH_REASON_TABLE_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    RTM_DONT_TOUCH_REASON_TABLE_VISITOR(const RTM_FLOW_STATE *s, std::vector<std::string> *rows,
                                        uint64_t limit = 2147483647u)
        : m_flow_state(s), m_rows(rows), m_limit(limit)
    {
    }
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *,
                          RTM_RECOMMENDATION *) override
    {
        if (parent->m_visible)
            ++m_indent_depth;
    }
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *,
                          RTM_RECOMMENDATION *) override
    {
        if (parent->m_visible)
            --m_indent_depth;
    }
    uint64_t m_row_count = 0;

private:
    const RTM_FLOW_STATE *m_flow_state;
    std::vector<std::string> *m_rows;
    int32_t m_indent_depth = 1;
    uint64_t m_limit;
    std::set<std::string> m_rows_seen;
};

// The reason lines per instance of the recommendations (" instance: line").
class RTM_NODE_DONT_TOUCH_REASON_TABLE_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    RTM_NODE_DONT_TOUCH_REASON_TABLE_VISITOR(const RTM_FLOW_STATE *s, std::vector<std::string> *rows,
                                             uint64_t limit = 2147483647u)
        : m_flow_state(s), m_rows(rows), m_limit(limit)
    {
    }
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}
    uint64_t m_row_count = 0;

private:
    const RTM_FLOW_STATE *m_flow_state;
    std::vector<std::string> *m_rows;
    uint64_t m_limit;
};

// Collects the register pairs of the pipelining recommendations (type 6) for the recommendation
// file.
class RTM_BART_REPORT_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    struct RECORD
    {
        std::string m_first_register;
        std::string m_first_group;
        std::string m_second_register;
        std::string m_second_group;
        uint32_t m_stages = 0;
        bool m_ingress = false;
    };
    explicit RTM_BART_REPORT_VISITOR(const RTM_FLOW_STATE *s) : m_flow_state(s) {}
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}
    std::vector<RECORD> m_records;

private:
    const RTM_FLOW_STATE *m_flow_state;
};

// Files the restriction texts of the recommendations into the netlist viewer's database (the
// first reason line of each don't-touch recommendation).
class RTM_DONT_TOUCH_REASON_NVD_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    RTM_DONT_TOUCH_REASON_NVD_VISITOR(NVD_RTM_DATABASE *db, const RTM_FLOW_STATE *s) : m_db(db), m_flow_state(s) {}
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}

private:
    NVD_RTM_DATABASE *m_db;
    const RTM_FLOW_STATE *m_flow_state;
};

// Files recommendations into a root classifier.
using RTM_RECOMMENDATION_FILLER = std::function<void(RTM_RECOMMENDATION_CLASSIFIER &)>;

// The full grouping below a root built without child: super clock transfer, type, domain, entity,
// instance (the endpoint-0 levels hidden), merging leaf.
void rtm_build_full_classification_chain(RTM_ROOT_CLASSIFICATION_SCHEME &root);

// The per super clock transfer key sets of the Fast Forward report.
struct RTM_RECOMMENDATION_KEY_SETS
{
    std::set<std::string> m_previous;
    std::set<std::string> m_current;
    std::set<std::string> m_new;
    bool m_user_preserve = false;
};

// Cumulative lines and figures of super clock transfer super_ct (status: its Fast Forward status,
// 0 met timing ... 3, -1 still analysed).
void rtm_collect_superct_recommendations(const RTM_FLOW_STATE *s, RTM_ROOT_CLASSIFICATION_SCHEME &root,
                                         int32_t super_ct, int32_t status, RTM_SUPERCT_INFO &info);
// Only the recommendations new since the previous step, their lines and figures into info (fill
// makes the step's recommendations again for the second tree); the line "None" when none is new.
void rtm_collect_new_superct_recommendations(const RTM_FLOW_STATE *s, RTM_ROOT_CLASSIFICATION_SCHEME &root,
                                             int32_t super_ct, RTM_RECOMMENDATION_KEY_SETS &keys,
                                             const RTM_RECOMMENDATION_FILLER &fill, RTM_SUPERCT_INFO &info);

// Writes the pipelining register pairs of the tree to path; false (with the reason in error) when
// the file cannot be written.
bool rtm_write_recommendation_file(const std::string &path, const RTM_FLOW_STATE *s,
                                   RTM_ROOT_CLASSIFICATION_SCHEME &root, std::string &error);
// The lines of the file (the two header lines, then one per record).
std::vector<std::string> rtm_recommendation_file_lines(const std::vector<RTM_BART_REPORT_VISITOR::RECORD> &records,
                                                       bool merge_buses);

// The project's limit on the rows of a don't-touch reason table (VEXEL_RETIMER_FAST_FORWARD_MAX_
// RECOMMENDATIONS; none: the largest int32).
uint64_t rtm_max_recommendations(const RTM_FLOW_STATE &fs);

// The restriction rows of one register of a critical chain (written under its "Retiming
// Restrictions at ..." heading): nothing unless the chain's constraint edge there is a
// don't-touch, variable-latency or synchronizer constraint; the reasons of the register site
// (register: the chain's node at the register, null when none) or of the node itself, with the
// timing requirements and clock transfers behind them, or the pipeline stages a
// variable-latency node needs.
std::vector<std::string> rtm_restriction_rows(RTM_FLOW_STATE &fs, const RBF_EDGE *edge, RNL_NODE register_node);

// The netlist viewer's don't-touch information after a retime: the cloud texts of the sites where
// nothing moved and the first reason line of their don't-touch recommendations.
void rtm_generate_nvd_recommendations(RTM_FLOW_STATE &fs, NVD_RTM_DATABASE *db);
// Marks the instance of a register site that must keep a register (internal errors "node" and
// "iname" for a site without netlist node or instance name).
void rtm_mark_nvd_instance(const RTM_FLOW_STATE &fs, const RDG_EDGE &edge, NVD_RTM_DATABASE *db);
// Records a don't-touch reason text for the netlist viewer: a register site (edge_id, -1 none) on
// a routing element under the element's gid; an input-term site whose anchor leads to another
// register site (an empty port) under the atom's instance, with "On empty slot on port <port>: "
// before the text; any other under the instance of the site's atom (without a site, atom's).
// The database keeps the stronger of two infos of one key.
void rtm_nvd_add_dont_touch_info(const RTM_FLOW_STATE &fs, NVD_RTM_DATABASE *db, int32_t edge_id,
                                 const CDB_ATOM_NODE *atom, std::string text, bool flag);
// The cloud text of a node's don't-touch reasons (source: fan-in side), "" when none applies.
const char *rtm_nvd_cloud_text(const RTM_DONT_TOUCH &dt, bool source);
