// The HTML page of a run (see the header). The charts are SVG written here: a histogram, line and
// bar charts on one small frame with "nice" axis ticks, and the floorplan grid; each mark carries
// a <title> for its tooltip, so nothing needs a script.
#include "tools/vexel/vexel_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_writer.h"
#include "host/support/gen/gen_file_io.h"
#include "reports/rtm_report_ffc.h"

namespace {

// ---------------------------------------------------------------- text

std::string esc(const std::string &t) { return vexel_html_escape(t); }

// The format must hold one conversion that takes a double, such as "%.3f" or "%g", since v is the
// sole argument passed. snprintf writes at most 64 bytes with the terminator, so a longer result
// is cut short and does not run over b.
std::string fmt(const char *format, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// Times are whole picoseconds and are shown in nanoseconds with three decimals, so no digit is
// lost: -37 gives "-0.037" and 1250 gives "1.250". An unset value gives "n/a", which keeps a
// missing figure apart from a real 0.
std::string ns3(const std::optional<int32_t> &ps) { return ps ? fmt("%.3f", *ps / 1000.0) : std::string("n/a"); }
std::string mhz2(const std::optional<double> &mhz) { return mhz ? fmt("%.2f", *mhz) : std::string("n/a"); }
std::string num(double v)
{
    // Coordinates: one decimal, no trailing ".0".
    std::string s = fmt("%.1f", v);
    // 12.04 prints as "12.0" and is cut to "12", while 12.5 stays as it is.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    // A small negative such as -0.04 prints as "-0.0" and is left as "-0" by the cut above; it is
    // the same coordinate as 0 and is written so.
    return s == "-0" ? "0" : s;
}

// Text with its line breaks kept.
std::string esc_lines(const std::string &t)
{
    // The text is split first and its pieces are escaped one by one, since escaping the joined
    // result would turn the inserted break tags into visible text. The piece after the last line
    // break is added too: two lines give one break between them, text that ends in a line break
    // ends in a break tag, and empty text gives an empty string.
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t nl = t.find('\n', at);
        out += esc(t.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos)
            break;
        out += "<br>";
        at = nl + 1;
    }
    return out;
}

// The order counts, not just the set: chain_color picks by position and relies on ten entries with
// the red at index 1. It maps chain 0 to entry 0, chains 1 to 8 to entries 2 to 9, and chain 9 to
// entry 0 again.
const char *const k_palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                 "#17becf", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22"};
// The index wraps, so the eleventh name of a page has the colour of the first. The count comes
// from the table itself and follows it when entries are added.
const char *color(size_t i) { return k_palette[i % (sizeof k_palette / sizeof *k_palette)]; }
// A clock's colour, the same in every chart of the page: the page's clocks take the palette in
// their order, and a name no clock of the page has (a clock transfer, a clock only Fast Forward
// lists) the next colour when first drawn. "Clock Domain CLK", a transfer within CLK, is CLK's.
class CLOCK_COLOURS
{
public:
    // The lookups are made for their side effect: of() appends names it has not met, so this loop
    // fixes the colours before a chart is drawn. A name listed twice takes one colour.
    explicit CLOCK_COLOURS(const std::vector<VEXEL_HTML_CLOCK> &clocks)
    {
        for (const VEXEL_HTML_CLOCK &c : clocks)
            of(c.name);
    }
    // A lookup can change the object, which is why the sections take it by non-const reference.
    // The pointer returned is to a literal of the palette and stays valid after the object is
    // gone.
    const char *of(const std::string &name)
    {
        static const std::string domain = "Clock Domain ";
        const std::string clock = name.rfind(domain, 0) == 0 ? name.substr(domain.size()) : name;
        auto at = std::find(m_names.begin(), m_names.end(), clock);
        // New names go to the end, so the positions of earlier names, and with them their colours,
        // do not move. The iterator is taken anew from insert because growing the vector
        // invalidates the old one.
        if (at == m_names.end())
            at = m_names.insert(m_names.end(), clock);
        return color(static_cast<size_t>(at - m_names.begin()));
    }

private:
    std::vector<std::string> m_names;
};

// The chains' colours: the palette without its red, which the heat map takes.
const char *chain_color(size_t i) { return i % 9 == 0 ? k_palette[0] : k_palette[i % 9 + 1]; }

// ---------------------------------------------------------------- chart frame

// Ticks at 1, 2 or 5 times a power of ten covering [lo, hi].
std::vector<double> nice_ticks(double lo, double hi, int wanted = 6)
{
    // An empty or reversed range, as when the values are equal, is widened to one unit. Without
    // that, raw would be zero or negative, log10 would have no finite result and the step would be
    // useless.
    if (!(hi > lo))
        hi = lo + 1;
    // Worked example for 0 to 23 with 5 wanted: raw is 4.6, p is 1, and 5 is the first multiple
    // that reaches raw, so the ticks are 0, 5, 10, 15 and 20. The last tick can lie below hi, as
    // here, so callers take the larger of it and their own maximum as the end of the axis.
    const double raw = (hi - lo) / wanted;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    double step = p;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * p) {
            step = m * p;
            break;
        }
    std::vector<double> ticks;
    // Adding step again and again gathers rounding errors. The tolerance of a billionth of a step
    // keeps a last tick that lands just above hi, and a value that close to zero is set to 0.0 so
    // that its label does not read as a tiny number or "-0".
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
        ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

// Maps data values to SVG coordinates. With the default margins the plot is 600 wide and 212 high:
// x runs from 64 to 664, and y from 232 at y0 up to 20 at y1. The data ranges must be set before
// px or py is used, and the plot functions below read them through these two.
struct FRAME
{
    double width = 680, height = 280, left = 64, right = 16, top = 20, bottom = 48;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1; // data ranges
    // Divides by the width of the data range, so x0 and x1 must differ; the same holds for y0 and
    // y1 in py.
    double px(double x) const { return left + (x - x0) / (x1 - x0) * (width - left - right); }
    // SVG counts y downwards, so the value is taken off the bottom edge: larger values get smaller
    // coordinates.
    double py(double y) const { return height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom); }
    double plot_width() const { return width - left - right; }
};

// The opening of an svg element of the frame's size.
std::string svg_open(const FRAME &f, const std::string &id, const std::string &label, const std::string &attributes = "")
{
    // The label is escaped here and used twice, as the accessible name and as the title element.
    // The id and the attributes go in as they stand: callers must pass attributes already escaped
    // and with a leading blank. The viewBox equals the size, so one unit of the drawing is one
    // pixel.
    return "<svg id=\"" + id + "\" class=\"chart\" role=\"img\" aria-label=\"" + esc(label) + "\" width=\"" +
           num(f.width) + "\" height=\"" + num(f.height) + "\" viewBox=\"0 0 " + num(f.width) + " " + num(f.height) +
           "\" xmlns=\"http://www.w3.org/2000/svg\"" + attributes + ">\n<title>" + esc(label) + "</title>\n";
}

