// Classification of recommendations: key splits, classifier trees grown from scheme chains, the
// merging leaf with its buckets and bus names, the visitors that print and count the groups, and
// the register-pair recommendation file. Recommendations are made by hand over instance names of
// their own design, without a flow state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "fast_forward/rtm_recommendation_classifiers.h"
#include "reports/rtm_report_ffc.h"
#include "reports/rtm_report_recommendations.h"
#include "tests/support/test_support.h"

namespace {

int s_design = 0;

// A fresh name tree.
HDB_INSTANCE_NAME *root() { return HDB_INSTANCE_NAME::create_root("classify" + std::to_string(s_design++)); }

RTM_RECOMMENDATION_NODE reg(HDB_INSTANCE_NAME *iname, std::vector<int32_t> clocks = {0})
{
    RTM_RECOMMENDATION_NODE n;
    n.m_iname = iname;
    n.m_clocks = std::move(clocks);
    return n;
}

// A register recommendation (type 0 unless given) at the named registers, in super clock
// transfer 0 (clock 0 to clock 0) unless other transfers are given.
RTM_RECOMMENDATION *rec(int type, std::vector<RTM_RECOMMENDATION_NODE> nodes, const std::string &id,
                        std::vector<RTM_RECOMMENDATION_CT> cts = {{0, 0, 0, true, true}})
{
    RTM_RECOMMENDATION_ITEM item;
    item.m_type = type;
    item.m_type_string = "Register";
    item.m_subject = nodes.empty() || !nodes.front().m_iname ? std::string("?") : nodes.front().m_iname->get_string_hpath();
    item.m_key = std::to_string(type) + "|" + id;
    item.m_nodes[0] = std::move(nodes);
    item.m_cts = std::move(cts);
    item.m_register_class = 1;
    item.m_register_id = std::stoi(id);
    return new RTM_RECOMMENDATION(std::move(item));
}

// A pipelining recommendation (type 6) from the sources to the destinations.
RTM_RECOMMENDATION *stages(int32_t latency, bool ingress, std::vector<RTM_RECOMMENDATION_NODE> sources,
                           std::vector<RTM_RECOMMENDATION_NODE> destinations, const std::string &id, int type = 6)
{
    RTM_RECOMMENDATION_ITEM item;
    item.m_type = type;
    item.m_type_string = "Path";
    item.m_key = std::to_string(type) + "|" + id;
    item.m_latency = latency;
    item.m_ingress = ingress;
    item.m_direction_relevant = true;
    item.m_nodes[ingress ? 0 : 1] = std::move(sources);
    item.m_nodes[ingress ? 1 : 0] = std::move(destinations);
    item.m_cts = {{0, 0, 0, true, true}};
    return new RTM_RECOMMENDATION(std::move(item));
}

// Collects what a walk shows: every visited recommendation and the keys of the groups entered.
struct RECORDING_VISITOR : RTM_CLASSIFIER_VISITOR
{
    std::vector<RTM_RECOMMENDATION *> visited;
    std::vector<RTM_RECOMMENDATION *> keys;
    void visit_recommendation(RTM_RECOMMENDATION *r) override { visited.push_back(r); }
    void enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *k) override
    {
        keys.push_back(k);
    }
    void leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION_CLASSIFIER *, RTM_RECOMMENDATION *) override {}
};

} // namespace

