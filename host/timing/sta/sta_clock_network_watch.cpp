// The clock network of one analysis, kept while the netlist's edits leave it as it was.
#include "host/timing/sta/sta_clock_network_watch.h"

#include "host/timing/sta/sta_analysis.h"
#include "host/timing/tdc/tdc_constraints.h"

STA_CLOCK_NETWORK_WATCH::~STA_CLOCK_NETWORK_WATCH() { detach(); }

void STA_CLOCK_NETWORK_WATCH::arm(std::shared_ptr<const STA_ANALYSIS_RESULT> result, TDB_NETLIST *nl)
{
    // An earlier watch ends first, so each early return below leaves the watch disarmed and
    // attached to no netlist.
    disarm();
    // The result has to describe nl at its present edit stamp: an edit made between the analysis
    // and the attach below would reach no callback here, and the marks would be stale from the
    // start.
    if (!result || !nl || result->netlist != nl || result->netlist_serial != nl->get_serial() ||
        result->netlist_stamp != nl->get_edit_stamp())
        return;
    const STA_CORNER_RESULT *first = nullptr;
    for (const STA_CORNER_RESULT &c : result->corners)
        if (c.corner_index >= 0) {
            first = &c;
            break;
        }
    if (!first)
        return;
    const TDC_CONSTRAINTS &constraints = tdc_get_constraints();
    if (result->constraints_version != constraints.version())
        return;
    m_sources_by_name = false;
    for (const TDC_CLOCK &c : constraints.clocks())
        for (const TDC_OBJECT &o : c.sources)
            if (o.kind != TDC_OBJECT::PORT && o.kind != TDC_OBJECT::CLOCK)
                m_sources_by_name = true;
    // Owning the result keeps the vector behind m_marks alive; moving the pointer leaves the
    // result itself, and so first, where it was.
    m_result = std::move(result);
    m_marks = &first->in_clock_network;
    m_serial = nl->get_serial();
    m_unobserved = nl->get_unobserved_edit_count();
    m_constraints_version = constraints.version();
    m_netlist = nl;
    nl->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, this, true);
    // Stored last with release: a thread that reads true through armed() also sees the marks,
    // serial and counts set above.
    m_armed.store(true, std::memory_order_release);
}

void STA_CLOCK_NETWORK_WATCH::disarm()
{
    m_armed.store(false, std::memory_order_release);
    detach();
    m_result.reset();
    m_marks = nullptr;
}

int STA_CLOCK_NETWORK_WATCH::answer(const TDB_NODE *node, const TDB_NETLIST *nl) const
{
    // A mismatch gives -1 without disarming, as the method is const; the timer then analyses and
    // arms again, which replaces the old watch.
    if (!armed() || !node || nl != m_netlist || nl->get_serial() != m_serial ||
        nl->get_unobserved_edit_count() != m_unobserved || tdc_get_constraints().version() != m_constraints_version)
        return -1;
    return on_network(node->get_id()) ? 1 : 0;
}

void STA_CLOCK_NETWORK_WATCH::check_source(const TDB_EDGE *e)
{
    if (armed() && on_network(e->get_src_id()))
        drop();
}

void STA_CLOCK_NETWORK_WATCH::tdb_callback_node_create(TDB_NODE *n)
{
    // A new node carries no edge yet; it joins the network only through an edge from it, which
    // is watched, unless a clock's source object names it (a port's name takes only ports).
    if (armed() && (m_sources_by_name || n->is_pin()))
        drop();
}

void STA_CLOCK_NETWORK_WATCH::tdb_callback_node_delete(TDB_NODE *n)
{
    if (armed() && on_network(n->get_id()))
        drop();
}

void STA_CLOCK_NETWORK_WATCH::tdb_callback_edge_create(TDB_EDGE *e) { check_source(e); }
void STA_CLOCK_NETWORK_WATCH::tdb_callback_edge_delete(TDB_EDGE *e) { check_source(e); }
void STA_CLOCK_NETWORK_WATCH::tdb_callback_edge_swap_dst_node(TDB_EDGE *e, TDB_NODE *) { check_source(e); }
void STA_CLOCK_NETWORK_WATCH::tdb_callback_edge_kind_change(TDB_EDGE *e) { check_source(e); }

void STA_CLOCK_NETWORK_WATCH::tdb_callback_edge_swap_src_node(TDB_EDGE *e, TDB_NODE *old_src)
{
    // An edge moved off a network node cuts a branch and one moved onto it adds one, so both the
    // new source and the old one are looked up.
    if (armed() && (on_network(e->get_src_id()) || (old_src && on_network(old_src->get_id()))))
        drop();
}

void STA_CLOCK_NETWORK_WATCH::tdb_callback_netlist_delete(TDB_NETLIST *nl)
{
    if (nl != m_netlist)
        return;
    m_armed.store(false, std::memory_order_release);
    m_netlist = nullptr; // going away: nothing to detach from
}

void STA_CLOCK_NETWORK_WATCH::drop()
{
    // m_result and m_marks stay until the next arm or disarm; with the flag down, answer returns
    // before it looks at them.
    m_armed.store(false, std::memory_order_release);
    detach(); // the netlist's notification walks a copy of its observers
}

void STA_CLOCK_NETWORK_WATCH::detach()
{
    // A second detach does nothing, since a null m_netlist marks the watch as not observing.
    if (m_netlist)
        m_netlist->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, this, false);
    m_netlist = nullptr;
}