// The y axis with its grid lines and label.
std::string y_axis(const FRAME &f, const std::vector<double> &ticks, const std::string &label, const char *tick_format)
{
    // f.y0 and f.y1 must have their final values before this call, since py places the ticks by
    // them. A tick outside that range would be drawn outside the plot.
    std::string s;
    for (double t : ticks) {
        const double y = f.py(t);
        s += "<line class=\"grid\" x1=\"" + num(f.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(f.width - f.right) +
             "\" y2=\"" + num(y) + "\"/><text class=\"tick\" x=\"" + num(f.left - 6) + "\" y=\"" + num(y + 4) +
             "\" text-anchor=\"end\">" + fmt(tick_format, t) + "</text>\n";
    }
    // The transform first moves the origin to the left of the plot at half its height, 126 in the
    // default frame, and then turns the text about that point. Giving x and y instead would swing
    // the label away when it is turned.
    s += "<text class=\"axis-label\" transform=\"translate(14 " + num((f.top + f.height - f.bottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + esc(label) + "</text>\n";
    s += "<line class=\"axis\" x1=\"" + num(f.left) + "\" y1=\"" + num(f.top) + "\" x2=\"" + num(f.left) + "\" y2=\"" +
         num(f.height - f.bottom) + "\"/><line class=\"axis\" x1=\"" + num(f.left) + "\" y1=\"" +
         num(f.height - f.bottom) + "\" x2=\"" + num(f.width - f.right) + "\" y2=\"" + num(f.height - f.bottom) +
         "\"/>\n";
    return s;
}

std::string x_label(const FRAME &f, const std::string &label)
{
    // Centred on the plot, not on the picture: the left margin is wider than the right one, so the
    // middle is at 364 in the default frame and not at 340.
    return "<text class=\"axis-label\" x=\"" + num(f.left + f.plot_width() / 2) + "\" y=\"" + num(f.height - 8) +
           "\" text-anchor=\"middle\">" + esc(label) + "</text>\n";
}

std::string x_tick(const FRAME &f, double x, const std::string &text)
{
    // x is an SVG coordinate here, not a data value. Charts with a numeric axis pass it through px
    // first, while the bar chart of the steps passes the middle of a group directly.
    return "<text class=\"tick\" x=\"" + num(x) + "\" y=\"" + num(f.height - f.bottom + 16) +
           "\" text-anchor=\"middle\">" + esc(text) + "</text>\n";
}

// The title is escaped and becomes the tooltip; class and fill are inserted as they stand and must
// be plain tokens. Without a title the element is closed at once, which saves space for the many
// blocks of a floorplan.
std::string rect(double x, double y, double w, double h, const std::string &cls, const std::string &title,
                 const std::string &fill = "")
{
    // Sizes are held at zero or more, because SVG treats a negative width or height as an error.
    std::string s = "<rect class=\"" + cls + "\" x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" +
                    num(std::max(w, 0.0)) + "\" height=\"" + num(std::max(h, 0.0)) + "\"";
    if (!fill.empty())
        s += " fill=\"" + fill + "\"";
    if (title.empty())
        return s + "/>";
    return s + "><title>" + esc(title) + "</title></rect>";
}

// A legend row of coloured keys under a chart (HTML, so that long names wrap).
std::string legend(const std::vector<std::pair<std::string, std::string>> &keys)
{
    // The first of a pair is a CSS colour, a palette value or a variable such as var(--before),
    // and goes into the style attribute unescaped. The second is free text and is escaped.
    std::string s = "<div class=\"legend\">";
    for (const auto &[fill, text] : keys)
        s += "<span><i style=\"background:" + fill + "\"></i>" + esc(text) + "</span>";
    return s + "</div>\n";
}

// ---------------------------------------------------------------- summary

std::string slack_cell(const char *cls, const std::optional<int32_t> &ps, const std::string &from)
{
    // A slack below zero adds the class "negative", which k_style colours red; an unset slack gets
    // "n/a" and no such class. The class passed in names the column.
    std::string s = "<td class=\"" + std::string(cls) + (ps && *ps < 0 ? " negative" : "") + "\">" + ns3(ps);
    if (!from.empty())
        s += " <span class=\"from\">(from " + esc(from) + ")</span>";
    return s + "</td>";
}

std::string summary_section(const VEXEL_HTML_PAGE &page)
{
    // The column for the predicted slack is shown as soon as one clock has a value. The heading
    // and the row cells below test this same flag, so a table has the same number of columns
    // throughout; clocks without a prediction show "n/a".
    bool predicted = false;
    for (const VEXEL_HTML_CLOCK &c : page.clocks)
        predicted = predicted || c.predicted_setup_ps.has_value();
    std::string s = "<section id=\"summary-section\"><h2>Summary</h2>\n<dl class=\"facts\">";
    // A fact without a value leaves out its whole row, so the list shows no key with nothing
    // beside it.
    auto fact = [&](const char *key, const std::string &value) {
        if (!value.empty())
            s += "<dt>" + std::string(key) + "</dt><dd>" + esc(value) + "</dd>";
    };
    fact("design", page.design);
    fact("file", page.file);
    // An empty constraint file is reported as "(none)" for the compile commands. For the command
    // "report" the value stays empty, and the row is therefore left out by fact.
    fact("constraints", page.sdc.empty() && page.command != "report" ? std::string("(none)") : page.sdc);
    fact("delays", page.delays);
    s += "</dl>\n";
    if (!page.synthesis.empty()) {
        // The notes on synthesis are nested in this block, so they appear just when there is a
        // synthesis text to go with them.
        s += "<div id=\"synthesis\" class=\"synthesis\"><p><b>synthesis:</b> " + esc(page.synthesis) +
             (page.synthesis_netlist.empty() ? std::string() : " (netlist " + esc(page.synthesis_netlist) + ")") + "</p>";
        if (!page.synthesis_notes.empty()) {
            s += "<ul class=\"synthesis-notes\">";
            for (const std::string &n : page.synthesis_notes)
                s += "<li>not on a block: " + esc(n) + "</li>";
            s += "</ul>";
        }
        s += "</div>\n";
    }
    // The box is also drawn when the outcome text is empty but there are holds to list, so these
    // are not lost.
    if (!page.outcome.empty() || !page.holds.empty()) {
        s += "<div id=\"outcome\" class=\"outcome\"><p><b>" + esc(page.command == "fast-forward" ? "Fast Forward" : "outcome") +
             ":</b> " + esc(page.outcome) + "</p>";
        if (!page.holds.empty()) {
            s += "<ul class=\"holds\">";
            for (const std::string &h : page.holds)
                s += "<li>" + esc(h) + "</li>";
            s += "</ul>";
        }
        s += "</div>\n";
    }
    // A result other than "equivalent" adds the class "failed", which gives the box a red edge.
    // The result itself is kept in data-result for tools that read the page.
    if (!page.proof.empty())
        s += "<div id=\"proof\" class=\"proof" + std::string(page.proof_result == "equivalent" ? "" : " failed") +
             "\" data-result=\"" + esc(page.proof_result) + "\"><p><b>proof:</b> " + esc(page.proof) + "</p></div>\n";
    for (const std::string &n : page.notes)
        s += "<p class=\"note\">" + esc(n) + "</p>\n";
    // Without clocks the section ends after the notes, and a table with headings and no rows is
    // avoided. The section must still be closed here.
    if (page.clocks.empty())
        return s + "</section>\n";
    s += "<table id=\"summary\" class=\"summary\"><thead><tr><th rowspan=\"2\">clock</th><th rowspan=\"2\">period (ns)</th>"
         "<th colspan=\"2\">Fmax (MHz)</th><th colspan=\"2\">setup slack (ns)</th><th colspan=\"2\">hold slack (ns)</th>"
         "<th colspan=\"2\">registers</th>";
    if (predicted)
        s += "<th rowspan=\"2\">predicted setup slack (ns)</th>";
    s += "</tr><tr>";
    // The first heading row has four groups that span two columns: Fmax, setup slack, hold slack
    // and registers. Each needs a before and an after heading, eight cells in all; the columns
    // with rowspan 2 need none in this row. A new group there needs a higher count here.
    for (int i = 0; i < 4; ++i)
        s += "<th>" + esc(page.before_label) + "</th><th>" + esc(page.after_label) + "</th>";
    s += "</tr></thead><tbody>\n";
    for (size_t i = 0; i < page.clocks.size(); ++i) {
        const VEXEL_HTML_CLOCK &c = page.clocks[i];
        auto regs = [](const std::optional<int> &n) { return n ? std::to_string(*n) : std::string("n/a"); };
        // data-clock is the clock's index in page.clocks, the same number that histogram puts in
        // its id and data-clock, so a row and its chart can be matched without comparing names.
        s += "<tr data-clock=\"" + std::to_string(i) + "\"><th class=\"clock\">" + esc(c.name) + "</th><td class=\"period\">" +
             ns3(c.period_ps) + "</td><td class=\"fmax-before\">" + mhz2(c.fmax_before_mhz) +
             "</td><td class=\"fmax-after\">" + mhz2(c.fmax_after_mhz) + "</td>" +
             slack_cell("setup-before", c.setup_before_ps, c.setup_before_from) +
             slack_cell("setup-after", c.setup_after_ps, c.setup_after_from) +
             slack_cell("hold-before", c.hold_before_ps, "") + slack_cell("hold-after", c.hold_after_ps, "") +
             "<td class=\"registers-before\">" + regs(c.registers_before) + "</td><td class=\"registers-after\">" +
             regs(c.registers_after) + "</td>";
        if (predicted)
            s += slack_cell("predicted", c.predicted_setup_ps, "");
        s += "</tr>\n";
    }
    return s + "</tbody></table>\n</section>\n";
}

// ---------------------------------------------------------------- slack histograms

std::string histogram(const VEXEL_HTML_PAGE &page, size_t index)
{
    const VEXEL_HTML_CLOCK &c = page.clocks[index];
    const std::vector<int32_t> &a = c.slacks_before, &b = c.slacks_after;
    // The start values are reversed so that the first slack replaces both. If both sets are empty
    // they stay that way, and the early return below must come before the bins are computed from
    // them.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const auto *set : {&a, &b})
        for (int32_t v : *set) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // An empty set gives an empty attribute, not a 0, which would read as a real slack of zero.
    auto min_of = [](const std::vector<int32_t> &v) {
        return v.empty() ? std::string("") : std::to_string(*std::min_element(v.begin(), v.end()));
    };
    FRAME f;
    const std::string id = "histogram-" + std::to_string(index);
    std::string s = "<figure class=\"histogram-figure\"><figcaption>Clock " + esc(c.name) + ": setup slack of every end point, " +
                    esc(page.before_label) + " " + std::to_string(a.size()) + ", " + esc(page.after_label) + " " +
                    std::to_string(b.size()) + "</figcaption>\n";
    // The data attributes repeat the counts and the worst slacks in whole picoseconds, so a reader
    // of the page can check figures without parsing the bars or their rounded labels.
    s += svg_open(f, id, "Setup slack histogram of clock " + c.name,
                  " data-clock=\"" + std::to_string(index) + "\" data-count-before=\"" + std::to_string(a.size()) +
                      "\" data-count-after=\"" + std::to_string(b.size()) + "\" data-min-before=\"" + min_of(a) +
                      "\" data-min-after=\"" + min_of(b) + "\"");
    if (a.empty() && b.empty()) {
        // The frame is closed here with a message and no axes, since there is no range to scale
        // them by. The clock keeps its figure, so the page still says that it was looked at.
        s += "<text class=\"empty\" x=\"" + num(f.width / 2) + "\" y=\"" + num(f.height / 2) +
             "\" text-anchor=\"middle\">no timed end point</text>\n</svg></figure>\n";
        return s;
    }
    // Bins of a whole number of ps over [lo, hi].
    const int bins = static_cast<int>(std::min<int64_t>(24, static_cast<int64_t>(hi) - lo + 1));
    // This is (hi - lo + 1) / bins rounded up, so that the bins together cover hi as well. From
    // -120 to 359 there are 480 values in 24 bins, and (479 + 24) / 24 gives 20 ps.
    const int64_t width_ps = (static_cast<int64_t>(hi) - lo + bins) / bins;
    std::vector<int> ca(bins, 0), cb(bins, 0);
    // The offset from lo is divided by the width: with lo -120 and a width of 20, a slack of -1
    // falls into bin 119 / 20 = 5, which covers -20 to -1. The min guards the end of the vector;
    // the rounding up of the width already keeps the quotient below bins.
    for (int32_t v : a)
        ++ca[std::min<int64_t>(bins - 1, (v - static_cast<int64_t>(lo)) / width_ps)];
    for (int32_t v : b)
        ++cb[std::min<int64_t>(bins - 1, (v - static_cast<int64_t>(lo)) / width_ps)];
    // Both sets share one vertical scale, so that the heights of the before and after bars can be
    // compared directly.
    int top = 1;
    for (int i = 0; i < bins; ++i)
        top = std::max({top, ca[i], cb[i]});
    const std::vector<double> yt = nice_ticks(0, top, 5);
    // The axis ends where the last bin ends, not at hi, since the bars divide the plot into equal
    // parts. In the example it runs from -0.12 to 0.36 ns, and px agrees with the edges of the
    // bars.
    f.x0 = lo / 1000.0;
    f.x1 = (lo + width_ps * bins) / 1000.0;
    f.y0 = 0;
    // The last tick may be below the tallest bar: for 23 end points the ticks stop at 20, so the
    // axis has to reach 23.
    f.y1 = std::max<double>(top, yt.back());
    s += y_axis(f, yt, "end points", "%.0f");
    const double bw = f.plot_width() / bins;
    for (int i = 0; i < bins; ++i) {
        // A bin is split into two bars of 42 percent with a gap of 8 percent at both sides. With
        // 24 bins a bin is 25 wide: the before bar starts at 2 and the after bar at 12.5, both
        // 10.5 wide.
        const double x = f.left + i * bw;
        // The upper end named in the tooltip is the last picosecond inside the bin, hence the -1,
        // so the ranges of neighbouring bins do not overlap.
        const std::string range = ns3(static_cast<int32_t>(lo + i * width_ps)) + " to " +
                                  ns3(static_cast<int32_t>(lo + (i + 1) * width_ps - 1)) + " ns: ";
        s += rect(x + bw * 0.08, f.py(ca[i]), bw * 0.42, f.py(0) - f.py(ca[i]), "bar-before",
                  range + std::to_string(ca[i]) + " " + page.before_label);
        s += rect(x + bw * 0.5, f.py(cb[i]), bw * 0.42, f.py(0) - f.py(cb[i]), "bar-after",
                  range + std::to_string(cb[i]) + " " + page.after_label);
        s += "\n";
    }
    // The tolerance in nice_ticks can let a tick lie a hair beyond the end, so the range is tested
    // once more before drawing.
    for (double t : nice_ticks(f.x0, f.x1, 7))
        if (t >= f.x0 && t <= f.x1)
            s += x_tick(f, f.px(t), fmt("%g", t));
    // The line at slack 0 parts failing from passing end points. It is left out when zero is
    // outside the axis, as px would place it outside the plot.
    if (f.x0 <= 0 && 0 <= f.x1)
        s += "<line class=\"zero\" x1=\"" + num(f.px(0)) + "\" y1=\"" + num(f.top) + "\" x2=\"" + num(f.px(0)) +
             "\" y2=\"" + num(f.py(0)) + "\"><title>slack 0</title></line>\n";
    s += x_label(f, "setup slack (ns)");
    s += "</svg>\n";
    auto worst = [](const std::vector<int32_t> &v) {
        return " (worst " + (v.empty() ? std::string("n/a") : ns3(*std::min_element(v.begin(), v.end())) + " ns") + ")";
    };
    // The keys use the same CSS variables as the rules for bar-before and bar-after, so a change
    // of the colours in k_style reaches bars and legend together.
    s += legend({{"var(--before)", page.before_label + worst(a)}, {"var(--after)", page.after_label + worst(b)}});
    return s + "</figure>\n";
}

std::string histograms_section(const VEXEL_HTML_PAGE &page)
{
    // One clock with slacks is enough for the section; the others then get a figure that says they
    // have no timed end point. If no clock has slacks the result is empty, and vexel_html_page
    // leaves out the link to the section.
    bool any = false;
    for (const VEXEL_HTML_CLOCK &c : page.clocks)
        any = any || !c.slacks_before.empty() || !c.slacks_after.empty();
    if (!any)
        return std::string();
    std::string s = "<section id=\"histograms\"><h2>Where the slack went</h2>\n<p class=\"help\">Per clock, the worst "
                    "setup slack of every end point it captures at, " +
                    esc(page.before_label) + " and " + esc(page.after_label) + ".</p>\n";
    for (size_t i = 0; i < page.clocks.size(); ++i)
        s += histogram(page, i);
    return s + "</section>\n";
}

// ---------------------------------------------------------------- iterations

std::string iterations_section(const VEXEL_HTML_PAGE &page, CLOCK_COLOURS &colours)
{
    // The iterations come from the text lines of the run, so the chart shows what the parser
    // recognises in them. Lines it drops do not take a place on the axis.
    const std::vector<VEXEL_HTML_ITERATION> its = vexel_html_parse_iterations(page.iteration_lines);
    if (its.empty())
        return std::string();
    // The series: the clock transfers in the order they first appear.
    std::vector<std::string> names;
    // Start values outside the range of real frequencies. They stay reversed when no transfer has
    // an Fmax, which is tested below as hi < lo.
    double lo = 1e300, hi = -1e300;
    for (const VEXEL_HTML_ITERATION &it : its)
        for (const auto &t : it.transfers) {
            if (std::find(names.begin(), names.end(), t.name) == names.end())
                names.push_back(t.name);
            if (t.fmax_mhz) {
                lo = std::min(lo, *t.fmax_mhz);
                hi = std::max(hi, *t.fmax_mhz);
            }
        }
    std::string s = "<section id=\"iterations\"><h2>Fmax per retiming iteration</h2>\n<p class=\"help\">Filled points "
                    "are results; open points are steps of the search or states not legal yet (hold, power-up values, "
                    "clocks), which the next iterations repair.</p>\n";
    FRAME f;
    // A retime's iterations count from 1; a run of several retimes (Fast Forward's steps) starts
    // a new one where the count does. The points stand in order, each retime apart.
    std::vector<int> run_of(its.size(), 0);
    // A count that does not rise marks a new retime: the iterations 1, 2, 3, 1, 2 give the runs 0,
    // 0, 0, 1, 1. The vector is not empty here because of the return above, so back() below is
    // valid.
    for (size_t i = 1; i < its.size(); ++i)
        run_of[i] = run_of[i - 1] + (its[i].iteration <= its[i - 1].iteration ? 1 : 0);
    const int runs = run_of.back() + 1;
    // Points stand at 1 to n, so the axis reaches half a place beyond both ends. The first and
    // last points keep off the edges, and a separator fits halfway between two points.
    f.x0 = 0.5;
    f.x1 = static_cast<double>(its.size()) + 0.5;
    // Without a single Fmax the range falls back to 0 to 1, so that the scale below stays finite;
    // the chart is then empty, and the table still lists the slacks.
    if (hi < lo) {
        lo = 0;
        hi = 1;
    }
    // A tenth of the range is left free at both ends, and at least 1 MHz, so that equal values
    // still get a range. For 200 to 300 MHz the range wanted is 190 to 310, the ticks are 200, 250
    // and 300, and the axis keeps 190 and 310 as its ends. The lower end is held at zero or more.
    const double pad = std::max(1.0, (hi - lo) * 0.1);
    const std::vector<double> yt = nice_ticks(std::max(0.0, lo - pad), hi + pad, 5);
    f.y0 = std::min(yt.front(), std::max(0.0, lo - pad));
    f.y1 = std::max(yt.back(), hi + pad);
    s += "<figure>" + svg_open(f, "iterations-chart", "Fmax per retiming iteration",
                               " data-iterations=\"" + std::to_string(its.size()) + "\"");
    s += y_axis(f, yt, "Fmax (MHz)", "%.0f");
    // Thins the labels of long runs: with 40 entries the even iterations are labelled. Up to 16
    // entries are labelled without a gap.
    const int every = std::max<int>(1, static_cast<int>(its.size()) / 16);
    for (size_t i = 0; i < its.size(); ++i) {
        if (its[i].iteration % every == 0 || its.size() <= 16)
            s += x_tick(f, f.px(static_cast<double>(i + 1)), std::to_string(its[i].iteration));
        // With more than one retime, a dashed line and a number mark the start of each, the first
        // included. The position i + 0.5 lies halfway between the point before, at i, and this
        // one, at i + 1.
        if (runs > 1 && (i == 0 || run_of[i] != run_of[i - 1])) {
            const double x = f.px(i + 0.5);
            s += "<line class=\"run\" x1=\"" + num(x) + "\" y1=\"" + num(f.top) + "\" x2=\"" + num(x) + "\" y2=\"" +
                 num(f.py(f.y0)) + "\"/><text class=\"tick\" x=\"" + num(x + 4) + "\" y=\"" + num(f.top + 10) + "\">retime " +
                 std::to_string(run_of[i] + 1) + "</text>\n";
        }
    }
    for (size_t n = 0; n < names.size(); ++n) {
        const char *const colour = colours.of(names[n]);
        // The markers are gathered apart from the lines and added after them, since SVG paints in
        // document order and the circles have to cover the line of their transfer.
        std::string points, marks;
        for (size_t i = 0; i < its.size(); ++i)
            for (const auto &t : its[i].transfers)
                if (t.name == names[n] && t.fmax_mhz) {
                    const VEXEL_HTML_ITERATION &it = its[i];
                    // The place on the axis is the position in the list and not the iteration
                    // number, as the numbers repeat when there are several retimes.
                    const double x = f.px(static_cast<double>(i + 1)), y = f.py(*t.fmax_mhz);
                    // A new retime starts a new line.
                    if (i > 0 && run_of[i] != run_of[i - 1] && !points.empty()) {
                        s += "<polyline class=\"series\" fill=\"none\" stroke=\"" + std::string(colour) +
                             "\" points=\"" + points + "\"/>\n";
                        points.clear();
                    }
                    points += num(x) + "," + num(y) + " ";
                    marks += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"4\" stroke=\"" + colour +
                             "\" fill=\"" + (it.result ? colour : "#fff") + "\"><title>iteration " +
                             std::to_string(it.iteration) + ": " + esc(t.name) + " " + mhz2(t.fmax_mhz) + " MHz, slack " +
                             fmt("%.3f", t.slack_ns) + " ns" + (it.result ? "" : " (not a result yet)") +
                             "</title></circle>";
                }
        if (!points.empty())
            s += "<polyline class=\"series\" fill=\"none\" stroke=\"" + std::string(colour) + "\" points=\"" + points +
                 "\"/>\n" + marks + "\n";
    }
    s += x_label(f, runs > 1 ? "iteration of each retime" : "iteration") + "</svg>\n";
    std::vector<std::pair<std::string, std::string>> keys;
    // of() finds these names already entered by the loop above, so the legend repeats the colours
    // drawn.
    for (size_t n = 0; n < names.size(); ++n)
        keys.emplace_back(colours.of(names[n]), names[n]);
    s += legend(keys) + "</figure>\n";
    // The figures as a table as well.
    s += "<details><summary>the iterations as a table</summary><table id=\"iterations-table\" class=\"panel\"><thead><tr>"
         "<th>retime</th><th>iteration</th><th>clock transfer</th><th>slack (ns)</th><th>Fmax (MHz)</th><th>result</th></tr></thead><tbody>\n";
    // The table also lists transfers without an Fmax, which have no point in the chart; their
    // frequency reads "n/a".
    for (size_t i = 0; i < its.size(); ++i)
        for (const auto &t : its[i].transfers)
            s += "<tr><td>" + std::to_string(run_of[i] + 1) + "</td><td>" + std::to_string(its[i].iteration) + "</td><td>" +
                 esc(t.name) + "</td><td>" + fmt("%.3f", t.slack_ns) + "</td><td>" + mhz2(t.fmax_mhz) + "</td><td>" +
                 (its[i].result ? "yes" : "not yet") + "</td></tr>\n";
    return s + "</tbody></table></details>\n</section>\n";
}

// ---------------------------------------------------------------- Fast Forward

std::string ff_mhz(const RTM_FFC_CLOCK_FMAX &c) { return c.m_period_ps > 0 ? fmt("%.2f", c.fmax_mhz()) : std::string("unbounded"); }

std::string fast_forward_section(const RTM_FFC_RESULT &ffc, CLOCK_COLOURS &colours)
{
    // Steps that were recorded are shown even when m_ran is false; the section is left out only
    // when there is neither a run nor a step.
    if (!ffc.m_ran && ffc.m_steps.empty())
        return std::string();
    // Clocks in the order of the steps.
    std::vector<std::string> clocks;
    // Collects the names without duplicates in order of first appearance. The before figures come
    // first, so a clock that first turns up in a later step is added at the end. This order
    // decides the place of a bar in its group and the columns of the table.
    auto add_clocks = [&](const std::vector<RTM_FFC_CLOCK_FMAX> &list) {
        for (const RTM_FFC_CLOCK_FMAX &c : list)
            if (std::find(clocks.begin(), clocks.end(), c.m_clock_name) == clocks.end())
                clocks.push_back(c.m_clock_name);
    };
    add_clocks(ffc.m_before);
    for (const RTM_FFC_STEP_SUMMARY &st : ffc.m_steps)
        add_clocks(st.m_clocks);
    // Points into the vectors of ffc and copies nothing, so the groups are valid as long as ffc is
    // unchanged, here the length of this function.
    struct GROUP
    {
        std::string label;
        const std::vector<RTM_FFC_CLOCK_FMAX> *clocks;
    };
    // Group 0 is the state before Fast Forward, so step i of ffc.m_steps is group i + 1. The table
    // below relies on this shift when it takes its labels from the groups.
    std::vector<GROUP> groups{{"before", &ffc.m_before}};
    for (const RTM_FFC_STEP_SUMMARY &st : ffc.m_steps)
        groups.push_back({st.m_step == 0 ? std::string("base") : "step " + std::to_string(st.m_step), &st.m_clocks});
    // Starts at 1 so that the axis has a height even when no clock has a bound. Clocks without a
    // period are skipped, as they have no frequency to scale by.
    double hi = 1;
    for (const GROUP &g : groups)
        for (const RTM_FFC_CLOCK_FMAX &c : *g.clocks)
            if (c.m_period_ps > 0)
                hi = std::max(hi, c.fmax_mhz());
    std::string s = "<section id=\"fast-forward\"><h2>Fast Forward: Fmax per step</h2>\n<p class=\"help\">Each step "
                    "relaxes what limits a clock and retimes again; a hatched bar is a clock without a bound (no "
                    "limiting path left).</p>\n";
    FRAME f;
    const std::vector<double> yt = nice_ticks(0, hi * 1.05, 5);
    f.y0 = 0;
    f.y1 = std::max(yt.back(), hi);
    s += "<figure>" + svg_open(f, "ff-chart", "Fmax per Fast Forward step", " data-steps=\"" + std::to_string(ffc.m_steps.size()) + "\"");
    s += "<defs><pattern id=\"ff-unbounded\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"3\" height=\"6\" fill=\"#999\"/></pattern></defs>\n";
    s += y_axis(f, yt, "Fmax (MHz)", "%.0f");
    // The groups share the plot equally and the bars fill 80 percent of a group, so neighbours
    // stay apart. With four groups and two clocks a group is 150 wide, its bars start 15 in, and
    // each has 60. The max avoids a division by zero when there are no clocks.
    const double gw = f.plot_width() / static_cast<double>(groups.size());
    const double bw = gw * 0.8 / static_cast<double>(std::max<size_t>(1, clocks.size()));
    for (size_t g = 0; g < groups.size(); ++g) {
        const double gx = f.left + g * gw + gw * 0.1;
        for (size_t k = 0; k < clocks.size(); ++k) {
            // A clock missing from a group leaves its place empty, so the other clocks keep theirs
            // and a clock stands at the same position in all groups.
            const RTM_FFC_CLOCK_FMAX *c = nullptr;
            for (const RTM_FFC_CLOCK_FMAX &x : *groups[g].clocks)
                if (x.m_clock_name == clocks[k])
                    c = &x;
            if (c == nullptr)
                continue;
            const bool bounded = c->m_period_ps > 0;
            // A clock without a bound has no height of its own and is drawn to the top of the
            // axis. The hatching and the word "unbounded" in the tooltip tell it from a measured
            // bar that happens to be as high.
            const double v = bounded ? c->fmax_mhz() : f.y1;
            s += rect(gx + k * bw, f.py(v), bw * 0.92, f.py(0) - f.py(v), bounded ? "ff-bar" : "ff-bar unbounded",
                      groups[g].label + ": " + clocks[k] + " " + ff_mhz(*c) + (bounded ? " MHz" : ""),
                      bounded ? colours.of(clocks[k]) : "url(#ff-unbounded)");
        }
        s += x_tick(f, f.left + g * gw + gw / 2, groups[g].label) + "\n";
    }
    s += x_label(f, "step") + "</svg>\n";
    std::vector<std::pair<std::string, std::string>> keys;
    for (size_t k = 0; k < clocks.size(); ++k)
        keys.emplace_back(colours.of(clocks[k]), clocks[k]);
    s += legend(keys) + "</figure>\n";

    // The steps: what each relaxed, the Fmax it reached, the recommendations new at it.
    s += "<table id=\"ff-steps\" class=\"panel\"><thead><tr><th>step</th><th>relaxed</th>";
    for (const std::string &c : clocks)
        s += "<th>" + esc(c) + " (MHz)</th>";
    s += "<th>limiting chains</th><th>new recommendations</th></tr></thead><tbody>\n";
    for (size_t i = 0; i < ffc.m_steps.size(); ++i) {
        const RTM_FFC_STEP_SUMMARY &st = ffc.m_steps[i];
        // The label comes from the chart's groups, so that chart and table name a step alike; the
        // + 1 skips the "before" group.
        s += "<tr data-step=\"" + std::to_string(st.m_step) + "\"><td>" + esc(groups[i + 1].label) +
             (st.m_is_last ? " (final)" : "") + "</td><td>";
        for (size_t r = 0; r < st.m_relaxed.size(); ++r)
            s += (r ? "<br>" : "") + esc(st.m_relaxed[r]);
        if (st.m_relaxed.empty())
            s += "nothing";
        s += "</td>";
        for (const std::string &name : clocks) {
            // "n/a" stands for a clock this step does not list, which differs from "unbounded",
            // the text for a clock listed without a limiting period.
            std::string v = "n/a";
            for (const RTM_FFC_CLOCK_FMAX &c : st.m_clocks)
                if (c.m_clock_name == name)
                    v = ff_mhz(c);
            s += "<td class=\"fmax\">" + v + "</td>";
        }
        s += "<td>";
        for (const RTM_FFC_STEP_SUMMARY::SCT &sct : st.m_super_cts)
            s += "<div>" + esc(sct.m_name) + ": " + esc(sct.m_limiting_chain) + " (slack " + ns3(sct.m_slack_ps) +
                 " ns)</div>";
        s += "</td><td>";
        // The lines come per m_super_cts entry and are put in one cell, each in its own block; a
        // step without new lines leaves the cell empty.
        for (const RTM_FFC_STEP_SUMMARY::SCT &sct : st.m_super_cts)
            for (const std::string &line : sct.m_new_recommendation_lines)
                s += "<div>" + esc(line) + "</div>";
        s += "</td></tr>\n";
    }
    s += "</tbody></table>\n";
    s += "<h3>Recommendations</h3>\n<ol id=\"ff-recommendations\" class=\"recommendations\">";
    for (const RTM_FFC_RECOMMENDATION_SUMMARY &r : ffc.m_recommendations)
        s += "<li data-type=\"" + std::to_string(r.m_type) + "\"><span class=\"rec-type\">[" + std::to_string(r.m_type) +
             "]</span> " + esc(r.m_text) + "</li>";
    if (ffc.m_recommendations.empty())
        s += "<li class=\"none\">none</li>";
    s += "</ol>\n";
    if (!ffc.m_why_stopped.empty()) {
        s += "<h3>Why Fast Forward stopped</h3><pre class=\"lines\">";
        for (const std::string &line : ffc.m_why_stopped)
            s += esc(line) + "\n";
        s += "</pre>\n";
    }
    return s + "</section>\n";
}

// ---------------------------------------------------------------- floorplan

// The critical chains of the reports: per chain its title and the names its table cells give, in
// row order (the first line of each cell; the floorplan keeps those it knows).
void collect_chains(const RDB_FOLDER_OBJECT &folder, std::vector<std::pair<std::string, std::vector<std::string>>> &chains)
{
    // Walks the tree in report order, which matters because floorplan_section keeps the first
    // chains it gets. Objects that are neither a path nor a folder are passed over, as is a path
    // without a critical chain table.
    for (const RDB_OBJECT *o : folder) {
        if (const auto *path = dynamic_cast<const RDB_PATH_OBJECT *>(o)) {
            if (const RDB_TABLE_OBJECT *t = path->get_critical_chain_table()) {
                std::vector<std::string> cells;
                // Row 0 is left out. Cells of the other rows are taken whatever their column,
                // figures included, because chain_place later drops those that name no place. A
                // cell "  x3~COMBOUT " with a second line below it gives "x3~COMBOUT", and a blank
                // cell gives nothing.
                for (size_t r = 1; r < t->get_number_of_rows(); ++r)
                    for (size_t c = 0; c < t->get_row(r)->size(); ++c) {
                        std::string text = t->get_cell_text(r, c);
                        text = text.substr(0, text.find('\n'));
                        const size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
                        if (b != std::string::npos)
                            cells.push_back(text.substr(b, e - b + 1));
                    }
                chains.emplace_back(path->get_name(), std::move(cells));
            }
        } else if (const auto *sub = dynamic_cast<const RDB_FOLDER_OBJECT *>(o)) {
            collect_chains(*sub, chains);
        }
    }
}

// The chains drawn at most (the first of the reports: a Fast Forward run reports one per step).
constexpr size_t k_max_chains = 10;
// Heat-map cells per side at most.
constexpr int k_max_heat_cells = 100;

// The block of a chain's element: the atom of that name, else the coordinates of a routing
// element's name ("tn~V4_X1_Y1_N2_I2"), else the atom before a "~PORT" ending ("x3~COMBOUT").
std::optional<std::pair<int, int>> chain_place(const COMPILE_FLOORPLAN &p, const std::string &element)
{
    // The exact name comes first, so an atom whose own name contains a tilde is found before the
    // name is taken apart.
    if (const auto it = p.places.find(element); it != p.places.end())
        return it->second;
    static const std::regex routing(R"(~[A-Z0-9_]*?_X([0-9]+)_Y([0-9]+)_)");
    std::smatch m;
    if (std::regex_search(element, m, routing)) {
        // "tn~V4_X1_Y1_N2_I2" gives (1, 1). The pattern has no sign, so the values need a test at
        // the upper end only. Coordinates outside the grid are not used, and the search goes on
        // with the shortened names.
        const int x = std::atoi(m[1].str().c_str()), y = std::atoi(m[2].str().c_str());
        if (x < p.width && y < p.height)
            return std::make_pair(x, y);
    }
    // Cuts the name at its last tilde and tries again, so "a~b~c" is looked up as "a~b" and then
    // as "a". A tilde at the start ends the search, since nothing would be left to look up.
    for (std::string name = element;;) {
        const size_t tilde = name.rfind('~');
        if (tilde == std::string::npos || tilde == 0)
            break;
        name.resize(tilde);
        if (const auto it = p.places.find(name); it != p.places.end())
            return it->second;
    }
    return std::nullopt;
}

// The numbers are the values of the floorplan's block_type. The colours b0 to b4 in k_style and
// the clamp where the blocks are drawn use the same numbering, so a new kind has to be added in
// these places together.
const char *block_name(int type)
{
    switch (type) {
    case 0:
        return "LAB";
    case 1:
        return "RAM";
    case 2:
        return "DSP";
    case 3:
        return "I/O";
    default:
        return "empty";
    }
}

std::string floorplan_section(const VEXEL_HTML_PAGE &page)
{
    const COMPILE_FLOORPLAN &p = page.floorplan;
    // An empty floorplan has to leave here, before its sides are used as divisors.
    if (p.empty())
        return std::string();
    // The longer side gets about 720 pixels, within 2 to 44 per block: 10 blocks would give 72 and
    // are held at 44, 100 give 7.2, and 400 would give 1.8 and are raised to 2, which makes the
    // drawing 800 wide.
    const double cell = std::clamp(720.0 / std::max(p.width, p.height), 2.0, 44.0);
    const double w = cell * p.width, h = cell * p.height;
    // Block (x, y) drawn with y upwards.
    auto bx = [&](int x) { return x * cell; };
    // Gives the upper edge of the block. On a device 10 blocks high, y = 0 is drawn 9 cells down
    // and y = 9 at the top. For something that spans several blocks the edge is that of its
    // highest y.
    auto by = [&](int y) { return (p.height - 1 - y) * cell; };
    std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> chains;
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> named;
        for (const VEXEL_HTML_REPORT &r : page.reports)
            if (r.folder)
                collect_chains(*r.folder, named);
        std::set<std::string> seen; // a chain reported twice (the text and the stage folder) is drawn once
        // Turns the names into blocks and leaves out cells that have no place. Steps that stay in
        // one block add one point, so the line has no zero-length parts.
        for (const auto &[title, cells] : named) {
            std::vector<std::pair<int, int>> at;
            std::string key;
            for (const std::string &c : cells)
                if (const std::optional<std::pair<int, int>> xy = chain_place(p, c)) {
                    if (at.empty() || at.back() != *xy)
                        at.push_back(*xy);
                    // The key is made of the names and not of the blocks, so two different chains
                    // through the same blocks are both drawn.
                    key += c + "\n";
                }
            // The order of the tests matters: the insert comes last, so a key is recorded just for
            // a chain that is really added. A chain with no known place is dropped without using
            // up one of the places.
            if (!at.empty() && chains.size() < k_max_chains && seen.insert(key).second)
                chains.emplace_back(title, std::move(at));
        }
    }
    int most = 0;
    long long total = 0;
    // The sum can pass the range of an int on a large device, hence the wider type; the largest
    // single count is quoted in the help text.
    for (int n : p.routing_registers) {
        most = std::max(most, n);
        total += n;
    }
    // Without a register on a routing element (a fit without depopulation) the map shows the
    // flip-flops instead.
    const bool by_flip_flops = total == 0;
    std::string s = "<section id=\"floorplan-section\"><h2>Device floorplan</h2>\n<p class=\"help\">" +
                    std::to_string(p.width) + " x " + std::to_string(p.height) +
                    " blocks: LABs, RAM and DSP columns, the I/O ring. " +
                    (by_flip_flops ? std::string("No register is on a routing element; the heat map counts the "
                                                 "registers in each block's flip-flops")
                                   : "The heat map counts per block the registers on routing elements (" +
                                         std::to_string(total) + " in all, at most " + std::to_string(most) +
                                         " in one block)") +
                    "; the lines are the critical chains through the blocks of their elements.</p>\n";
    s += "<figure><svg id=\"floorplan\" class=\"chart floorplan\" role=\"img\" aria-label=\"Device floorplan\" width=\"" +
         num(w) + "\" height=\"" + num(h) + "\" viewBox=\"0 0 " + num(w) + " " + num(h) +
         "\" xmlns=\"http://www.w3.org/2000/svg\" data-width=\"" + std::to_string(p.width) + "\" data-height=\"" +
         std::to_string(p.height) + "\" data-routing-registers=\"" + std::to_string(total) + "\" data-chains=\"" +
         std::to_string(chains.size()) + "\">\n<title>Device floorplan</title>\n";
    // The blocks: vertical runs of one kind per column, one rectangle each.
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height;) {
            // Merging equal neighbours makes far fewer elements than one per block: a column of
            // one kind becomes a single rectangle. end stands one past the run, so y moves on by
            // at least one each time.
            const int type = p.at(p.block_type, x, y);
            int end = y + 1;
            while (end < p.height && p.at(p.block_type, x, end) == type)
                ++end;
            // y runs upwards and SVG downwards, so the rectangle starts at the edge of the run's
            // highest block, end - 1. The type is clamped to 0 to 4 because k_style has just these
            // five block classes.
            s += rect(bx(x), by(end - 1), cell, (end - y) * cell, std::string("block b") + std::to_string(std::clamp(type, 0, 4)), "");
            y = end;
        }
    s += "\n";
    // The grid lines between blocks, when the blocks are large enough to show them.
    if (cell >= 6) {
        std::string d;
        for (int x = 1; x < p.width; ++x)
            d += "M" + num(bx(x)) + " 0V" + num(h);
        // The flip of y is not needed here, as the lines of an even grid are the same seen from
        // either end.
        for (int y = 1; y < p.height; ++y)
            d += "M0 " + num(y * cell) + "H" + num(w);
        s += "<path class=\"gridlines\" d=\"" + d + "\"/>\n";
    }
    // The heat map per block, or on a large device per tile of tile x tile blocks (a page of a
    // few megabytes at most).
    const int tile = std::max(1, (std::max(p.width, p.height) + k_max_heat_cells - 1) / k_max_heat_cells);
    int most_tile = 0;
    std::vector<std::vector<std::pair<int, int>>> tiles; // per tile row: (routing registers, flip-flops)
    // Rounded up so that a remainder at the right or upper edge gets a tile of its own, which
    // holds fewer blocks than the others.
    const int tw = (p.width + tile - 1) / tile, th = (p.height + tile - 1) / tile;
    tiles.assign(th, std::vector<std::pair<int, int>>(tw, {0, 0}));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Both counts are kept whichever is drawn, because the tooltip names both. The maximum
            // follows the drawn one, as the shades are scaled by it.
            auto &t = tiles[y / tile][x / tile];
            t.first += p.at(p.routing_registers, x, y);
            t.second += p.at(p.flip_flops, x, y);
            most_tile = std::max(most_tile, by_flip_flops ? t.second : t.first);
        }
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            const auto [n, ff] = tiles[ty][tx];
            const int v = by_flip_flops ? ff : n;
            // Tiles without a register are left out, which keeps the page small and the block's
            // own colour visible.
            if (v == 0)
                continue;
            const int x = tx * tile, y = ty * tile;
            const int x_end = std::min(p.width, x + tile), y_end = std::min(p.height, y + tile);
            // The opacity runs from just above 0.25 to 1, so a single register can still be seen
            // beside a crowded tile. With a maximum of 8, a tile of 4 gets 0.25 + 0.375 = 0.625.
            const double share = 0.25 + 0.75 * v / static_cast<double>(std::max(1, most_tile));
            // With tiles of one block the tooltip can name its kind; a larger tile may mix kinds
            // and gives its corners instead, the upper one inclusive and cut at the edge of the
            // device.
            const std::string where = tile == 1 ? std::string(block_name(p.at(p.block_type, x, y))) + " (" +
                                                      std::to_string(x) + ", " + std::to_string(y) + ")"
                                                : "blocks (" + std::to_string(x) + ", " + std::to_string(y) + ") to (" +
                                                      std::to_string(x_end - 1) + ", " + std::to_string(y_end - 1) + ")";
            s += std::string("<rect class=\"") + (by_flip_flops ? "heat ff" : "heat") + "\" x=\"" + num(bx(x)) +
                 "\" y=\"" + num(by(y_end - 1)) + "\" width=\"" +
                 num((x_end - x) * cell) + "\" height=\"" + num((y_end - y) * cell) + "\" fill-opacity=\"" +
                 fmt("%.2f", share) + "\" data-x=\"" + std::to_string(x) + "\" data-y=\"" + std::to_string(y) +
                 "\" data-count=\"" + std::to_string(v) + "\"><title>" + where + ": " + std::to_string(n) +
                 " routing registers, " + std::to_string(ff) + " flip-flops</title></rect>\n";
        }
    for (size_t c = 0; c < chains.size(); ++c) {
        std::string points;
        // Half a cell is added to both coordinates, since bx and by give the corner of a block and
        // the line should run through its middle.
        for (const auto &[x, y] : chains[c].second)
            points += num(bx(x) + cell / 2) + "," + num(by(y) + cell / 2) + " ";
        s += "<g class=\"chain\" data-chain=\"" + std::to_string(c) + "\"><title>" + esc(chains[c].first) + "</title>";
        s += "<polyline fill=\"none\" stroke=\"" + std::string(chain_color(c)) + "\" points=\"" + points + "\"/>";
        // A chain of one block is a ring round it.
        if (chains[c].second.size() == 1)
            s += "<circle cx=\"" + num(bx(chains[c].second[0].first) + cell / 2) + "\" cy=\"" +
                 num(by(chains[c].second[0].second) + cell / 2) + "\" r=\"" + num(cell * 0.45) +
                 "\" fill=\"none\" stroke=\"" + chain_color(c) + "\" stroke-width=\"2\"/>";
        for (const auto &[x, y] : chains[c].second)
            s += "<circle cx=\"" + num(bx(x) + cell / 2) + "\" cy=\"" + num(by(y) + cell / 2) + "\" r=\"" +
                 num(std::clamp(cell / 7, 1.5, 5.0)) + "\" fill=\"" + chain_color(c) + "\"/>";
        s += "</g>\n";
    }
    s += "</svg>\n";
    // The first four keys are fixed and match the block colours of k_style. The fifth follows
    // by_flip_flops, as the map itself does, and the chains come after in the order drawn.
    std::vector<std::pair<std::string, std::string>> keys{{"var(--lab)", "LAB"},
                                                          {"var(--ram)", "RAM"},
                                                          {"var(--dsp)", "DSP"},
                                                          {"var(--io)", "I/O"},
                                                          {by_flip_flops ? "var(--ff)" : "var(--heat)",
                                                           by_flip_flops ? "registers in flip-flops (darker: more)"
                                                                         : "routing registers (darker: more)"}};
    for (size_t c = 0; c < chains.size(); ++c)
        keys.emplace_back(chain_color(c), chains[c].first);
    s += legend(keys) + "</figure>\n";
    return s + "</section>\n";
}

