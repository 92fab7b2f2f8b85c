// Classification of recommendations: a chain of schemes (the recipe: group by super clock
// transfer, then type, then the clock domain, design entity and instance at either end, or by
// register) from which a tree of classifiers grows while recommendations are filed; a leaf either
// lists what reaches it or merges like recommendations into groups (one per direction and stage
// count, with bus bits gathered). Reports walk the tree with a visitor.
//
// Ownership: a parent scheme owns its child scheme, the root scheme owns its root classifier, a
// classifier owns its children and every recommendation filed below it; a recommendation that no
// classifier files is released at once.
//
// The report code (reports/rtm_report_recommendations.h) builds the chains, files the generator's
// recommendations and walks the trees.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fast_forward/rtm_recommendations.h"

class RTM_RECOMMENDATION_CLASSIFIER;

// The walk over a classifier tree.
class RTM_CLASSIFIER_VISITOR
{
public:
    virtual void visit_recommendation(RTM_RECOMMENDATION *r) = 0;
    virtual void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *child,
                                  RTM_RECOMMENDATION *key) = 0;
    virtual void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *child,
                                  RTM_RECOMMENDATION *key) = 0;

protected:
    ~RTM_CLASSIFIER_VISITOR() = default;
};

// Sets the count of every group to the register bits its merged groups stand for, for one super
// clock transfer (-1 every one) at levels from min_level down.
class RTM_PROPAGATE_VISITOR : public RTM_CLASSIFIER_VISITOR
{
public:
    RTM_PROPAGATE_VISITOR(const RTM_FLOW_STATE *s, int32_t min_level, int32_t super_ct)
        : m_flow_state(s), m_min_level(min_level), m_super_ct(super_ct)
    {
    }
    void visit_recommendation(RTM_RECOMMENDATION *r) override;
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override
    {
        ++m_level;
    }
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *child,
                          RTM_RECOMMENDATION *key) override;
    int32_t m_gathered_count = 0;

private:
    const RTM_FLOW_STATE *m_flow_state;
    int32_t m_level = 0;
    int32_t m_min_level;
    int32_t m_super_ct;
};

// The display name of a classifier's domain id into name: "Clock Domain '<clock>'" for a clock,
// "Top-level Output ports" (-1), "Top-level Input ports" (-2), "Unconstrained Clock Domains" (-4);
// any other negative id is an internal error.
void rtm_set_domain_name(int32_t domain, std::string &name);

// Whether a visitor with a super clock transfer filter (-1: any) and a minimum level sees r.
bool rtm_visitor_in_scope(const RTM_RECOMMENDATION *r, int32_t super_ct, int32_t level, int32_t min_level);

class RTM_RECOMMENDATION_CLASSIFIER
{
public:
    virtual ~RTM_RECOMMENDATION_CLASSIFIER() = default;
    // Files r; the tree owns it from then on (or releases it).
    virtual void classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s) = 0;
    virtual void clear() = 0;
    // Whether nothing was filed below.
    virtual bool is_empty() const = 0;
    virtual void accept(RTM_CLASSIFIER_VISITOR &v) = 0;
    virtual int32_t get_count() const = 0;
    virtual void set_count(int32_t count) = 0;
    virtual size_t get_num_children() const = 0;
    // The text naming the key of a group of this level, and whether recommendation messages start
    // here.
    virtual std::pair<std::string, bool> get_context(const RTM_RECOMMENDATION *rep, const RTM_FLOW_STATE *s) const = 0;
    // The text counting count groups of this level.
    virtual std::string get_descriptor(const RTM_RECOMMENDATION *rep, int32_t count) const = 0;

    // The largest |latency| and whether some recommendation might need more.
    void fold_latency(const RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s);

    bool m_visible = true;
    int32_t m_max_latency = 0;
    bool m_might_need_more_latency = false;
};

class RTM_CLASSIFICATION_SCHEME
{
public:
    virtual ~RTM_CLASSIFICATION_SCHEME() = default;
    // A new classifier of this level (the caller owns it).
    virtual RTM_RECOMMENDATION_CLASSIFIER *create_classifier() = 0;
    bool m_visible = true;
};