TEST(RecommendationSplits, SuperClockTransfersAndDomains)
{
    HDB_INSTANCE_NAME *top = root();
    // Bound to super clock transfer 3: one copy, whatever it matters in.
    RTM_RECOMMENDATION *bound = rec(0, {reg(top->get_or_create_path("r"))}, "1", {{0, 0, 1, true, true}, {1, 1, 4, true, true}});
    bound->m_super_ct = 3;
    std::vector<RTM_RECOMMENDATION *> out;
    bound->split_by_super_ct(nullptr, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], bound);
    out.clear();
    // Unbound, in 1 and 4: itself with 1, a clone with 4.
    RTM_RECOMMENDATION *free_rec = rec(0, {reg(top->get_or_create_path("q"), {0, 1})}, "2",
                                       {{1, 1, 4, true, true}, {0, 0, 1, true, true}});
    free_rec->split_by_super_ct(nullptr, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], free_rec);
    EXPECT_EQ(out[0]->m_super_ct, 1);
    EXPECT_EQ(out[1]->m_super_ct, 4);
    // A domain split over the domains -2 and 7.
    std::vector<RTM_RECOMMENDATION *> domains;
    RTM_RECOMMENDATION *two = rec(0, {reg(top->get_or_create_path("d"), {-2, 7})}, "3", {});
    two->split_by_domain(nullptr, 0, domains);
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0], two);
    EXPECT_EQ(domains[0]->get_endpoint(0)->get_domain(), -2);
    EXPECT_EQ(domains[1]->get_endpoint(0)->get_domain(), 7);
    for (RTM_RECOMMENDATION *r : {bound, out[0], out[1], domains[0], domains[1]})
        delete r;
}

TEST(RecommendationSplits, EntityAndInstanceTexts)
{
    HDB_INSTANCE_NAME *top = root();
    HDB_INSTANCE_NAME *in = top->get_or_create_path("a_in");
    in->set_flag(HDB_INSTANCE_NAME::FLAG_TOP_INPUT_PORT);
    RTM_RECOMMENDATION::ENDPOINT e;
    e.m_entity_iname = in;
    e.m_entity_set = true;
    EXPECT_EQ(e.get_entity_name(), "Top-level Input ports");
    // Below an "auto_generated" level: attributed like the instance above that level.
    HDB_INSTANCE_NAME *inst = top->get_or_create_path("alu");
    inst->set_source_component("adder");
    HDB_INSTANCE_NAME *deep = top->get_or_create_path("alu|sum|auto_generated|r3");
    e.m_entity_iname = deep;
    e.m_instance_iname = deep;
    e.m_instance_set = true;
    EXPECT_EQ(e.get_entity_name(), "adder");
    EXPECT_EQ(e.get_instance_path(), "alu");
    // A register of the top level belongs to the design's top entity.
    e.m_entity_iname = top->get_or_create_path("r_top");
    EXPECT_EQ(e.get_entity_name(), top->get_unit_name());
}

