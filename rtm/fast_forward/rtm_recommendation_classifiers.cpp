// Classification schemes, classifiers and the merging leaf. See rtm_recommendation_classifiers.h.
#include "fast_forward/rtm_recommendation_classifiers.h"

#include <algorithm>
#include <cstdlib>

#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "device/rtm_vlat_info.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_domain_mgr.h"

// Sorts recommendations into a tree of groups and then walks that tree. A recommendation enters at
// the root classifier, which can filter it by super clock transfer and key. It then passes through
// basic levels, which split it and send one copy per key to that key's child, and ends in a leaf
// that lists or merges it. Schemes create the classifiers and must outlive them. During a walk, a
// propagate visitor carries a sum upward in m_gathered_count, which leaving a child adds to its
// parent's count. File before walking: a merging leaf prunes its groups in place when it is
// visited.
void rtm_set_domain_name(int32_t domain, std::string &name)
{
    switch (domain) {
    case -1:
        name = "Top-level Output ports";
        return;
    case -2:
        name = "Top-level Input ports";
        return;
    case -4:
        name = "Unconstrained Clock Domains";
        return;
    default:
        if (domain < 0)
            RTM_INTERNAL_ERROR("I don't know what domain %d is!", domain);
        // Ids from 0 up land here. Without a clock utility the id itself serves as the name, so
        // domain 3 becomes "Clock Domain 'clock 3'".
        name = "Clock Domain '" +
               (tdc_get_clock_util() != nullptr ? get_clock_name(domain) : "clock " + std::to_string(domain)) + "'";
    }
}

// ---- base classifier and visitors

void RTM_RECOMMENDATION_CLASSIFIER::fold_latency(const RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s)
{
    // Compares magnitudes, so latencies of -3 and 2 leave a maximum of 3. The flag below is
    // sticky: once one recommendation has set it, later ones are no longer asked.
    m_max_latency = std::max(m_max_latency, std::abs(r->get_latency(s)));
    if (!m_might_need_more_latency)
        m_might_need_more_latency = r->might_need_more_latency(s);
}

// The level bound is inclusive: with min_level 2, a recommendation met at level 2 counts and one
// at level 1 does not.
bool rtm_visitor_in_scope(const RTM_RECOMMENDATION *r, int32_t super_ct, int32_t level, int32_t min_level)
{
    return (super_ct == -1 || r->m_super_ct == super_ct) && level >= min_level;
}

void RTM_PROPAGATE_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    // Adds signals of merged groups alone. A plain recommendation from a listing leaf fails the
    // cast and contributes nothing.
    const auto *merged = dynamic_cast<const RTM_MERGED_RECOMMENDATION *>(r);
    if (merged != nullptr && rtm_visitor_in_scope(r, m_super_ct, m_level, m_min_level))
        m_gathered_count += merged->m_signal_count;
}

// Undoes the level step of enter_classifier and moves the child's sum into the parent. Zeroing the
// sum keeps siblings apart: children gathering 8 and then 4 bring a parent from 0 to 8 to 12, not
// to 20.
void RTM_PROPAGATE_VISITOR::leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *,
                                             RTM_RECOMMENDATION *)
{
    --m_level;
    parent->set_count(parent->get_count() + m_gathered_count);
    m_gathered_count = 0;
}

// ---- schemes

RTM_PARENT_CLASSIFICATION_SCHEME::~RTM_PARENT_CLASSIFICATION_SCHEME()
{
    // The deletion runs down the whole chain, since a child that is itself a parent scheme deletes
    // its own child in turn.
    delete m_child_scheme;
    m_child_scheme = nullptr;
}

// Works once per scheme. A child cannot be swapped later, because classifiers already created keep
// a plain pointer to it for opening new groups.
void RTM_PARENT_CLASSIFICATION_SCHEME::set_child_scheme(RTM_CLASSIFICATION_SCHEME *child)
{
    RTM_CHECK_TEXT(m_child_scheme == nullptr, "!m_child_scheme");
    RTM_CHECK_TEXT(child != nullptr, "child_scheme");
    m_child_scheme = child;
}