class RTM_PARENT_CLASSIFICATION_SCHEME : public RTM_CLASSIFICATION_SCHEME
{
public:
    explicit RTM_PARENT_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr) : m_child_scheme(child) {}
    ~RTM_PARENT_CLASSIFICATION_SCHEME() override;
    RTM_PARENT_CLASSIFICATION_SCHEME(const RTM_PARENT_CLASSIFICATION_SCHEME &) = delete;
    RTM_PARENT_CLASSIFICATION_SCHEME &operator=(const RTM_PARENT_CLASSIFICATION_SCHEME &) = delete;
    // Takes ownership of child (internal errors "!m_child_scheme", "child_scheme").
    virtual void set_child_scheme(RTM_CLASSIFICATION_SCHEME *child);
    RTM_CLASSIFICATION_SCHEME *get_child_scheme() const { return m_child_scheme; }

protected:
    RTM_CLASSIFICATION_SCHEME *m_child_scheme;
};

// How a basic level groups: its split, key order, context and titles.
struct RTM_SCHEME_POLICY
{
    enum KIND : int { SUPERCT, TYPE, DOMAIN, ENTITY, INSTANCE, REGISTER };
    KIND m_kind;
    int m_ep;
    const char *m_plural;
    const char *m_singular;
};

class RTM_BASIC_CLASSIFICATION_SCHEME : public RTM_PARENT_CLASSIFICATION_SCHEME
{
public:
    RTM_BASIC_CLASSIFICATION_SCHEME(const RTM_SCHEME_POLICY &policy, RTM_CLASSIFICATION_SCHEME *child)
        : RTM_PARENT_CLASSIFICATION_SCHEME(child), m_policy(policy)
    {
    }
    RTM_RECOMMENDATION_CLASSIFIER *create_classifier() override;
    const RTM_SCHEME_POLICY &policy() const { return m_policy; }

    // The classifier of a basic level: one child classifier per key, in the order keys were met.
    class BASIC_CLASSIFIER;

private:
    RTM_SCHEME_POLICY m_policy;
};

// The nine basic schemes.
struct RTM_SUPERCT_CLASSIFICATION_SCHEME : RTM_BASIC_CLASSIFICATION_SCHEME
{
    explicit RTM_SUPERCT_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr);
};
struct RTM_TYPE_CLASSIFICATION_SCHEME : RTM_BASIC_CLASSIFICATION_SCHEME
{
    explicit RTM_TYPE_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr);
};
template <int EP>
struct RTM_DOMAIN_CLASSIFICATION_SCHEME : RTM_BASIC_CLASSIFICATION_SCHEME
{
    explicit RTM_DOMAIN_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr)
        : RTM_BASIC_CLASSIFICATION_SCHEME({RTM_SCHEME_POLICY::DOMAIN, EP, "Domains", "Domain"}, child)
    {
    }
};
template <int EP>
struct RTM_ENTITY_CLASSIFICATION_SCHEME : RTM_BASIC_CLASSIFICATION_SCHEME
{
    explicit RTM_ENTITY_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr)
        : RTM_BASIC_CLASSIFICATION_SCHEME({RTM_SCHEME_POLICY::ENTITY, EP, "Entities", "Entity"}, child)
    {
    }
};
template <int EP>
struct RTM_INSTANCE_CLASSIFICATION_SCHEME : RTM_BASIC_CLASSIFICATION_SCHEME
{
    explicit RTM_INSTANCE_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr)
        : RTM_BASIC_CLASSIFICATION_SCHEME({RTM_SCHEME_POLICY::INSTANCE, EP, "Instances", "Instance"}, child)
    {
    }
};
template <int EP>
struct RTM_REGISTER_CLASSIFICATION_SCHEME : RTM_BASIC_CLASSIFICATION_SCHEME
{
    explicit RTM_REGISTER_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr)
        : RTM_BASIC_CLASSIFICATION_SCHEME({RTM_SCHEME_POLICY::REGISTER, EP, "Registers", "Register"}, child)
    {
    }
};

