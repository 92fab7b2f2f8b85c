// The report a user looks at: one self-contained HTML page per run (`--html FILE` of retime,
// fast-forward, fit --retiming-aware and report). The page holds the summary per clock (Fmax,
// slacks and registers before and after, the outcome and what holds it), every report panel the
// run wrote as tables with the critical chains, and charts drawn here as inline SVG, readable
// without scripts: the setup slack histogram of every end point before and after per clock, Fmax
// per retiming iteration, Fmax per Fast Forward step with its relaxations and recommendations
// (a clock in the same colour in every chart), and the device floorplan with the routing registers per block as a heat map and the critical
// chains drawn across it. Nothing outside the page is referenced (no network, no file beside
// it); every text that comes from the design or a report is escaped.
//
// Element ids the page keeps (tests and scripts find the parts by them): "summary" (a row per
// clock, data-clock="i", cells by class: fmax-before, fmax-after, setup-before, setup-after,
// hold-before, hold-after, registers-before, registers-after, predicted), "outcome", "synthesis",
// "proof" (data-result: the verdict),
// "histogram-i" (per clock i; data-count-before/-after, data-min-before/-after in ps),
// "iterations-chart", "ff-chart", "ff-steps", "ff-recommendations", "floorplan" (data-chains),
// "reports" (a "report-k" per report, its tables of class "panel").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/flow/compile/compile_floorplan.h"

class RDB_FOLDER_OBJECT;
struct RTM_FFC_RESULT;

struct VEXEL_HTML_CLOCK
{
    std::string name;
    int32_t period_ps = 0;
    std::optional<double> fmax_before_mhz, fmax_after_mhz;
    std::optional<int32_t> setup_before_ps, setup_after_ps, hold_before_ps, hold_after_ps;
    std::string setup_before_from, setup_after_from; // launch clock of a worst path from another clock
    std::optional<int> registers_before, registers_after;
    std::optional<int32_t> predicted_setup_ps;      // the retiming-aware prediction
    std::vector<int32_t> slacks_before, slacks_after; // every end point's setup slack (ps)
};

// A report as the page shows it: its title and its objects.
struct VEXEL_HTML_REPORT
{
    std::string title;
    std::shared_ptr<RDB_FOLDER_OBJECT> folder;
};

struct VEXEL_HTML_PAGE
{
    std::string command; // "retime", "fast-forward", "fit --retiming-aware", "report"
    std::string design, file, sdc, delays;
    std::string outcome;                // the summary's outcome line ("retimed", "nothing moved: ...")
    std::vector<std::string> holds;     // what holds each clock (the limiting reasons, the why-stopped lines)
    std::string before_label = "before", after_label = "after"; // the histograms' two sets
    std::vector<VEXEL_HTML_CLOCK> clocks;
    std::vector<std::string> iteration_lines; // the engine's "retiming iteration N: ..." lines
    const RTM_FFC_RESULT *fast_forward = nullptr;
    COMPILE_FLOORPLAN floorplan;
    std::vector<VEXEL_HTML_REPORT> reports;
    std::vector<std::string> notes; // further lines of the summary
    // A run from Verilog: what synthesis made (synth_summary_text), the netlist it wrote, and
    // what it could not put onto the device's blocks, a line each.
    std::string synthesis, synthesis_netlist;
    std::vector<std::string> synthesis_notes;
    // A run that proved its result: the verdict ("equivalent", "NOT EQUIVALENT", "undecided") and
    // the proof's line.
    std::string proof_result, proof;
};

// The text with &, <, >, " and ' as character references; bytes that are not UTF-8 and control
// characters other than tab and newline become U+FFFD.
std::string vexel_html_escape(const std::string &text);

// The page.
std::string vexel_html_page(const VEXEL_HTML_PAGE &page);

// Writes the page to file through a temporary file renamed into place. False with error.
bool vexel_html_write(const std::string &file, const VEXEL_HTML_PAGE &page, std::string &error);

// The reports of a compile written into dir: every "<compile_name>.<tag>.json" that reads back as
// a report, in name order.
std::vector<VEXEL_HTML_REPORT> vexel_html_reports_in(const std::string &dir, const std::string &compile_name);

// One iteration of the engine's retime loop as its progress line gives it: per clock transfer the
// worst-case slack and the Fmax it allows, and whether the state was a legal result.
struct VEXEL_HTML_ITERATION
{
    int iteration = 0;
    bool result = true; // false: "not legal yet" or "not a result yet"
    struct TRANSFER
    {
        std::string name;
        double slack_ns = 0;
        std::optional<double> fmax_mhz;
    };
    std::vector<TRANSFER> transfers;
};
// The iterations of the lines (lines that do not parse are left out).
std::vector<VEXEL_HTML_ITERATION> vexel_html_parse_iterations(const std::vector<std::string> &lines);