// End 0 is just a filler here: neither the split nor the key order for super clock transfers looks
// at an end.
RTM_SUPERCT_CLASSIFICATION_SCHEME::RTM_SUPERCT_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child)
    : RTM_BASIC_CLASSIFICATION_SCHEME({RTM_SCHEME_POLICY::SUPERCT, 0, "Optimization Groups", "Optimization Group"},
                                      child)
{
}

RTM_TYPE_CLASSIFICATION_SCHEME::RTM_TYPE_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child)
    : RTM_BASIC_CLASSIFICATION_SCHEME({RTM_SCHEME_POLICY::TYPE, 0, "", ""}, child)
{
}

// m_keys and m_children run in parallel: entry i of one belongs to entry i of the other, and
// m_key_map finds i for a recommendation. The three must change together.
class RTM_BASIC_CLASSIFICATION_SCHEME::BASIC_CLASSIFIER : public RTM_RECOMMENDATION_CLASSIFIER
{
public:
    // The map's comparator points at this object's own m_policy, so a copied classifier would
    // order its keys through the original's policy. Do not copy or move one.
    BASIC_CLASSIFIER(const RTM_SCHEME_POLICY &policy, RTM_CLASSIFICATION_SCHEME *child_scheme)
        : m_policy(policy), m_key_map(KEY_LESS{&m_policy}), m_child_scheme(child_scheme)
    {
    }
    ~BASIC_CLASSIFIER() override { clear(); }