class RTM_ROOT_CLASSIFICATION_SCHEME : public RTM_PARENT_CLASSIFICATION_SCHEME
{
public:
    using KEY_SET = std::set<std::string>;
    explicit RTM_ROOT_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child = nullptr, int32_t super_ct = RTM_UNSET,
                                            const KEY_SET *key_set = nullptr);
    ~RTM_ROOT_CLASSIFICATION_SCHEME() override;
    void set_child_scheme(RTM_CLASSIFICATION_SCHEME *child) override;
    RTM_RECOMMENDATION_CLASSIFIER *create_classifier() override;
    // The root classifier (internal error "m_classifier" before it exists).
    RTM_RECOMMENDATION_CLASSIFIER *get_classifier() const;

    class CLASSIFIER;

private:
    int32_t m_super_ct;
    const KEY_SET *m_key_set;
    RTM_RECOMMENDATION_CLASSIFIER *m_classifier = nullptr;
};

// Leaf: lists what reaches it in filing order.
class RTM_VECTOR_CLASSIFICATION_SCHEME : public RTM_CLASSIFICATION_SCHEME
{
public:
    RTM_RECOMMENDATION_CLASSIFIER *create_classifier() override;
    class CLASSIFIER;
};

// Leaf: merges like recommendations into groups by direction and stage count.
class RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME : public RTM_CLASSIFICATION_SCHEME
{
public:
    RTM_RECOMMENDATION_CLASSIFIER *create_classifier() override;
    class CLASSIFIER;
};

class RTM_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER : public RTM_RECOMMENDATION_CLASSIFIER
{
public:
    ~CLASSIFIER() override { clear(); }
    void classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s) override;
    void clear() override;
    bool is_empty() const override { return m_recommendations.empty(); }
    void accept(RTM_CLASSIFIER_VISITOR &v) override;
    int32_t get_count() const override { return static_cast<int32_t>(m_recommendations.size()); }
    void set_count(int32_t) override {}
    size_t get_num_children() const override { return 0; }
    std::pair<std::string, bool> get_context(const RTM_RECOMMENDATION *, const RTM_FLOW_STATE *) const override;
    std::string get_descriptor(const RTM_RECOMMENDATION *, int32_t) const override { return std::string(); }
    const std::vector<RTM_RECOMMENDATION *> &recommendations() const { return m_recommendations; }

private:
    std::vector<RTM_RECOMMENDATION *> m_recommendations;
};

class RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER : public RTM_RECOMMENDATION_CLASSIFIER
{
public:
    ~CLASSIFIER() override { clear(); }
    void classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s) override;
    void clear() override;
    bool is_empty() const override;
    void accept(RTM_CLASSIFIER_VISITOR &v) override;
    int32_t get_count() const override { return m_count; }
    void set_count(int32_t count) override { m_count = count; }
    size_t get_num_children() const override { return 0; }
    std::pair<std::string, bool> get_context(const RTM_RECOMMENDATION *, const RTM_FLOW_STATE *) const override;
    std::string get_descriptor(const RTM_RECOMMENDATION *, int32_t) const override { return std::string(); }

    // May r's endpoint names stand for whole buses (every bit of each bus in the matching
    // variable-latency register set)?
    bool whole_bus(const RTM_RECOMMENDATION &r, const RTM_FLOW_STATE *s);
    // Keeps each link only in the group of the largest stage count that holds it.
    void prune();
    // The groups: [0] not ingress, [1] ingress; entry k holds |latency| k (types 44, 45, 48: one each).
    const std::vector<RTM_MERGED_RECOMMENDATION *> &groups(int ingress) const { return m_merged[ingress]; }

private:
    static void remove_links(RTM_MERGED_RECOMMENDATION &a, const RTM_MERGED_RECOMMENDATION &b);

    int32_t m_count = 0;
    std::unordered_map<const HDB_INSTANCE_NAME *, bool> m_group_complete;
    std::vector<RTM_MERGED_RECOMMENDATION *> m_merged[2];
};
