// Constraint store and its SDC text.
#include "host/timing/tdc/tdc_constraints.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

// Stores a design's timing constraints as the SDC commands enter them and writes them back as SDC
// text. A clock's id is its position in m_clocks, and the name and source maps hold those ids, so
// the vector and both maps must change together. Delays, uncertainties and exceptions refer to
// clocks by id or name, and a delay or uncertainty is turned back into a clock name through
// get_clock when the text is written. Each change raises m_version, by which a reader can tell
// that its results are stale.
int TDC_CONSTRAINTS::add_clock(const TDC_CLOCK &clock)
{
    ++m_version;
    // The id offered is the next free position; emplace ignores it when the name exists and
    // returns the old entry, so a redefinition keeps its id.
    auto [it, fresh] = m_clock_ids.emplace(clock.name, static_cast<int>(m_clocks.size()));
    const int id = it->second;
    if (!fresh) {
        TDC_CLOCK &c = m_clocks[id];
        // The old sources must be unlinked before the assignment below overwrites them, or
        // clocks_on would still report this clock there.
        for (const TDC_OBJECT &s : c.sources)
            std::erase(m_clocks_by_source[s], id);
        c = clock;
        c.id = id;
    } else {
        m_clocks.push_back(clock);
        m_clocks.back().id = id;
    }
    for (const TDC_OBJECT &s : clock.sources) {
        std::vector<int> &on = m_clocks_by_source[s];
        // Looking at the last entry is enough: the id was removed from its old lists above, so
        // within this call only a repeated source can have put it at the end.
        if (on.empty() || on.back() != id) // a source named twice in one clock
            on.push_back(id);
    }
    return id;
}

std::vector<int> TDC_CONSTRAINTS::clocks_on(const TDC_OBJECT &source) const
{
    auto it = m_clocks_by_source.find(source);
    return it == m_clocks_by_source.end() ? std::vector<int>{} : it->second;
}

// The pointer goes into m_clocks, so a later add_clock that grows the vector or a clear()
// invalidates it.
const TDC_CLOCK *TDC_CONSTRAINTS::find_clock(const std::string &name) const
{
    auto it = m_clock_ids.find(name);
    return it == m_clock_ids.end() ? nullptr : &m_clocks[it->second];
}

const TDC_CLOCK *TDC_CONSTRAINTS::get_clock(int id) const
{
    // Ids of -1, the mark for "any" or "no master", give null here; to_sdc relies on that to leave
    // out options.
    return id >= 0 && id < static_cast<int>(m_clocks.size()) ? &m_clocks[id] : nullptr;
}

void TDC_CONSTRAINTS::add_io_delay(const TDC_IO_DELAY &d)
{
    ++m_version;
    // A later command for the same port, clock, edge and kind replaces the earlier value of the
    // bounds it sets.
    std::string key = std::to_string(d.is_input) + std::to_string(d.clock_fall) + std::to_string(d.clock_id) + ":" +
                      std::to_string(d.port.kind) + ":" + d.port.name;
    // An input delay on the rising edge of clock 3 at port din has the key "103:1:din". The two
    // flags take one digit each and the colon ends the clock id, so different combinations cannot
    // run together.
    auto [it, fresh] = m_io_delay_ids.emplace(std::move(key), m_io_delays.size());
    if (fresh) {
        m_io_delays.push_back(d);
        return;
    }
    TDC_IO_DELAY &o = m_io_delays[it->second];
    // Only the bounds given are overwritten: a -max of 2000 followed by a -min of 500 leaves one
    // record holding both.
    if (d.has_max)
        o.max_ps = d.max_ps, o.has_max = true;
    if (d.has_min)
        o.min_ps = d.min_ps, o.has_min = true;
}