    void classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s) override
    {
        std::vector<RTM_RECOMMENDATION *> v;
        const int ep = m_policy.m_ep;
        switch (m_policy.m_kind) {
        case RTM_SCHEME_POLICY::SUPERCT:
            r->split_by_super_ct(s, v);
            break;
        case RTM_SCHEME_POLICY::DOMAIN:
            r->split_by_domain(s, ep, v);
            break;
        case RTM_SCHEME_POLICY::ENTITY:
            r->split_by_entity(s, ep, v);
            break;
        case RTM_SCHEME_POLICY::INSTANCE:
            r->split_by_instance(s, ep, v);
            break;
        case RTM_SCHEME_POLICY::REGISTER:
            // A register level does not split, so a recommendation must already be down to one
            // name at this end.
            RTM_CHECK_TEXT(r->get_inames(s, ep).size() == 1, "r->get_inames(s, EP).size() == 1");
            v.push_back(r);
            break;
        case RTM_SCHEME_POLICY::TYPE:
            v.push_back(r);
            break;
        }
        if (v.empty()) {
            delete r; // a split without key has reported itself
            return;
        }
        // Has to come before the loop, which gives up the copies: for a type or register level, v
        // holds r itself, and the child may release it.
        fold_latency(r, s);
        // Sized to the keys known before this call, so an index past its end marks a key opened
        // during the call. With keys A and B and copies A, C, A, C, the first A is filed under
        // index 0, the first C opens index 2, the second A finds hits[0] at 1 and is deleted, and
        // the second C finds index 2 outside hits and is deleted too.
        std::vector<int> hits(m_keys.size(), 0);
        for (auto it = v.begin(); it != v.end(); ++it) {
            const size_t before = m_keys.size();
            // Equals the old key count exactly when a new key was added, which is how the next
            // test tells a new group from a known one.
            const size_t index = find_or_insert(*it);
            if (index == before) {
                m_children[index]->classify(*it, s);
                // A key whose first copy found no place below (a split without key released it)
                // opens no group.
                if (m_children[index]->is_empty())
                    drop_last_key();
            } else if (index < hits.size() && hits[index]++ == 0) {
                m_children[index]->classify(*it, s);
            } else {
                // The first copy cannot be a duplicate: its key is either new or has no hit yet in
                // this call.
                RTM_CHECK_TEXT(it != v.begin(), "it != v.begin()");
                delete *it;
            }
        }
    }

    // Looks down to the leaves instead of testing for children, so a group whose contents are gone
    // does not count as filled.
    bool is_empty() const override
    {
        for (const RTM_RECOMMENDATION_CLASSIFIER *c : m_children)
            if (!c->is_empty())
                return false;
        return true;
    }

    // The map is emptied last although its key pointers already dangle by then. That works because
    // clearing a std::map does not call the comparator, so nothing reads the deleted keys.
    void clear() override
    {
        for (RTM_RECOMMENDATION_CLASSIFIER *c : m_children)
            delete c;
        m_children.clear();
        for (RTM_RECOMMENDATION *k : m_keys)
            delete k;
        m_keys.clear();
        m_key_map.clear();
        m_count = 0;
    }

    void accept(RTM_CLASSIFIER_VISITOR &v) override
    {
        for (size_t i = 0; i < m_children.size(); ++i) {
            RTM_CHECK_TEXT(m_children[i] != nullptr, "*it");
            v.enter_classifier(this, m_children[i], m_keys[i]);
            m_children[i]->accept(v);
            v.leave_classifier(this, m_children[i], m_keys[i]);
        }
        // The last leave_classifier call has reset the sum to 0, so this level's total is loaded
        // again for the caller's leave step to add one level up. Without it, counts would stop at
        // the parents of the leaves.
        if (auto *p = dynamic_cast<RTM_PROPAGATE_VISITOR *>(&v))
            p->m_gathered_count = get_count();
    }

    int32_t get_count() const override { return m_count; }
    void set_count(int32_t count) override { m_count = count; }
    size_t get_num_children() const override { return m_children.size(); }

    std::pair<std::string, bool> get_context(const RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s) const override
    {
        (void)s;
        const int ep = m_policy.m_ep;
        const bool reg = m_policy.m_kind == RTM_SCHEME_POLICY::REGISTER;
        std::string word;
        // The two ends take opposite words, and the direction flips them: an ingress
        // recommendation reads "from" at end 0 and "to" at end 1, any other direction-relevant one
        // "to" at end 0 and "from" at end 1.
        if (!r->is_direction_relevant())
            word = reg ? "at" : "in";
        else if (ep == 1)
            word = r->is_ingress() ? "to" : "from";
        else
            word = r->is_ingress() ? "from" : "to";
        const RTM_RECOMMENDATION::ENDPOINT *e = r->get_endpoint(ep);
        switch (m_policy.m_kind) {
        case RTM_SCHEME_POLICY::SUPERCT:
            return {" for <SUPERCT_TEXT_TEMPLATE>", false};
        case RTM_SCHEME_POLICY::TYPE:
            return {std::string(), true};
        case RTM_SCHEME_POLICY::DOMAIN:
        {
            std::string name;
            rtm_set_domain_name(e->get_domain(), name);
            return {" " + word + " " + name, false};
        }
        case RTM_SCHEME_POLICY::ENTITY:
            // A top-level port goes by its bare name: " to p" where an entity would read " to
            // Entity p". Instances follow the same pattern below.
            return {" " + word + (e->m_entity_iname && e->m_entity_iname->is_top_level_port() ? " " : " Entity ") +
                        e->get_entity_name(),
                    false};
        case RTM_SCHEME_POLICY::INSTANCE:
            return {" " + word +
                        (e->m_instance_iname && e->m_instance_iname->is_top_level_port() ? " " : " Instance ") +
                        e->get_instance_path(),
                    false};
        case RTM_SCHEME_POLICY::REGISTER: {
            const std::vector<std::string> names = r->get_instance_hpaths(s, RTM_RECOMMENDATION::ENDPOINT_MY_DOMAIN);
            RTM_CHECK_TEXT(names.size() == 1, "names.size() == 1");
            return {" " + word + " Register " + names.front(), false};
        }
        }
        return {std::string(), false};
    }

    // Picks the singular for exactly 1 and the plural for any other count, 0 included: an entity
    // level gives " (1 Entity)" and " (3 Entities)".
    std::string get_descriptor(const RTM_RECOMMENDATION *, int32_t count) const override
    {
        const std::string title = count == 1 ? m_policy.m_singular : m_policy.m_plural;
        return title.empty() ? std::string() : " (" + std::to_string(count) + " " + title + ")";
    }