// ---------------------------------------------------------------- report panels

struct PANELS
{
    // The HTML of one report grows here while its tree is walked, and the two counts grow with it.
    // reports_section needs the counts for the opening tag, which stands before this text in the
    // page.
    std::string html;
    // Includes the tables inside the chains, as both kinds go through table_html.
    int tables = 0;
    int chains = 0;
};

void table_html(const RDB_TABLE_OBJECT &t, const std::string &caption, PANELS &out)
{
    // Counted even when the table has no rows, because its element and caption are written all the
    // same.
    ++out.tables;
    std::string &s = out.html;
    s += "<table class=\"panel\">";
    if (!caption.empty())
        s += "<caption>" + esc(caption) + "</caption>";
    for (size_t r = 0; r < t.get_number_of_rows(); ++r) {
        const RDB_TABLE_ROW *row = t.get_row(r);
        // A header needs both the first row and the table's flag; without the flag row 0 is an
        // ordinary body row and the body is opened with it.
        const bool header = r == 0 && (t.get_flags() & RDB_TABLE_OBJECT::FLAG_HEADER_ROW);
        s += r == 0 ? (header ? "<thead><tr>" : "<tbody><tr>") : "<tr>";
        for (size_t c = 0; c < row->size(); ++c) {
            // A cell may be null. It is still written as an empty cell, so that the later cells of
            // the row stay in their columns.
            const RDB_TABLE_ELEMENT *cell = row->get_cell(c);
            std::string attrs;
            if (cell && cell->get_fg_color() == RDB_COLOR_RED)
                attrs += " class=\"red\"";
            else if (cell && cell->get_fg_color() == RDB_COLOR_GREEN)
                attrs += " class=\"green\"";
            if (cell && !cell->get_tooltip().empty())
                attrs += " title=\"" + esc(cell->get_tooltip()) + "\"";
            const char *tag = header ? "th" : "td";
            s += std::string("<") + tag + attrs + ">" + (cell ? esc_lines(cell->get_text()) : std::string()) + "</" + tag + ">";
        }
        s += "</tr>";
        // Closes the head and opens the body at once, so the closing tag at the end fits with and
        // without a header. A table of a header alone gets an empty body, and one without rows
        // opens none and closes none.
        if (r == 0 && header)
            s += "</thead><tbody>";
        s += "\n";
    }
    if (t.get_number_of_rows() > 0)
        s += "</tbody>";
    s += "</table>\n";
    if (!t.get_footer().empty())
        s += "<p class=\"footer\">" + esc_lines(t.get_footer()) + "</p>\n";
}