TEST(ClassificationSchemes, RootLifecycleAndLevels)
{
    RTM_ROOT_CLASSIFICATION_SCHEME empty;
    EXPECT_THROW(empty.get_classifier(), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(empty.set_child_scheme(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);

    // Domains 5, 2, 5 (the second 5 a copy of one recommendation with two equal domains): the groups
    // come in the order first met, the repeat is released.
    HDB_INSTANCE_NAME *top = root();
    RTM_ROOT_CLASSIFICATION_SCHEME tree(
        new RTM_DOMAIN_CLASSIFICATION_SCHEME<0>(new RTM_VECTOR_CLASSIFICATION_SCHEME()));
    auto second_child = std::make_unique<RTM_VECTOR_CLASSIFICATION_SCHEME>();
    EXPECT_THROW(tree.set_child_scheme(second_child.get()), MSG_INTERNAL_ERROR_EXCEPTION);
    RTM_RECOMMENDATION_CLASSIFIER *c = tree.get_classifier();
    c->classify(rec(0, {reg(top->get_or_create_path("a"), {5})}, "1", {}), nullptr);
    c->classify(rec(0, {reg(top->get_or_create_path("b"), {2, 5, 2})}, "2", {}), nullptr);
    RECORDING_VISITOR v;
    c->accept(v);
    ASSERT_EQ(v.keys.size(), 2u);
    EXPECT_EQ(v.keys[0]->get_endpoint(0)->get_domain(), 5);
    EXPECT_EQ(v.keys[1]->get_endpoint(0)->get_domain(), 2);
    EXPECT_EQ(v.visited.size(), 3u); // a in 5; b in 2 and in 5 (its repeated 2 released)

    // Descriptors: singular for one group, plural otherwise; the type level has none and is the
    // only one whose context starts the messages.
    RTM_DOMAIN_CLASSIFICATION_SCHEME<1> domains(new RTM_VECTOR_CLASSIFICATION_SCHEME());
    std::unique_ptr<RTM_RECOMMENDATION_CLASSIFIER> dc(domains.create_classifier());
    EXPECT_EQ(dc->get_descriptor(nullptr, 1), " (1 Domain)");
    EXPECT_EQ(dc->get_descriptor(nullptr, 3), " (3 Domains)");
    EXPECT_EQ(dc->get_descriptor(nullptr, 0), " (0 Domains)");
    RTM_TYPE_CLASSIFICATION_SCHEME types(new RTM_VECTOR_CLASSIFICATION_SCHEME());
    std::unique_ptr<RTM_RECOMMENDATION_CLASSIFIER> tc(types.create_classifier());
    EXPECT_EQ(tc->get_descriptor(nullptr, 1), "");
    std::unique_ptr<RTM_RECOMMENDATION> any(rec(0, {reg(top->get_or_create_path("c"))}, "9"));
    EXPECT_EQ(tc->get_context(any.get(), nullptr), std::make_pair(std::string(), true));
    RTM_DOMAIN_CLASSIFICATION_SCHEME<0> near(new RTM_VECTOR_CLASSIFICATION_SCHEME());
    std::unique_ptr<RTM_RECOMMENDATION_CLASSIFIER> nc(near.create_classifier());
    EXPECT_FALSE(nc->get_context(v.keys[0], nullptr).second);
}

TEST(ClassificationSchemes, KeySetFilesOnlyNewKeysAndFoldsBeforeRelease)
{
    HDB_INSTANCE_NAME *top = root();
    const std::set<std::string> keys = {"0|1"};
    RTM_ROOT_CLASSIFICATION_SCHEME tree(new RTM_VECTOR_CLASSIFICATION_SCHEME(), 0, &keys);
    RTM_RECOMMENDATION_CLASSIFIER *c = tree.get_classifier();
    c->classify(rec(0, {reg(top->get_or_create_path("a"))}, "1"), nullptr);
    c->classify(rec(0, {reg(top->get_or_create_path("b"))}, "2"), nullptr);
    RECORDING_VISITOR v;
    c->accept(v);
    ASSERT_EQ(v.visited.size(), 1u);
    EXPECT_EQ(v.visited[0]->get_key(nullptr), "0|1");
    EXPECT_TRUE(v.visited[0]->m_is_marked);
    EXPECT_EQ(v.visited[0]->m_super_ct, 0);

    // A recommendation that a split below releases (no domain) is still folded into the root's
    // latency first: the root never reads it after it is gone.
    RTM_ROOT_CLASSIFICATION_SCHEME split_tree(
        new RTM_DOMAIN_CLASSIFICATION_SCHEME<0>(new RTM_VECTOR_CLASSIFICATION_SCHEME()));
    RTM_RECOMMENDATION *no_domain = stages(-3, true, {reg(top->get_or_create_path("s"), {})}, {}, "4");
    const_cast<RTM_RECOMMENDATION_ITEM &>(no_domain->data()).m_cts.clear(); // no clock transfer either
    split_tree.get_classifier()->classify(no_domain, nullptr);
    EXPECT_EQ(split_tree.get_classifier()->m_max_latency, 3);
    RECORDING_VISITOR none;
    split_tree.get_classifier()->accept(none);
    EXPECT_TRUE(none.visited.empty());
}

TEST(MergedRecommendation, BusNamesWidthsAndLinks)
{
    std::string t = "a[2][3]";
    EXPECT_EQ(RTM_MERGED_RECOMMENDATION::strip_bus_index(t, false), 1);
    EXPECT_EQ(t, "a");
    t = "a[2][3]";
    EXPECT_EQ(RTM_MERGED_RECOMMENDATION::strip_bus_index(t, true), 4);
    EXPECT_EQ(t, "a[2]");
    t = "reg[3]~_Duplicate";
    RTM_MERGED_RECOMMENDATION::strip_bus_index(t, false);
    EXPECT_EQ(t, "reg");
    t = "a[x]";
    EXPECT_EQ(RTM_MERGED_RECOMMENDATION::strip_bus_index(t, false), 0);
    EXPECT_EQ(t, "a[x]");

    HDB_INSTANCE_NAME *top = root();
    std::vector<HDB_INSTANCE_NAME *> q;
    for (int i = 0; i < 8; ++i)
        q.push_back(top->get_or_create_path("q[" + std::to_string(i) + "]"));
    // Eight bits without direction: one name q standing for 8 signals.
    {
        std::unique_ptr<RTM_RECOMMENDATION> seed(rec(0, {reg(q[0])}, "0"));
        RTM_MERGED_RECOMMENDATION g(*seed);
        for (int i = 0; i < 8; ++i)
            g.add(rec(0, {reg(q[i])}, std::to_string(i)), nullptr, true);
        ASSERT_EQ(g.m_names.size(), 1u);
        EXPECT_EQ(g.m_names.begin()->first, "q");
        EXPECT_EQ(g.m_names.begin()->second.m_signal_width, 8);
        EXPECT_EQ(g.m_signal_count, 8);
        std::vector<std::string> lines;
        g.get_details(lines, nullptr, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("bus q (8 signals)"), std::string::npos) << lines[0];
    }
    // The same bits as ingress pipelining: without the whole-bus flag eight names of width 1; with
    // it one bus of width 8.
    HDB_INSTANCE_NAME *dst = top->get_or_create_path("y");
    for (bool whole : {false, true}) {
        std::unique_ptr<RTM_RECOMMENDATION> seed(stages(2, true, {reg(q[0])}, {reg(dst)}, "s"));
        RTM_MERGED_RECOMMENDATION g(*seed);
        for (int i = 0; i < 8; ++i)
            g.add(stages(2, true, {reg(q[i])}, {reg(dst)}, std::to_string(i)), nullptr, whole);
        EXPECT_EQ(g.m_signal_count, 8);
        EXPECT_EQ(g.m_links.size(), whole ? 1u : 8u);
        // The destination is linked from every primary name once.
        EXPECT_EQ(g.m_names.at("y").m_ref_count, whole ? 1 : 8);
    }
    // A direction-relevant name without any bus index is one signal (no dimension -1 is asked
    // for, even when the name has bus members below it).
    HDB_INSTANCE_NAME *plain = top->get_or_create_path("m");
    top->get_or_create_path("m|x[0]");
    std::unique_ptr<RTM_RECOMMENDATION> one(stages(1, true, {reg(plain)}, {reg(dst)}, "p"));
    EXPECT_EQ(RTM_MERGED_RECOMMENDATION::bus_width(plain, 0, *one), 1);
    // Two dimensions without direction: the product of both widths.
    HDB_INSTANCE_NAME *m15 = nullptr;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 6; ++j) {
            HDB_INSTANCE_NAME *n = top->get_or_create_path("mm[" + std::to_string(i) + "][" + std::to_string(j) + "]");
            if (i == 1 && j == 5)
                m15 = n;
        }
    std::unique_ptr<RTM_RECOMMENDATION> two_d(rec(0, {reg(m15)}, "5"));
    EXPECT_EQ(RTM_MERGED_RECOMMENDATION::bus_width(m15, 2, *two_d), 12);
}

TEST(MergedRecommendation, CloneHoldsItsOwnCopies)
{
    HDB_INSTANCE_NAME *top = root();
    std::unique_ptr<RTM_RECOMMENDATION> seed(rec(0, {reg(top->get_or_create_path("a"))}, "1"));
    auto *g = new RTM_MERGED_RECOMMENDATION(*seed);
    g->add(rec(0, {reg(top->get_or_create_path("a"))}, "1"), nullptr, true);
    g->add(rec(0, {reg(top->get_or_create_path("b"))}, "2"), nullptr, true);
    std::unique_ptr<RTM_RECOMMENDATION> copy(g->clone());
    auto *c = dynamic_cast<RTM_MERGED_RECOMMENDATION *>(copy.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->m_recommendations.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(c->m_recommendations[i], g->m_recommendations[i]);
    for (const auto &entry : c->m_names)
        EXPECT_TRUE(std::find(c->m_recommendations.begin(), c->m_recommendations.end(), entry.second.m_recommendation) !=
                    c->m_recommendations.end());
    delete g; // the copy keeps working after the original is gone
    std::vector<std::string> lines;
    c->get_details(lines, nullptr, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    EXPECT_EQ(lines.size(), 2u);
}

TEST(MergingClassifier, BucketsWalkOrderAndPruning)
{
    HDB_INSTANCE_NAME *top = root();
    HDB_INSTANCE_NAME *p = top->get_or_create_path("p");
    HDB_INSTANCE_NAME *q = top->get_or_create_path("q");
    HDB_INSTANCE_NAME *r = top->get_or_create_path("r");
    RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME scheme;
    std::unique_ptr<RTM_RECOMMENDATION_CLASSIFIER> owner(scheme.create_classifier());
    auto *leaf = static_cast<RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME::CLASSIFIER *>(owner.get());
    // Latencies 1, 3, 3, 2 (ingress), one egress of latency 3: egress first, then 3, 2, 1.
    leaf->classify(stages(1, true, {reg(p)}, {reg(q)}, "1"), nullptr);
    leaf->classify(stages(3, true, {reg(p)}, {reg(q)}, "2"), nullptr);
    leaf->classify(stages(-3, true, {reg(r)}, {reg(q)}, "3"), nullptr);
    leaf->classify(stages(2, true, {reg(r)}, {reg(r)}, "4"), nullptr);
    leaf->classify(stages(3, false, {reg(p)}, {reg(q)}, "5"), nullptr);
    EXPECT_EQ(leaf->get_count(), 5);
    RECORDING_VISITOR v;
    leaf->accept(v);
    ASSERT_EQ(v.visited.size(), 4u);
    EXPECT_FALSE(v.visited[0]->is_ingress());
    EXPECT_EQ(std::abs(v.visited[1]->get_latency(nullptr)), 3);
    EXPECT_EQ(std::abs(v.visited[2]->get_latency(nullptr)), 2);
    EXPECT_EQ(std::abs(v.visited[3]->get_latency(nullptr)), 1);
    // The link p -> q lives in the latency-3 group only: the latency-1 group lost it, and its p
    // with it (and p's signal).
    const auto *g1 = static_cast<RTM_MERGED_RECOMMENDATION *>(v.visited[3]);
    EXPECT_TRUE(g1->m_links.empty());
    EXPECT_EQ(g1->m_signal_count, 0);
    const auto *g3 = static_cast<RTM_MERGED_RECOMMENDATION *>(v.visited[1]);
    EXPECT_EQ(g3->m_links.size(), 2u);
    EXPECT_EQ(g3->m_signal_count, 2);
    // Unregistered RAM blocks: one group each, whatever their latencies.
    std::unique_ptr<RTM_RECOMMENDATION_CLASSIFIER> rams(scheme.create_classifier());
    for (int i = 0; i < 3; ++i)
        rams->classify(rec(45, {reg(top->get_or_create_path("ram" + std::to_string(i)))}, std::to_string(i)), nullptr);
    RECORDING_VISITOR rv;
    rams->accept(rv);
    EXPECT_EQ(rv.visited.size(), 3u);
    // Not direction-relevant: always whole buses.
    std::unique_ptr<RTM_RECOMMENDATION> plain(rec(0, {reg(q)}, "7"));
    EXPECT_TRUE(leaf->whole_bus(*plain, nullptr));
}

TEST(RecommendationReport, FullGroupingLinesAndCounts)
{
    HDB_INSTANCE_NAME *top = root();
    RTM_ROOT_CLASSIFICATION_SCHEME tree;
    rtm_build_full_classification_chain(tree);
    RTM_RECOMMENDATION_CLASSIFIER *c = tree.get_classifier();
    for (int i = 0; i < 3; ++i)
        c->classify(rec(0, {reg(top->get_or_create_path("r" + std::to_string(i)), {-2})}, std::to_string(i)), nullptr);
    RTM_SUPERCT_INFO info;
    rtm_collect_superct_recommendations(nullptr, tree, 0, -1, info);
    EXPECT_EQ(info.recommendation_count, 3);
    ASSERT_FALSE(info.m_recommendation_lines.empty());
    // The type level starts the messages: the count of registers in the type's text.
    EXPECT_EQ(info.m_recommendation_lines[0].rfind("Removed user don't-touch assignments from 3 Registers", 0), 0u)
        << info.m_recommendation_lines[0];
    bool domain_line = false;
    for (const std::string &line : info.m_recommendation_lines)
        domain_line = domain_line || line.find(" in Top-level Input ports") != std::string::npos;
    EXPECT_TRUE(domain_line) << testing::PrintToString(info.m_recommendation_lines);
    // Another super clock transfer has none: the status text.
    RTM_SUPERCT_INFO other;
    rtm_collect_superct_recommendations(nullptr, tree, 1, 0, other);
    EXPECT_EQ(other.recommendation_count, 0);
    EXPECT_EQ(other.m_recommendation_lines,
              std::vector<std::string>{"Meets timing requirements: No further analysis performed."});
}

// A domain's display name: a clock domain quoted after "Clock Domain", the ports' and the
// unconstrained pseudo-domains by their names; any other negative id is an internal error.
TEST(RecommendationReport, DomainNames)
{
    const std::vector<std::pair<int32_t, std::string>> cases = {{-1, "Top-level Output ports"},
                                                                {-2, "Top-level Input ports"},
                                                                {-4, "Unconstrained Clock Domains"}};
    for (const auto &[domain, text] : cases) {
        std::string name = "replaced";
        rtm_set_domain_name(domain, name);
        EXPECT_EQ(name, text) << domain;
    }
    std::string name;
    rtm_set_domain_name(0, name);
    EXPECT_EQ(name.rfind("Clock Domain '", 0), 0u) << name;
    EXPECT_EQ(name.back(), '\'') << name;
    for (int32_t unknown : {-3, -5, static_cast<int32_t>(RTM_UNSET)})
        EXPECT_THROW(rtm_set_domain_name(unknown, name), MSG_INTERNAL_ERROR_EXCEPTION) << unknown;
}

TEST(RecommendationReport, NewRecommendationsAcrossSteps)
{
    HDB_INSTANCE_NAME *top = root();
    HDB_INSTANCE_NAME *a = top->get_or_create_path("a");
    HDB_INSTANCE_NAME *b = top->get_or_create_path("b");
    std::vector<std::string> ids;
    auto fill = [&](RTM_RECOMMENDATION_CLASSIFIER &c) {
        for (const std::string &id : ids)
            c.classify(rec(0, {reg(id == "1" ? a : b)}, id), nullptr);
    };
    RTM_RECOMMENDATION_KEY_SETS keys;
    auto step = [&](std::vector<std::string> now) {
        ids = std::move(now);
        RTM_ROOT_CLASSIFICATION_SCHEME tree;
        rtm_build_full_classification_chain(tree);
        fill(*tree.get_classifier());
        RTM_SUPERCT_INFO info;
        rtm_collect_new_superct_recommendations(nullptr, tree, 0, keys, fill, info);
        return info.recommendation_count;
    };
    EXPECT_EQ(step({"1"}), 1);
    EXPECT_EQ(step({"1", "2"}), 1); // only 2 is new
    EXPECT_EQ(step({"2"}), 0);
    EXPECT_EQ(step({"1", "2"}), 1); // 1 is back: new again
}

TEST(RecommendationFile, RegisterPairsAndStageCounts)
{
    HDB_INSTANCE_NAME *top = root();
    std::vector<RTM_RECOMMENDATION_NODE> src = {reg(top->get_or_create_path("s[0]")), reg(top->get_or_create_path("s[1]"))};
    std::vector<RTM_RECOMMENDATION_NODE> dst = {reg(top->get_or_create_path("d[0]")), reg(top->get_or_create_path("d[1]")),
                                                reg(top->get_or_create_path("d[2]"))};
    RTM_ROOT_CLASSIFICATION_SCHEME flat(new RTM_VECTOR_CLASSIFICATION_SCHEME());
    RTM_RECOMMENDATION *in = stages(-2, true, src, dst, "1");
    const_cast<RTM_RECOMMENDATION_ITEM &>(in->data()).m_might_need_more_latency = true;
    flat.get_classifier()->classify(in, nullptr);
    flat.get_classifier()->classify(stages(1, false, {reg(top->get_or_create_path("e"))}, {reg(top->get_or_create_path("f"))}, "2"), nullptr);
    flat.get_classifier()->classify(rec(0, {reg(top->get_or_create_path("x"))}, "3"), nullptr);
    RTM_BART_REPORT_VISITOR v(nullptr);
    flat.get_classifier()->accept(v);
    ASSERT_EQ(v.m_records.size(), 7u); // two sources by three destinations, source-major; one egress
    EXPECT_EQ(v.m_records[0].m_first_register, "s[0]");
    EXPECT_EQ(v.m_records[0].m_second_register, "d[0]");
    EXPECT_EQ(v.m_records[1].m_second_register, "d[1]");
    EXPECT_EQ(v.m_records[3].m_first_register, "s[1]");
    EXPECT_EQ(v.m_records[0].m_first_group, "s");
    std::vector<std::string> lines = rtm_recommendation_file_lines(v.m_records, false);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "# The following FastForward recommendations are generated from");
    EXPECT_EQ(lines[2], "ADD_REG_BETWEEN\ts[0]\td[0]\t3\tOUT");
    EXPECT_EQ(lines[8], "ADD_REG_BETWEEN\te\tf\t1\tIN");
    // Merged buses: every bit of a bus pair gets its most demanding bit's count.
    std::vector<RTM_BART_REPORT_VISITOR::RECORD> bits = {{"s[0]", "s", "d[0]", "d", 2, true},
                                                         {"s[1]", "s", "d[1]", "d", 4, true},
                                                         {"s[1]", "s", "d[1]", "d", 1, false}};
    lines = rtm_recommendation_file_lines(bits, true);
    EXPECT_EQ(lines[2], "ADD_REG_BETWEEN\ts[0]\td[0]\t4\tOUT");
    EXPECT_EQ(lines[4], "ADD_REG_BETWEEN\ts[1]\td[1]\t1\tIN");
    EXPECT_EQ(rtm_recommendation_file_lines(bits, false)[2], "ADD_REG_BETWEEN\ts[0]\td[0]\t2\tOUT");

    // A file that cannot be written is reported, not passed over.
    const std::filesystem::path dir = vexel_test::scratch_dir();
    std::filesystem::create_directories(dir / "taken");
    std::string error;
    EXPECT_FALSE(rtm_write_recommendation_file((dir / "taken").string(), nullptr, flat, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    error.clear();
    ASSERT_TRUE(rtm_write_recommendation_file((dir / "rtm_recommendations.txt").string(), nullptr, flat, error)) << error;
    std::ifstream in_file(dir / "rtm_recommendations.txt");
    std::string first;
    std::getline(in_file, first);
    EXPECT_EQ(first, "# The following FastForward recommendations are generated from");
}