private:
    // Defines what a group is: two recommendations share one when neither orders before the other.
    // Super clock transfer and type levels decide on that value alone. The other kinds fall
    // through to the direction tests on a tie, so the same domain seen once as ingress and once
    // not gives two groups.
    struct KEY_LESS
    {
        const RTM_SCHEME_POLICY *m_policy;
        bool operator()(const RTM_RECOMMENDATION *a, const RTM_RECOMMENDATION *b) const
        {
            const int ep = m_policy->m_ep;
            switch (m_policy->m_kind) {
            case RTM_SCHEME_POLICY::SUPERCT:
                return a->m_super_ct < b->m_super_ct;
            case RTM_SCHEME_POLICY::TYPE:
                return a->m_type < b->m_type;
            case RTM_SCHEME_POLICY::DOMAIN: {
                const int32_t da = a->get_endpoint(ep)->get_domain(), db = b->get_endpoint(ep)->get_domain();
                if (da != db)
                    return da < db;
                break;
            }
            case RTM_SCHEME_POLICY::ENTITY: {
                const std::string na = a->get_endpoint(ep)->get_entity_name(), nb = b->get_endpoint(ep)->get_entity_name();
                if (na != nb)
                    return na < nb;
                break;
            }
            case RTM_SCHEME_POLICY::INSTANCE: {
                const std::string na = a->get_endpoint(ep)->get_instance_path();
                const std::string nb = b->get_endpoint(ep)->get_instance_path();
                if (na != nb)
                    return na < nb;
                break;
            }
            case RTM_SCHEME_POLICY::REGISTER: {
                // Registers are grouped without regard to direction, so direction-relevant
                // recommendations must not reach such a level.
                RTM_CHECK_TEXT(!a->is_direction_relevant() && !b->is_direction_relevant(),
                               "!r1->is_direction_relevant() && !r2->is_direction_relevant()");
                // Comparing type strings first means the class and id checks below apply just to
                // recommendations of the same type.
                const std::string ta = a->get_type_string(), tb = b->get_type_string();
                if (ta != tb)
                    return ta < tb;
                const int ca = a->data().m_register_class, cb = b->data().m_register_class;
                if (ca != 1 && ca != 2)
                    RTM_INTERNAL_ERROR("Unknown recommendation type");
                // Ids are compared next, and that requires both sides to be of the same register
                // class.
                RTM_CHECK_TEXT(ca == cb, "er2 != nullptr");
                if (a->data().m_register_id != b->data().m_register_id)
                    return a->data().m_register_id < b->data().m_register_id;
                break;
            }
            }
            // Then ingress first, then direction-relevant first.
            if (a->is_ingress() != b->is_ingress())
                return a->is_ingress();
            if (a->is_direction_relevant() != b->is_direction_relevant())
                return a->is_direction_relevant();
            return false;
        }
    };

    // Returns the index of the copy's group, opening one if its key is new. It does not file the
    // copy; classify does that, or deletes it.
    size_t find_or_insert(RTM_RECOMMENDATION *copy)
    {
        const auto it = m_key_map.find(copy);
        if (it != m_key_map.end())
            return it->second;
        // The representative is a copy of the key's first recommendation that this classifier
        // owns: the recommendation itself may be released below (a split without key) or merged.
        RTM_RECOMMENDATION *rep = copy->clone();
        m_keys.push_back(rep);
        RTM_RECOMMENDATION_CLASSIFIER *child = m_child_scheme->create_classifier();
        m_children.push_back(child);
        // The map is keyed by the owned clone, not by the copy passed in, because the key must
        // stay readable for as long as the entry exists.
        m_key_map.emplace(rep, m_keys.size() - 1);
        return m_keys.size() - 1;
    }

    // Takes back the group just opened. It must be the last one, since removing an earlier entry
    // would shift the indices stored in m_key_map.
    void drop_last_key()
    {
        // Goes first because erasing by key runs the comparator, which reads the representative
        // deleted on the next line.
        m_key_map.erase(m_keys.back());
        delete m_keys.back();
        m_keys.pop_back();
        delete m_children.back();
        m_children.pop_back();
    }

    RTM_SCHEME_POLICY m_policy;
    std::vector<RTM_RECOMMENDATION *> m_keys;
    std::vector<RTM_RECOMMENDATION_CLASSIFIER *> m_children;
    std::map<const RTM_RECOMMENDATION *, size_t, KEY_LESS> m_key_map;
    // Borrowed from the scheme and needed throughout filing, as a new key makes it create another
    // child.
    RTM_CLASSIFICATION_SCHEME *m_child_scheme;
    int32_t m_count = 0;
};