void objects_html(const RDB_FOLDER_OBJECT &folder, int depth, PANELS &out)
{
    for (const RDB_OBJECT *o : folder) {
        // The casts below are static and rely on get_type naming the real class of the object.
        // There is no default case, so a kind that is added to the enumeration writes nothing here
        // until it gets a case.
        switch (o->get_type()) {
        case RDB_OBJECT_TYPE::TABLE:
            table_html(*static_cast<const RDB_TABLE_OBJECT *>(o), o->get_name(), out);
            break;
        case RDB_OBJECT_TYPE::PATH: {
            const auto *path = static_cast<const RDB_PATH_OBJECT *>(o);
            ++out.chains;
            out.html += "<div class=\"chain-panel\"><h5>" + esc(o->get_name()) + "</h5>\n";
            // A path writes its whole set of tables, not just the critical chain that the
            // floorplan uses.
            for (const RDB_TABLE_OBJECT *t : path->get_tables())
                table_html(*t, t->get_name(), out);
            if (!o->get_footer().empty())
                out.html += "<p class=\"footer\">" + esc_lines(o->get_footer()) + "</p>\n";
            out.html += "</div>\n";
            break;
        }
        case RDB_OBJECT_TYPE::FOLDER:
        case RDB_OBJECT_TYPE::PATH_FOLDER: {
            // The heading follows the depth: h3 at the top level, under the h2 of the section,
            // then h4 and h5, and h6 from depth 3 on, as HTML has no deeper one.
            const std::string h = "h" + std::to_string(std::min(depth + 3, 6));
            out.html += "<section class=\"folder\"><" + h + ">" + esc(o->get_name()) + "</" + h + ">\n";
            // The nested objects go into the same PANELS, so their HTML lands between the tags
            // opened here and closed below, and their counts add to the report's.
            objects_html(*static_cast<const RDB_FOLDER_OBJECT *>(o), depth + 1, out);
            if (!o->get_footer().empty())
                out.html += "<p class=\"footer\">" + esc_lines(o->get_footer()) + "</p>\n";
            out.html += "</section>\n";
            break;
        }
        case RDB_OBJECT_TYPE::LEGAL:
            out.html += "<details class=\"legal\"><summary>" + esc(o->get_name()) + "</summary><pre>" +
                        esc(static_cast<const RDB_LEGAL_OBJECT *>(o)->get_text()) + "</pre></details>\n";
            break;
        }
    }
}