int32_t TDC_CONSTRAINTS::uncertainty(int from_clock, int to_clock, bool setup) const
{
    int best_rank = -1;
    int32_t value = 0;
    for (auto &u : m_uncertainties) {
        if (setup ? !u.setup : !u.hold)
            continue;
        if ((u.from_clock != -1 && u.from_clock != from_clock) || (u.to_clock != -1 && u.to_clock != to_clock))
            continue;
        // Ranks are 0 for a global entry, 1 for source only, 2 for destination only and 3 for
        // both. With a global 100, then 50 from clock 1, then a global 200, the pair 1 to 2 gets
        // 50.
        int rank = (u.from_clock != -1 ? 1 : 0) + (u.to_clock != -1 ? 2 : 0);
        // Equality lets the later of two equally specific entries win; starting from -1 lets a
        // global entry match. With no match the result stays 0.
        if (rank >= best_rank) {
            best_rank = rank;
            value = u.value_ps;
        }
    }
    return value;
}

std::string tdc_format_ns(int32_t ps)
{
    char buf[32];
    // Three decimals show every picosecond: 1250 gives "1.250" and -5 gives "-0.005".
    std::snprintf(buf, sizeof buf, "%.3f", ps / 1000.0);
    return buf;
}

namespace {

std::string object_text(const std::vector<TDC_OBJECT> &objs, TDC_OBJECT::KIND kind)
{
    std::string names;
    for (auto &o : objs)
        if (o.kind == kind)
            names += (names.empty() ? "" : " ") + o.name;
    if (names.empty())
        return "";
    const char *cmd = kind == TDC_OBJECT::CLOCK ? "get_clocks" : kind == TDC_OBJECT::PORT ? "get_ports"
                      : kind == TDC_OBJECT::PIN ? "get_pins" : "get_cells";
    return std::string("[") + cmd + " {" + names + "}]";
}

// Groups the names by kind, so the order between kinds is not kept. Port a with pin b gives "[list
// [get_ports {a}] [get_pins {b}]]", while two ports share one get_ports and need no list.
std::string objects_text(const std::vector<TDC_OBJECT> &objs)
{
    std::string out;
    for (auto &o : objs)
        if (o.kind == TDC_OBJECT::ALL_INPUTS || o.kind == TDC_OBJECT::ALL_OUTPUTS)
            out += std::string(out.empty() ? "" : " ") + (o.kind == TDC_OBJECT::ALL_INPUTS ? "[all_inputs]" : "[all_outputs]");
    for (auto k : {TDC_OBJECT::CLOCK, TDC_OBJECT::PORT, TDC_OBJECT::PIN, TDC_OBJECT::CELL}) {
        std::string t = object_text(objs, k);
        if (!t.empty())
            out += (out.empty() ? "" : " ") + t;
    }
    // Several kinds form one list.
    bool several = false;
    int kinds = 0;
    for (auto k : {TDC_OBJECT::CLOCK, TDC_OBJECT::PORT, TDC_OBJECT::PIN, TDC_OBJECT::CELL})
        kinds += object_text(objs, k).empty() ? 0 : 1;
    // Counted per object, not per kind, because the first loop writes a separate collection for
    // each of them.
    for (auto &o : objs)
        kinds += o.kind == TDC_OBJECT::ALL_INPUTS || o.kind == TDC_OBJECT::ALL_OUTPUTS ? 1 : 0;
    several = kinds > 1;
    return several ? "[list " + out + "]" : out;
}

} // namespace