// A basic level cannot end a chain: it needs a child scheme by the time its classifier is created.
// Visibility is copied here, so changing it on the scheme later does not reach existing
// classifiers.
RTM_RECOMMENDATION_CLASSIFIER *RTM_BASIC_CLASSIFICATION_SCHEME::create_classifier()
{
    RTM_CHECK_TEXT(m_child_scheme != nullptr, "m_child_scheme");
    auto *c = new BASIC_CLASSIFIER(m_policy, m_child_scheme);
    c->m_visible = m_visible;
    return c;
}

class RTM_ROOT_CLASSIFICATION_SCHEME::CLASSIFIER : public RTM_RECOMMENDATION_CLASSIFIER
{
public:
    // Creates the top level of the tree at once; deeper levels appear as keys are met. The key set
    // is borrowed and must live as long as the classifier.
    CLASSIFIER(const KEY_SET *key_set, RTM_CLASSIFICATION_SCHEME *child_scheme, int32_t super_ct)
        : m_key_set(key_set), m_sub_classifier(child_scheme->create_classifier()), m_super_ct(super_ct)
    {
    }
    ~CLASSIFIER() override { delete m_sub_classifier; }

    // With no key set, everything passes. With one, a recommendation has to carry the mark to go
    // on. For super clock transfer 2 and a key set holding k, a recommendation with transfers 1
    // and 2 and key k skips 1, matches at 2 and is marked. If it arrives unmarked and its key is
    // not in the set, it is deleted.
    void classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s) override
    {
        if (m_key_set != nullptr) {
            for (int32_t sct : r->get_super_cts(s)) {
                if (sct != m_super_ct)
                    continue;
                if (m_key_set->count(r->get_key(s))) {
                    // Narrows the recommendation to the transfer being reported; key ordering and
                    // the visitor's scope test both read this field.
                    r->m_super_ct = m_super_ct;
                    r->m_is_marked = true;
                }
                break;
            }
            if (!r->m_is_marked) {
                delete r;
                return;
            }
        }
        RTM_CHECK_TEXT(m_sub_classifier != nullptr, "m_sub_classifier");
        // Folded before it is handed on: below, a split without key releases it.
        fold_latency(r, s);
        m_sub_classifier->classify(r, s);
    }
    bool is_empty() const override { return m_sub_classifier == nullptr || m_sub_classifier->is_empty(); }
    // Empties the tree but keeps its top classifier, so the root can be filled again.
    void clear() override
    {
        RTM_CHECK_TEXT(m_sub_classifier != nullptr, "m_sub_classifier");
        m_sub_classifier->clear();
        m_count = 0;
    }
    void accept(RTM_CLASSIFIER_VISITOR &v) override
    {
        RTM_CHECK_TEXT(m_sub_classifier != nullptr, "m_sub_classifier");
        // The root makes no enter or leave call of its own, so groups of the first basic level are
        // entered at level 1, and after a propagate walk the overall sum remains in the visitor.
        m_sub_classifier->accept(v);
    }
    int32_t get_count() const override { return m_count; }
    void set_count(int32_t count) override { m_count = count; }
    size_t get_num_children() const override { return 1; }
    std::pair<std::string, bool> get_context(const RTM_RECOMMENDATION *, const RTM_FLOW_STATE *) const override
    {
        // A context names the key of a group, and the root has no key.
        RTM_INTERNAL_ERROR("Shouldn't be asked for context of root");
        return {};
    }
    std::string get_descriptor(const RTM_RECOMMENDATION *, int32_t) const override
    {
        RTM_INTERNAL_ERROR("Shouldn't be asked for descriptor of root");
        return {};
    }