std::string reports_section(const VEXEL_HTML_PAGE &page)
{
    if (page.reports.empty())
        return std::string();
    std::string s = "<section id=\"reports\"><h2>Report panels</h2>\n";
    for (size_t k = 0; k < page.reports.size(); ++k) {
        const VEXEL_HTML_REPORT &r = page.reports[k];
        // A fresh one per report, so that the counts are those of this report. A report without a
        // folder keeps its title and shows 0 tables.
        PANELS panels;
        if (r.folder)
            objects_html(*r.folder, 0, panels);
        // The panels are filled before this text is put together, because the counts go in front
        // of the HTML they were gathered with. The first report starts open, and up to three
        // reports all do.
        s += "<details class=\"report\" id=\"report-" + std::to_string(k) + "\" data-tables=\"" +
             std::to_string(panels.tables) + "\" data-chains=\"" + std::to_string(panels.chains) + "\"" +
             (k == 0 || page.reports.size() <= 3 ? " open" : "") + "><summary>" + esc(r.title) + " <span class=\"count\">(" +
             std::to_string(panels.tables) + " tables)</span></summary>\n" + panels.html + "</details>\n";
    }
    return s + "</section>\n";
}

// The style names the classes and variables that the functions above write, so renaming one means
// changing both places. A rule here beats a fill attribute in the SVG: ff-bar has no fill rule for
// that reason, as its colour or hatching comes from the attribute. The text ends at the first
// closing parenthesis followed by a double quote, so neither may stand together inside it.
const char *k_style = R"(
:root{--before:#9aa5b1;--after:#1f77b4;--lab:#eef2f6;--ram:#cfe8d4;--dsp:#f6dcc0;--io:#d5d8dc;--heat:#d62728;--ff:#3a6ea5}
*{box-sizing:border-box}
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:0;color:#1d2329;background:#fafbfc}
header{background:#1d3557;color:#fff;padding:14px 24px}
header h1{margin:0;font-size:20px}
header p{margin:4px 0 0;opacity:.85}
nav{position:sticky;top:0;background:#fff;border-bottom:1px solid #dde2e7;padding:6px 24px;z-index:1}
nav a{margin-right:16px;color:#1d3557;text-decoration:none}
main{max-width:1180px;margin:0 auto;padding:8px 24px 40px}
h2{margin:28px 0 8px;font-size:18px;border-bottom:2px solid #1d3557;padding-bottom:4px}
h3{font-size:15px;margin:18px 0 6px}
h4,h5,h6{font-size:14px;margin:14px 0 6px}
.help{color:#55606b;margin:4px 0 10px}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:8px 0}
dl.facts dt{color:#55606b}
dl.facts dd{margin:0;word-break:break-all}
.outcome{background:#fff;border-left:4px solid #1d3557;padding:6px 12px;margin:10px 0}
.outcome p{margin:4px 0}
.synthesis,.proof{background:#fff;border-left:4px solid #2a9d8f;padding:6px 12px;margin:10px 0}
.synthesis p,.proof p{margin:4px 0}
.proof.failed{border-left-color:#d62728}
.holds{margin:4px 0;padding-left:20px}
table{border-collapse:collapse;background:#fff;margin:8px 0 12px}
th,td{border:1px solid #d5dbe1;padding:3px 8px;text-align:left;vertical-align:top}
thead th{background:#eef2f6}
table.summary td{text-align:right;font-variant-numeric:tabular-nums}
td.negative{color:#b3261e}
.from{color:#55606b;font-size:12px}
caption{text-align:left;font-weight:600;padding:4px 0}
td.red{color:#b3261e}
td.green{color:#1b7f3b}
.footer{color:#55606b;white-space:normal;margin:-6px 0 12px}
figure{margin:10px 0 22px;overflow-x:auto}
figcaption{font-weight:600;margin-bottom:4px}
svg.chart{background:#fff;border:1px solid #dde2e7;display:block}
svg .grid{stroke:#e6eaee}
svg .axis{stroke:#55606b}
svg .tick{font-size:11px;fill:#55606b}
svg .axis-label{font-size:12px;fill:#1d2329}
svg .empty{font-size:13px;fill:#55606b}
svg .bar-before{fill:var(--before)}
svg .bar-after{fill:var(--after)}
svg .zero{stroke:#b3261e;stroke-dasharray:4 3}
svg .series{stroke-width:2}
svg .run{stroke:#9aa5b1;stroke-dasharray:2 3}
svg .block.b0{fill:var(--lab)}
svg .block.b1{fill:var(--ram)}
svg .block.b2{fill:var(--dsp)}
svg .block.b3{fill:var(--io)}
svg .block.b4{fill:#fff}
svg .gridlines{stroke:#fff;stroke-width:1;fill:none}
svg .heat{fill:var(--heat)}
svg .heat.ff{fill:var(--ff)}
svg .chain polyline{stroke-width:2.5;stroke-linejoin:round;opacity:.9}
.legend{display:flex;flex-wrap:wrap;gap:4px 16px;margin:6px 0;font-size:12px}
.legend i{display:inline-block;width:12px;height:12px;margin-right:5px;vertical-align:-2px;border:1px solid #0002}
details.report{background:#fff;border:1px solid #dde2e7;padding:6px 12px;margin:8px 0}
details.report>summary{font-weight:600;cursor:pointer}
.count{color:#55606b;font-weight:400}
.chain-panel{border-left:3px solid #d62728;padding-left:10px;margin:10px 0}
section.folder{margin-left:4px}
pre{background:#fff;border:1px solid #dde2e7;padding:8px;overflow-x:auto;white-space:pre-wrap}
.recommendations li{margin:2px 0}
.rec-type{color:#55606b}
footer{color:#55606b;font-size:12px;text-align:center;padding:20px}
)";

} // namespace

// Makes text fit for element content and for attributes in either kind of quotes, as both quote
// characters are replaced. It must be applied once: a second pass would turn the ampersand of an
// entity into another entity.
std::string vexel_html_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 16);
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then
        // compare as negative and pass for ASCII.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Tab and line feed pass through. The other control characters, carriage return and
            // DEL among them, are replaced by the three bytes EF BF BD, the UTF-8 form of U+FFFD.
            default:
                if (c < 0x20 && c != '\t' && c != '\n')
                    out += "\xEF\xBF\xBD";
                else if (c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is kept; anything else becomes U+FFFD.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        // A sequence that the end of the text cuts off fails here, before the loop below could
        // read past the last byte.
        bool ok = len > 0 && i + len <= n;
        // The mask removes the length bits of the first byte, and the loop then appends six bits
        // per following byte. For E2 82 AC that is 2, then 0x82, then 0x20AC, the euro sign.
        uint32_t cp = ok ? (c & (0x7F >> len)) : 0;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses values written with more bytes than they need, such as E0 80 80 for 0, and the
        // surrogates D800 to DFFF, which UTF-8 does not allow. For four bytes the value must lie
        // from 0x10000 to 0x10FFFF.
        ok = ok && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // Moves on by a single byte, so what follows a broken start is read afresh: C3
            // followed by the letter A gives one U+FFFD and then the A.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::vector<VEXEL_HTML_ITERATION> vexel_html_parse_iterations(const std::vector<std::string> &lines)
{
    static const std::regex head(R"(^retiming iteration ([0-9]+):\s*)");
    // Matches one figure at the start of the remaining text, up to "; " or the end, such as "CLK
    // slack -0.120 ns (Fmax 250.00 MHz)". The Fmax part is optional, and the numbers need a
    // decimal point. The name is matched lazily, so it ends before the first slack that fits.
    static const std::regex figure(R"(^(.*?) slack (-?[0-9]+\.[0-9]+) ns(?: \(Fmax ([0-9]+\.[0-9]+) MHz\))?(?:; |$))");
    std::vector<VEXEL_HTML_ITERATION> out;
    for (const std::string &line : lines) {
        std::smatch m;
        if (!std::regex_search(line, m, head))
            continue;
        VEXEL_HTML_ITERATION it;
        it.iteration = std::atoi(m[1].str().c_str());
        std::string rest = m.suffix().str();
        // Cuts the reasons off before the figures are read, so that their text is not taken for a
        // clock transfer. The result flag is cleared by either mark.
        for (const char *mark : {"; not legal yet: ", "; not a result yet: "})
            if (const size_t at = rest.find(mark); at != std::string::npos) {
                it.result = false;
                rest.resize(at);
            }
        // Takes the figures off the front one after the other and stops at the first text that
        // does not fit. Each match uses up part of rest, so the loop ends. The groups refer to
        // rest and have to be copied out before it is replaced.
        while (!rest.empty() && std::regex_search(rest, m, figure)) {
            VEXEL_HTML_ITERATION::TRANSFER t;
            t.name = m[1].str();
            t.slack_ns = std::atof(m[2].str().c_str());
            // Without the Fmax part the optional stays unset, which the chart skips and the table
            // shows as "n/a".
            if (m[3].matched)
                t.fmax_mhz = std::atof(m[3].str().c_str());
            it.transfers.push_back(t);
            rest = m.suffix().str();
        }
        // An iteration line with no readable figure is dropped, so callers may count on at least
        // one transfer per entry.
        if (!it.transfers.empty())
            out.push_back(std::move(it));
    }
    return out;
}

std::string vexel_html_page(const VEXEL_HTML_PAGE &page)
{
    std::string title = "vexel " + page.command + (page.design.empty() ? std::string() : ": " + page.design);
    // One object serves both charts, so a clock has the same colour in them. Names it does not
    // know take colours as they are met, which makes the order of the two section calls part of
    // the result; they stand in separate statements for that reason.
    CLOCK_COLOURS colours(page.clocks);
    std::string body = summary_section(page) + histograms_section(page);
    body += iterations_section(page, colours);
    if (page.fast_forward)
        body += fast_forward_section(*page.fast_forward, colours);
    body += floorplan_section(page) + reports_section(page);
    std::string nav;
    // A section with nothing to show returns an empty string, so looking for its id in the
    // finished body tells whether it needs a link. The closing quote is part of the search and
    // keeps "iterations" apart from "iterations-chart". Text from the run cannot match by chance,
    // because its quotes are escaped.
    for (const auto &[id, text] : std::vector<std::pair<std::string, std::string>>{{"summary-section", "Summary"},
                                                                                   {"histograms", "Slack histograms"},
                                                                                   {"iterations", "Iterations"},
                                                                                   {"fast-forward", "Fast Forward"},
                                                                                   {"floorplan-section", "Floorplan"},
                                                                                   {"reports", "Report panels"}})
        if (body.find("id=\"" + id + "\"") != std::string::npos)
            nav += "<a href=\"#" + id + "\">" + text + "</a>";
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    // The page references nothing outside itself.
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">\n"
                    "<title>" +
                    esc(title) + "</title>\n<style>" + k_style + "</style>\n</head>\n<body>\n<header><h1>" + esc(title) +
                    "</h1><p>Vexel-Retimer report: " + esc(page.command) + (page.file.empty() ? "" : " of " + esc(page.file)) +
                    "</p></header>\n<nav>" + nav + "</nav>\n<main>\n" + body +
                    "</main>\n<footer>Written by vexel; the page needs no network and no script.</footer>\n</body>\n</html>\n";
    return s;
}

bool vexel_html_write(const std::string &file, const VEXEL_HTML_PAGE &page, std::string &error)
{
    // The helper's return value is taken as the error text, and an empty one means success. error
    // is overwritten in either case, so an old message does not survive a good write.
    error = gen_write_file(file, vexel_html_page(page));
    return error.empty();
}

std::vector<VEXEL_HTML_REPORT> vexel_html_reports_in(const std::string &dir, const std::string &compile_name)
{
    std::vector<VEXEL_HTML_REPORT> out;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    const std::string prefix = compile_name + ".";
    // With the error code passed in, a folder that cannot be opened gives an iterator at its end,
    // and the result is an empty list instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Accepts names with one part between the compile's name and the ending. For "top",
        // "top.fit.json" passes as the next dot after "top." is at 7 = 12 - 5; "top.fit.x.json"
        // has an earlier dot and "top.json" has none left. The extension is tested first, so the
        // name is long enough for the subtraction.
        if (entry.is_regular_file(ec) && entry.path().extension() == ".json" && name.rfind(prefix, 0) == 0 &&
            name.find('.', prefix.size()) == name.size() - 5)
            files.push_back(entry.path());
    }
    // The order in which a folder is listed is not defined, so the paths are sorted to give the
    // same page from the same files.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string title, error;
        std::unique_ptr<RDB_FOLDER_OBJECT> folder;
        // A file that is not read as a report is passed over, and its error text is dropped, so
        // one unreadable file does not cost the page the others. The folder then changes from
        // unique to shared ownership, as the page's report entries hold it.
        if (!in.bad() && rdb_report_from_json(text.str(), title, folder, error))
            out.push_back({title, std::shared_ptr<RDB_FOLDER_OBJECT>(folder.release())});
    }
    return out;
}