// Clocks are written first because the delay, uncertainty and exception commands after them name
// those clocks.
std::string TDC_CONSTRAINTS::to_sdc() const
{
    std::ostringstream os;
    for (auto &c : m_clocks) {
        // Written as an SDC comment only, so that reading the text back does not define the clock
        // a second time.
        if (c.derived_from_pll) {
            const TDC_CLOCK *m = get_clock(c.master_id);
            os << "# clock " << c.name << ": its PLL's output, derived from " << (m ? m->name : std::string("?"))
               << " x " << c.multiply_by << " / " << c.divide_by << ", phase shift " << c.pll_phase_shift_ps
               << " ps\n";
            continue;
        }
        if (const TDC_CLOCK *m = get_clock(c.master_id)) {
            os << "create_generated_clock -name " << c.name << " -source " << objects_text({c.master_source})
               << " -master_clock " << m->name;
            if (c.divide_by != 1)
                os << " -divide_by " << c.divide_by;
            if (c.multiply_by != 1)
                os << " -multiply_by " << c.multiply_by;
            if (!c.sources.empty())
                os << " " << objects_text(c.sources);
            os << "\n";
            continue;
        }
        os << "create_clock -name " << c.name << " -period " << tdc_format_ns(c.period_ps);
        // The waveform is left out only for a rise at 0 and a fall at exactly half the period.
        // Doubling the fall avoids rounding: period 3333 with fall 1666 compares 3332 to 3333 and
        // is written out.
        if (c.rise_ps != 0 || c.fall_ps * 2 != c.period_ps)
            os << " -waveform {" << tdc_format_ns(c.rise_ps) << " " << tdc_format_ns(c.fall_ps) << "}";
        if (!c.sources.empty())
            os << " " << objects_text(c.sources);
        os << "\n";
    }
    for (auto &d : m_io_delays) {
        const TDC_CLOCK *c = get_clock(d.clock_id);
        std::string head = std::string(d.is_input ? "set_input_delay" : "set_output_delay") + " -clock " +
                           (c ? c->name : std::string("?")) + (d.clock_fall ? " -clock_fall" : "");
        std::string port = objects_text({d.port});
        // Equal bounds become one command without -max or -min, which sets both.
        if (d.has_max && d.has_min && d.max_ps == d.min_ps) {
            os << head << " " << tdc_format_ns(d.max_ps) << " " << port << "\n";
        } else {
            if (d.has_max)
                os << head << " -max " << tdc_format_ns(d.max_ps) << " " << port << "\n";
            if (d.has_min)
                os << head << " -min " << tdc_format_ns(d.min_ps) << " " << port << "\n";
        }
    }
    for (auto &u : m_uncertainties) {
        os << "set_clock_uncertainty";
        // An entry that applies to both checks takes neither option, as SDC then means setup and
        // hold.
        if (u.setup && !u.hold)
            os << " -setup";
        if (u.hold && !u.setup)
            os << " -hold";
        if (const TDC_CLOCK *c = get_clock(u.from_clock))
            os << " -from [get_clocks {" << c->name << "}]";
        if (const TDC_CLOCK *c = get_clock(u.to_clock))
            os << " -to [get_clocks {" << c->name << "}]";
        os << " " << tdc_format_ns(u.value_ps) << "\n";
    }
    for (auto &e : m_exceptions) {
        if (e.kind == TDC_EXCEPTION::FALSE_PATH) {
            os << "set_false_path";
            if (e.latency_insensitive)
                os << " -latency_insensitive";
        } else {
            os << "set_multicycle_path";
            if (e.start)
                os << " -start";
        }
        if (e.setup && !e.hold)
            os << " -setup";
        if (e.hold && !e.setup)
            os << " -hold";
        if (!e.from.empty())
            os << " -from " << objects_text(e.from);
        if (!e.to.empty())
            os << " -to " << objects_text(e.to);
        if (e.kind == TDC_EXCEPTION::MULTICYCLE)
            os << " " << e.multiplier;
        os << "\n";
    }
    return os.str();
}

// The two id maps hold positions in the vectors, so they have to be emptied with them. The version
// goes up instead of back to 0, so a reader holding an older number still sees a change.
void TDC_CONSTRAINTS::clear()
{
    m_clocks.clear();
    m_clock_ids.clear();
    m_clocks_by_source.clear();
    m_io_delays.clear();
    m_io_delay_ids.clear();
    m_uncertainties.clear();
    m_exceptions.clear();
    m_history.clear();
    ++m_version;
}

TDC_CONSTRAINTS &tdc_get_constraints()
{
    // Built on the first call, so it can be used whatever the order of static initialisation.
    static TDC_CONSTRAINTS s_constraints;
    return s_constraints;
}