private:
    const KEY_SET *m_key_set;
    RTM_RECOMMENDATION_CLASSIFIER *m_sub_classifier;
    int32_t m_count = 0;
    int32_t m_super_ct;
};

// Given a child, the tree root is created right away, so that child must already have its own
// child scheme if it is a basic level. Without one, creation waits for set_child_scheme.
RTM_ROOT_CLASSIFICATION_SCHEME::RTM_ROOT_CLASSIFICATION_SCHEME(RTM_CLASSIFICATION_SCHEME *child, int32_t super_ct,
                                                               const KEY_SET *key_set)
    : RTM_PARENT_CLASSIFICATION_SCHEME(child), m_super_ct(super_ct), m_key_set(key_set)
{
    if (child != nullptr)
        m_classifier = create_classifier();
}

RTM_ROOT_CLASSIFICATION_SCHEME::~RTM_ROOT_CLASSIFICATION_SCHEME()
{
    // Runs before the base destructor deletes the child schemes, so the classifiers go before the
    // schemes they point to.
    delete m_classifier;
    m_classifier = nullptr;
}

void RTM_ROOT_CLASSIFICATION_SCHEME::set_child_scheme(RTM_CLASSIFICATION_SCHEME *child)
{
    // The base call must come first: it stores the child that create_classifier checks for and
    // uses, and it rejects a second child.
    RTM_PARENT_CLASSIFICATION_SCHEME::set_child_scheme(child);
    RTM_CHECK_TEXT(m_classifier == nullptr, "!m_classifier");
    m_classifier = create_classifier();
}

// Each call builds a separate tree root. The caller owns the result, and it becomes the one behind
// get_classifier just where this class stores it in m_classifier.
RTM_RECOMMENDATION_CLASSIFIER *RTM_ROOT_CLASSIFICATION_SCHEME::create_classifier()
{
    RTM_CHECK_TEXT(m_child_scheme != nullptr, "m_child_scheme");
    auto *c = new CLASSIFIER(m_key_set, m_child_scheme, m_super_ct);
    c->m_visible = m_visible;
    return c;
}

RTM_RECOMMENDATION_CLASSIFIER *RTM_ROOT_CLASSIFICATION_SCHEME::get_classifier() const
{
    RTM_CHECK_TEXT(m_classifier != nullptr, "m_classifier");
    return m_classifier;
}

// ---- vector leaf

RTM_RECOMMENDATION_CLASSIFIER *RTM_VECTOR_CLASSIFICATION_SCHEME::create_classifier()
{
    auto *c = new CLASSIFIER();
    c->m_visible = m_visible;
    return c;
}

// Keeps the pointer as it is, without looking for duplicates; clear deletes it later.
void RTM_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s)
{
    fold_latency(r, s);
    m_recommendations.push_back(r);
}

void RTM_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::clear()
{
    for (RTM_RECOMMENDATION *r : m_recommendations)
        delete r;
    m_recommendations.clear();
}

void RTM_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::accept(RTM_CLASSIFIER_VISITOR &v)
{
    for (RTM_RECOMMENDATION *r : m_recommendations) {
        RTM_CHECK_TEXT(r != nullptr, "*it");
        v.visit_recommendation(r);
    }
}

std::pair<std::string, bool> RTM_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::get_context(const RTM_RECOMMENDATION *,
                                                                                      const RTM_FLOW_STATE *) const
{
    RTM_INTERNAL_ERROR("Shouldn't be asked for context of vector.");
    return {};
}

// ---- merging leaf

RTM_RECOMMENDATION_CLASSIFIER *RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::create_classifier()
{
    auto *c = new CLASSIFIER();
    c->m_visible = m_visible;
    return c;
}

std::pair<std::string, bool> RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::get_context(
    const RTM_RECOMMENDATION *, const RTM_FLOW_STATE *) const
{
    RTM_INTERNAL_ERROR("Shouldn't be asked for context of vector.");
    return {};
}

// True only if every name at both ends belongs to a complete bus, or if direction does not matter.
// The loop does not stop at the first incomplete one, so the verdicts of the remaining names are
// cached as well.
bool RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::whole_bus(const RTM_RECOMMENDATION &r,
                                                                     const RTM_FLOW_STATE *s)
{
    if (!r.is_direction_relevant())
        return true;
    const RTM_VLAT_INFO *vlat = s && s->vlat_info_available() ? s->vlat_info() : nullptr;
    bool flag = true;
    for (int ep = 0; ep < 2; ++ep) {
        for (HDB_INSTANCE_NAME *n : r.get_inames(s, ep)) {
            HDB_INSTANCE_NAME *g = const_cast<HDB_INSTANCE_NAME *>(n->get_underlying_name());
            const std::string path = n->get_short_hpath(0);
            std::string stripped = path;
            const int32_t from = RTM_MERGED_RECOMMENDATION::strip_bus_index(stripped, false);
            // Counts the index brackets from the position strip_bus_index returned: for
            // "bus[2][0]" and position 3 that gives 2. The path is left intact for this, as
            // stripping works on a copy.
            const int j = static_cast<int>(std::count(path.begin() + from, path.end(), '['));
            const int32_t expected = RTM_MERGED_RECOMMENDATION::bus_width(g, j, r);
            // The verdict is stored under the group where there is one, so names sharing a group
            // are examined once. The width above is taken from the name before this switch.
            if (HDB_INSTANCE_NAME *group = g->get_group())
                g = group;
            auto it = m_group_complete.find(g);
            bool complete;
            if (it != m_group_complete.end()) {
                complete = it->second;
            } else {
                const std::vector<HDB_INSTANCE_NAME *> members = g->get_members();
                complete = true;
                // A name without members has nothing that could be absent and counts as complete.
                // With members but no variable-latency information, the result is incomplete.
                if (!members.empty()) {
                    // Chooses the register set by end and direction: end 1 of an egress and end 0
                    // of a non-egress recommendation are looked up among the sources, the other
                    // two cases among the destinations.
                    const bool input_side = (ep == 1) == r.is_egress();
                    for (HDB_INSTANCE_NAME *m : members) {
                        const bool in_set =
                            vlat != nullptr && (input_side ? vlat->get_src_keeper_names().contains(m)
                                                           : vlat->get_dst_keeper_names().contains(m));
                        if (!in_set) {
                            complete = false;
                            break;
                        }
                    }
                    // Having all members in the set is not enough: 6 members of a bus expected to
                    // be 8 wide are still incomplete.
                    complete = complete && static_cast<int32_t>(members.size()) == expected;
                }
                m_group_complete.emplace(g, complete);
            }
            flag = flag && complete;
        }
    }
    return flag;
}

void RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::classify(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s)
{
    // Counts filings for now; a propagate walk later replaces this number with signals.
    ++m_count;
    fold_latency(r, s);
    const int ingress = r->is_ingress() ? 1 : 0;
    const bool bus = whole_bus(*r, s);
    std::vector<RTM_MERGED_RECOMMENDATION *> &v = m_merged[ingress];
    const int type = r->get_type();
    // These types are not merged by latency. Taking the current size as index appends a fresh
    // slot, so each such recommendation starts its own group.
    const bool own_group = type == 43 || type == 44 || type == 45 || type == 48;
    const size_t index = own_group ? v.size() : static_cast<size_t>(std::abs(r->get_latency(s)));
    // Slots skipped by the growth stay null: filing latency 4 into a vector of 2 makes it 5 long
    // with 2 and 3 empty. Code that reads the groups has to test for null.
    if (v.size() < index + 1)
        v.resize(index + 1, nullptr);
    if (v[index] == nullptr)
        v[index] = new RTM_MERGED_RECOMMENDATION(*r);
    v[index]->add(r, s, bus);
}

bool RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::is_empty() const
{
    for (const auto &v : m_merged)
        for (const RTM_MERGED_RECOMMENDATION *g : v)
            if (g != nullptr)
                return false;
    return true;
}

// Slots are nulled rather than removed; taking g by reference makes the null reach the vector, so
// a later clear or destruction does not delete a group twice.
void RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::clear()
{
    for (auto &v : m_merged)
        for (RTM_MERGED_RECOMMENDATION *&g : v) {
            delete g;
            g = nullptr;
        }
}

// Takes out of a the links that b holds too and keeps a's signal count in step. An egress group
// counts the far names (q) and drops one when its last reference goes; an ingress group counts the
// near names (p) and drops one when its last link goes. If an egress a has p linked to q1 and q2,
// b has p linked to q1, and q1 is 8 wide with one reference, a loses 8 signals and keeps p with
// q2.
void RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::remove_links(RTM_MERGED_RECOMMENDATION &a,
                                                                       const RTM_MERGED_RECOMMENDATION &b)
{
    // first() needs at least one recommendation to read the direction from.
    if (a.m_recommendations.empty())
        return;
    const bool a_ingress = a.first().is_ingress();
    const bool a_egress = a.first().is_egress();
    for (auto it = a.m_links.begin(); it != a.m_links.end();) {
        // Taken before the body, which may erase the current entry and so invalidate it.
        const auto next = std::next(it);
        const std::string p = it->first;
        const auto bit = b.m_links.find(p);
        if (bit == b.m_links.end()) {
            it = next;
            continue;
        }
        // Collected first because erasing from the set while looping over it would invalidate the
        // loop's iterator.
        std::vector<std::string> shared;
        for (const std::string &q : it->second)
            if (bit->second.count(q))
                shared.push_back(q);
        for (const std::string &q : shared) {
            auto nit = a.m_names.find(q);
            if (nit != a.m_names.end()) {
                --nit->second.m_ref_count;
                if (a_egress && nit->second.m_ref_count == 0) {
                    a.m_signal_count -= nit->second.m_signal_width;
                    a.m_names.erase(nit);
                }
            }
            it->second.erase(q);
        }
        if (it->second.empty()) {
            if (a_ingress) {
                const auto pit = a.m_names.find(p);
                if (pit != a.m_names.end())
                    a.m_signal_count -= pit->second.m_signal_width;
            }
            a.m_names.erase(p);
            a.m_links.erase(it);
        }
        it = next;
    }
}

// Works from the largest slot down, within one direction at a time. With groups at 1, 3 and 4, the
// links of 4 leave 3 and 1, then what remains in 3 leaves 1. Slot 0 takes no part. Repeating it
// with nothing newly filed finds no shared links, so repeated walks do no harm.
void RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::prune()
{
    for (auto &v : m_merged) {
        for (size_t t = v.size(); t-- > 2;) {
            if (v[t] == nullptr)
                continue;
            for (size_t i = t - 1; i >= 1; --i)
                if (v[i] != nullptr)
                    remove_links(*v[i], *v[t]);
        }
    }
}

void RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER::accept(RTM_CLASSIFIER_VISITOR &v)
{
    // Must precede the visits, or a link held by several groups would be counted in each of them.
    prune();
    for (auto &groups : m_merged)
        for (size_t k = groups.size(); k-- > 0;)
            if (groups[k] != nullptr)
                v.visit_recommendation(groups[k]);
    // From here on get_count gives signals: 3 filings standing for 12 signals change it from 3 to
    // 12. The visitor keeps its sum, which leave_classifier then adds to the parent.
    if (auto *p = dynamic_cast<RTM_PROPAGATE_VISITOR *>(&v))
        set_count(p->m_gathered_count);
}
