/*
 * Turns the command line into a VEXEL_OPTIONS and produces the help texts. The parser first
 * settles the command, then walks the arguments with one index shared by its two lambdas, and
 * checks combinations only after the walk, because options and files may come in any order; the
 * first fault ends it with error set and no options returned. The help of one command and the
 * manual page are both cut out of the usage text by its indentation, so its layout matters as much
 * as its words. The functions at the end work on options already parsed.
 */
#include "tools/vexel/vexel_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "host/flow/synth/synth_yosys.h"
#include "host/support/gen/gen_text.h"

namespace {
// Names accepted as the first argument, and the candidates for a suggestion when it is none of
// them. A new command also needs a row in k_command_options, or it takes every option, and an
// entry in the usage text, or its help falls back to the whole text.
const char *const k_commands[] = {"info",  "fit", "sta",    "retime",  "fast-forward", "hold-paths", "synth",
                                  "prove", "tcl", "report", "options", "help",         "version"};

bool is_command(const std::string &s)
{
    for (const char *c : k_commands)
        if (s == c)
            return true;
    return false;
}

// The spellings known as options; -h and --help are handled apart. An option missing here would
// skip the test against the command's list, be left out of the command's help and not be offered
// as a suggestion.
const char *const k_options[] = {"--sdc", "--settings", "--family", "--delays", "-ini",
                                 "--ini", "-o",       "--write-blif", "--json", "--quiet", "--depop",
                                 "--retiming-aware", "--early-retime", "--top", "--all", "-I", "-D", "--param", "--html",
                                 "--prove", "--prove-timeout", "--reset-cycles", "--clock", "--time-limit"};

// The options that take a value; the long ones also take it as --OPTION=VALUE.
const char *const k_value_options[] = {"--sdc", "--settings", "--family", "--delays", "-ini",
                                       "--ini", "-o",         "--write-blif", "--top", "-I", "-D", "--param", "--html",
                                       "--prove-timeout", "--reset-cycles", "--clock", "--time-limit"};

// Decides whether --NAME=VALUE is split at its '='. The short options in the list are not reached
// that way, as the split asks for two leading dashes.
bool takes_value(const std::string &s)
{
    for (const char *o : k_value_options)
        if (s == o)
            return true;
    return false;
}

bool is_option(const std::string &s)
{
    for (const char *o : k_options)
        if (s == o)
            return true;
    return false;
}

// " (did you mean 'X'?)" for the nearest of the names, when one is near enough to be a slip.
template <class NAMES> std::string did_you_mean(const std::string &given, const NAMES &names)
{
    return gen_did_you_mean(given, std::vector<std::string>(std::begin(names), std::end(names)));
}

// The options each command uses; the commands not listed take every option.
struct COMMAND_OPTIONS
{
    const char *command;
    std::vector<const char *> options;
};
// An empty list admits no option, whereas a command without a row admits every one. info, fit and
// sta have no -o here although the parser lets it through for Verilog sources, so their help does
// not show it.
const COMMAND_OPTIONS k_command_options[] = {
    {"info", {"-ini", "--json", "--write-blif", "--quiet", "--top", "-I", "-D", "--param", "--family"}},
    {"fit",
     {"-ini", "--json", "--write-blif", "--family", "--delays", "--quiet", "--depop", "--sdc", "--clock", "--settings",
      "--retiming-aware", "--early-retime", "--top", "-I", "-D", "--param", "--html"}},
    {"sta", {"-ini", "--json", "--write-blif", "--family", "--delays", "--sdc", "--clock", "--quiet", "--top", "-I", "-D",
             "--param"}},
    {"retime",
     {"-ini", "--json", "--write-blif", "--family", "--delays", "--sdc", "--clock", "--settings", "-o", "--quiet", "--depop",
      "--retiming-aware", "--early-retime", "--top", "-I", "-D", "--param", "--html", "--prove", "--prove-timeout",
      "--time-limit"}},
    {"prove", {"--json", "--quiet", "--top", "-I", "-D", "--param", "-o", "--prove-timeout", "--reset-cycles"}},
    {"fast-forward",
     {"-ini", "--json", "--write-blif", "--family", "--delays", "--sdc", "--clock", "--settings", "-o", "--quiet", "--depop",
      "--top", "-I", "-D", "--param", "--html"}},
    {"hold-paths",
     {"-ini", "--json", "--write-blif", "--family", "--delays", "--sdc", "--clock", "--settings", "-o", "--quiet", "--depop",
      "--top", "-I", "-D", "--param"}},
    {"synth", {"-ini", "--json", "--write-blif", "--family", "--quiet", "--top", "-o", "-I", "-D", "--param"}},
    {"tcl", {"-ini"}},
    {"options", {"-ini", "--json", "--settings", "--all"}},
    {"report", {"--json", "--html"}},
    {"help", {}},
    {"version", {}},
};
} // namespace

bool vexel_command_uses(const std::string &command, const std::string &option)
{
    // The table holds only the -ini spelling, so --ini is looked up under it.
    const std::string o = option == "--ini" ? "-ini" : option;
    for (const COMMAND_OPTIONS &c : k_command_options)
        if (command == c.command) {
            for (const char *known : c.options)
                if (o == known)
                    return true;
            return false;
        }
    return true;
}

// The layout is read by usage_entries and vexel_man_page: a heading starts at the margin and ends
// in a colon, an entry is indented by two blanks, a continuation by more, and the first unindented
// or empty line closes the block. A paragraph line that ended in a colon would become a heading of
// the manual page. The leftmost continuation line of a block sets the column at which the manual
// page looks for its descriptions.
const char *vexel_usage_text()
{
    return "usage: vexel COMMAND [DESIGN] [options]\n"
           "\n"
           "Vexel-Retimer: register retiming for FPGA designs.\n"
           "\n"
           "commands:\n"
           "  info   [DESIGN.blif]   import and describe the design (atoms by kind, registers per clock, depth)\n"
           "  fit    [DESIGN.blif]   import, place and route; describe the fit\n"
           "  sta    [DESIGN.blif]   fit and analyse timing: Fmax, worst setup and hold slack per clock\n"
           "  retime [DESIGN.blif]   fit and retime; write the reports (and with --write-blif the retimed netlist)\n"
           "  fast-forward [DESIGN.blif]  retime, then relax step by step what limits each clock and retime\n"
           "                         again: Fmax per step and the recommendations that get there\n"
           "  hold-paths [DESIGN.blif]  fit, then record the hold paths a retime could change (those that\n"
           "                         start or end at a routing-register slot) instead of retiming: the four\n"
           "                         hold-path logs (failing and meeting hold) in the working directory\n"
           "  synth  FILES.v --top TOP  synthesise Verilog with the project's flow and say what it made\n"
           "                         (--write-blif FILE: the netlist alone)\n"
           "  prove  ORIGINAL REVISED  prove with Yosys and ABC that REVISED (a retime's written design)\n"
           "                         behaves as ORIGINAL (BLIF or Verilog, the original in as many .v files\n"
           "                         as it takes); a counterexample goes to the output directory\n"
           "  tcl    SCRIPT.tcl      run a Tcl script with the host's commands and the engine's package\n"
           "                         (vexel_compile DESIGN compiles a design inside the script)\n"
           "  report FILE            print a report that retime wrote (FILE.rpt or FILE.json; --json: as JSON;\n"
           "                         also vexel --report FILE)\n"
           "  options                print the engine options that differ from their defaults (--all: every INI\n"
           "                         key this build reads)\n"
           "  help                   print this text (help COMMAND: the command's; help --man: this text as\n"
           "                         a manual page)\n"
           "  version                print the engine version\n"
           "\n"
           "common options:\n"
           "  --top NAME          the model of the BLIF file to import as the design (default: the one no other\n"
           "                      model instantiates); of Verilog (.v, .sv files, one or more, in place of\n"
           "                      DESIGN.blif), the top module, which synthesis makes the design\n"
           "  -I DIR              (Verilog) a folder for `include files (repeatable)\n"
           "  -D NAME[=VALUE]     (Verilog) a macro definition (repeatable)\n"
           "  --param NAME=VALUE  (Verilog) a parameter of the top module (repeatable)\n"
           "  --sdc FILE          clocks and timing exceptions (default: DESIGN.sdc beside the design, if any)\n"
           "  --clock NAME=PERIOD  a clock on the input port NAME with PERIOD in ns, in place of an SDC file\n"
           "                      (create_clock -period PERIOD [get_ports NAME]; repeatable)\n"
           "  --settings FILE     project settings and instance assignments (Tcl)\n"
           "  --family fm|nd      device family (default fm)\n"
           "  --delays default|unit   delay profile; unit: 1 per LUT, 0 elsewhere, a slot on every data wire and input\n"
           "  -ini KEY=VALUE      engine and host INI settings (repeatable; also read from ./vexel.ini)\n"
           "  -o DIR              output directory (default: ./vexel_out)\n"
           "  --write-blif FILE   write the netlist as it stands at the end (fast-forward: as fitted, before its\n"
           "                      what-if steps)\n"
           "  --json              print a machine-readable summary on stdout instead of the text summary\n"
           "  --quiet             no progress lines (phase and percentage) on stderr, nor the engine's messages\n"
           "                      that only mark progress (started, completed, Fast Forward step done)\n"
           "  --depop             move flip-flops into routing-register slots after placement and assign them\n"
           "                      to routing elements after routing (fit, with --sdc and --settings; retime)\n"
           "  --retiming-aware    place and route for the frequency retiming will reach (the engine's\n"
           "                      prediction of retiming as clock skews weighs the connections), and report\n"
           "                      the predicted setup slack per clock (fit, with --sdc and --settings; retime)\n"
           "  --early-retime      retime the placed design before routing (the engine's early retimer: LUT\n"
           "                      depth, or with -ini RTM_EARLY_RETIMING_POST_PLACEMENT=on estimated timing),\n"
           "                      then place the retimed design again (fit, with --sdc and --settings; retime)\n"
           "  --html FILE         write the run's report page: one self-contained HTML file with the summary, the\n"
           "                      report panels and charts (retime, fast-forward, fit with --retiming-aware, report)\n"
           "  --prove             (retime, with --write-blif) prove the written design against the input\n"
           "  --prove-timeout SECONDS  time limit of a proof (default 600); past it the proof is undecided\n"
           "  --time-limit SECONDS  (retime) end the retime's search once SECONDS have passed since its first\n"
           "                      iteration, at the end of the iteration then running, and keep the best legal\n"
           "                      result reached (-ini rtm_time_limit=SECONDS alike); the summary says so\n"
           "  --reset-cycles N    (prove) compare the outputs from cycle N on: the retime's additional reset\n"
           "                      cycles (retime --prove takes them from the retime)\n"
           "  --all               (options) list every INI key this build reads, with its value and default\n"
           "Every command that takes a design takes Verilog too, with -I, -D and --param; the synthesised\n"
           "netlist goes to -o (info, fit and sta take -o for it only). synth uses --top, --family, -o, -I, -D,\n"
           "--param, -ini, --json, --write-blif and --quiet.\n"
           "info uses --top, -ini, --json, --write-blif and --quiet; fit adds --family, --delays, --sdc,\n"
           "--settings, --depop, --retiming-aware and --early-retime; sta adds --family, --delays and --sdc;\n"
           "retime adds --settings, -o, --depop, --retiming-aware, --early-retime, --prove, --prove-timeout\n"
           "and --time-limit to sta's; prove uses --top, -I, -D, --param, -o, --json, --quiet, --prove-timeout\n"
           "and --reset-cycles; fast-forward uses retime's but --retiming-aware, --early-retime, --time-limit and\n"
           "the proof's, and so does hold-paths but\n"
           "--html; tcl uses -ini; options uses -ini, --json, --settings and --all; report uses --json and --html.\n"
           "Long options also take their value as --OPTION=VALUE; -- ends the options (what follows are files).\n"
           "An option a command does not use is an error.\n"
           "\n"
           "With no DESIGN the bundled sample design is used.\n"
           "\n"
           "exit status:\n"
           "  0                   success (prove: the designs are equivalent)\n"
           "  1                   the run failed: an input that cannot be read, a step that failed, Yosys or\n"
           "                      ABC missing\n"
           "  2                   a bad command line or INI setting\n"
           "  3                   (prove, retime --prove) the designs are not equivalent\n"
           "  4                   (prove, retime --prove) the proof is undecided\n"
           "  130, 143            interrupted (SIGINT, SIGTERM): 128 and the signal's number\n"
           "\n"
           "environment:\n"
           "  VEXEL_YOSYS         the Yosys program synthesis and proof run (default: yosys on PATH)\n"
           "  VEXEL_ABC           the ABC program the proof runs (default: berkeley-abc or yosys-abc on PATH)\n"
           "  VEXEL_DATA_DIR      the folder of the synthesis flow, the blocks' logic models, the sample designs\n"
           "                      and the JSON Schemas (default: share/vexel beside the program's folder)\n";
}

namespace {

// The entries of one block of the usage text: the lines from the one after header up to the first
// line that is not indented, each entry its first line ("  NAME ...") with the more deeply indented
// lines that continue it.
std::vector<std::string> usage_entries(const std::string &header)
{
    const std::string text = vexel_usage_text();
    std::vector<std::string> entries;
    // The newline makes the header match only where a line ends with it; a header that is not
    // found gives no entries.
    size_t at = text.find(header + "\n");
    if (at == std::string::npos)
        return entries;
    at += header.size() + 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // Lines shorter than three characters end the block too, which covers the empty line after
        // it and keeps line[2] valid.
        if (line.size() < 3 || line[0] != ' ')
            break;
        // The third character tells the two kinds of line apart: the line of sta has a letter
        // there and starts an entry, a continuation has a blank and joins the last one. With no
        // entry yet, even a deeper line starts one, so back() has an element.
        if (line[2] != ' ' || entries.empty())
            entries.push_back(line + "\n");
        else
            entries.back() += line + "\n";
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return entries;
}

// For the entry of --sdc b is 2 and the word is --sdc. Only a blank ends the word, so an entry
// needs something after its name on the first line, or the newline would become part of the word
// and no comparison would match.
std::string first_word(const std::string &entry)
{
    const size_t b = entry.find_first_not_of(' ');
    return entry.substr(b, entry.find(' ', b) - b);
}

} // namespace

// The command's entry is found by its first word, then the option entries are filtered with the
// table the parser consults too. A command with no entry gets the whole usage text.
std::string vexel_command_help_text(const std::string &command)
{
    std::string text;
    for (const std::string &entry : usage_entries("commands:"))
        if (first_word(entry) == command)
            text += entry;
    if (text.empty())
        return vexel_usage_text();
    std::string options;
    const bool reads_design = command == "info" || command == "fit" || command == "sta" || command == "retime" ||
                              command == "fast-forward" || command == "hold-paths" || command == "synth";
    for (const std::string &entry : usage_entries("common options:")) {
        const std::string option = first_word(entry);
        if (is_option(option) && vexel_command_uses(command, option))
            options += entry;
    }
    // Only the indentation of the first line goes, so the entry of sta begins "usage: vexel sta",
    // and its further lines keep theirs.
    text = "usage: vexel " + text.substr(text.find_first_not_of(' '));
    if (!options.empty())
        text += "\noptions:\n" + options;
    // synth is excluded since the parser refuses it without Verilog sources.
    if (reads_design && command != "synth")
        text += "\nWith no DESIGN the bundled sample design is used.\n";
    return text;
}

namespace {

// Text for roff: backslashes and hyphens escaped, a line that would start a request guarded.
std::string roff(const std::string &text)
{
    std::string o;
    for (char c : text) {
        if (c == '\\')
            o += "\\e";
        else if (c == '-')
            o += "\\-";
        else
            o += c;
    }
    // Only the start of the whole text is guarded, so callers pass one line at a time. ".v files"
    // becomes "\&.v files", where \& is a zero-width character that stops the dot from being read
    // as the start of a request.
    if (!o.empty() && (o[0] == '.' || o[0] == '\''))
        o = "\\&" + o;
    return o;
}

// Strips blanks only, not tabs or newlines; a text of blanks alone gives an empty one.
std::string trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

} // namespace

// Reads the usage text from the top: synopsis, description, then in one loop the blocks of
// entries, which become sections, and the free lines, which become paragraphs. i moves past each
// line once it is used, and the inner loop over a block leaves it at the first line after the
// block.
std::string vexel_man_page()
{
    std::vector<std::string> lines;
    {
        const std::string text = vexel_usage_text();
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
    }
    std::string man = ".\\\" The text of `vexel help`, as a manual page (vexel help --man).\n"
                      ".TH VEXEL 1 \"\" \"vexel\" \"User Commands\"\n";
    size_t i = 0;
    // "usage: vexel SYNOPSIS", then the one-line description.
    const std::string usage = lines.empty() ? std::string() : lines[i++];
    while (i < lines.size() && lines[i].empty())
        ++i;
    const std::string what = i < lines.size() ? lines[i++] : std::string();
    man += ".SH NAME\nvexel \\- " + roff(what) + "\n";
    // find gives 7 in "usage: vexel COMMAND ...", so the text from 12 on is the synopsis without
    // the program name, which .B has already set in bold.
    man += ".SH SYNOPSIS\n.B vexel\n" + roff(trim(usage.substr(usage.find("vexel") + 5))) + "\n";
    man += ".SH DESCRIPTION\n" + roff(what) + "\n";
    bool in_paragraph = false;
    while (i < lines.size()) {
        const std::string &line = lines[i];
        if (line.empty()) {
            in_paragraph = false;
            ++i;
            continue;
        }
        // Empty lines were dealt with above, so line[0] and back() are valid.
        if (line[0] != ' ' && line.back() == ':') {
            // A block of entries: "  TERM   description", continued by more deeply indented lines
            // that start at the description's column.
            std::string head = line.substr(0, line.size() - 1);
            // toupper is undefined for negative values other than EOF, which a plain char may
            // hold, hence the cast.
            for (char &c : head)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            man += ".SH " + head + "\n";
            // The smallest indentation among the continuation lines is taken as the description's
            // column. A block whose entries all fit on one line has none, and 22 stands in.
            size_t column = std::string::npos;
            for (size_t k = i + 1; k < lines.size() && lines[k].size() > 2 && lines[k][0] == ' '; ++k)
                if (lines[k][2] == ' ')
                    column = std::min(column, lines[k].find_first_not_of(' '));
            if (column == std::string::npos)
                column = 22;
            for (++i; i < lines.size() && lines[i].size() > 2 && lines[i][0] == ' '; ++i) {
                const std::string &e = lines[i];
                // A continuation adds to the description begun by the entry before it; roff joins
                // the lines when it fills the paragraph.
                if (e[2] == ' ') {
                    man += roff(trim(e)) + "\n";
                    continue;
                }
                // The term ends at the first run of blanks that reaches the description's column.
                size_t split = std::string::npos;
                // Terms may hold double blanks themselves. In the info entry, with column 25, the
                // first run starts at 6 and ends at 9, too far left since 9 + 4 < 25; the next
                // starts at 22 and ends at 25, so the term is info with its [DESIGN.blif]. The
                // margin of 4 admits a description that starts slightly left of the column.
                for (size_t at = e.find("  ", 2); at != std::string::npos; at = e.find("  ", at + 1)) {
                    const size_t next = e.find_first_not_of(' ', at);
                    if (next != std::string::npos && next + 4 >= column) {
                        split = at;
                        break;
                    }
                    at = next == std::string::npos ? e.size() : next;
                }
                const std::string term = trim(e.substr(0, split));
                const size_t space = term.find(' ');
                // .TP takes the next line as the tag and what follows as the indented body, so the
                // tag has to stay on one line; only its first word is bold.
                man += ".TP\n\\fB" + roff(term.substr(0, space)) + "\\fR";
                if (space != std::string::npos)
                    man += " " + roff(term.substr(space + 1));
                man += "\n";
                if (split != std::string::npos)
                    man += roff(trim(e.substr(split))) + "\n";
            }
            in_paragraph = false;
            continue;
        }
        // Opens a paragraph once for a run of unindented lines; an empty line or a block of
        // entries resets the flag.
        if (!in_paragraph)
            man += ".PP\n";
        in_paragraph = true;
        man += roff(line) + "\n";
        ++i;
    }
    return man;
}

// An empty result comes with error set to the first fault found. Help asked for with -h or --help
// returns at once, so the arguments after it are not looked at and the combinations are not
// checked.
std::optional<VEXEL_OPTIONS> vexel_parse_options(int argc, const char *const *argv, std::string &error)
{
    VEXEL_OPTIONS opts;
    if (argc < 2) {
        opts.command = "help";
        return opts;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    if (args[0] == "-h" || args[0] == "--help") {
        opts.command = "help";
        return opts;
    }
    if (args[0] == "--version") {
        opts.command = "version";
        return opts;
    }
    if (args[0] == "--report")
        args[0] = "report"; // `vexel --report FILE` is `vexel report FILE`
    if (!is_command(args[0])) {
        const std::string hint = did_you_mean(args[0], k_commands);
        error = "unknown command '" + args[0] + "'" + (hint.empty() ? " (try 'vexel help')" : hint);
        return std::nullopt;
    }
    opts.command = args[i++];
    // `vexel help COMMAND` and `vexel COMMAND --help`: the command's own help.
    if (opts.command == "help" && i < args.size()) {
        // --man counts only as the last argument; with more after it, it is taken for a command
        // name and refused.
        if (args[i] == "--man" && i + 1 == args.size()) {
            opts.help_topic = args[i];
            return opts;
        }
        if (!is_command(args[i])) {
            error = "vexel help: unknown command '" + args[i] + "'" + did_you_mean(args[i], k_commands);
            return std::nullopt;
        }
        opts.help_topic = args[i];
        return opts;
    }

    // The value of --OPTION=VALUE, given in the same argument.
    std::optional<std::string> inline_value;
    // Puts the value in out and leaves i on the last argument used, so the loop's own step moves
    // on to the next one. A value joined with '=' is taken as it stands, so one that begins with
    // dashes can be given that way; a separate one may not look like an option. A text such as -5
    // still passes here and is left to the option's own check, as --time-limit refuses it for not
    // being above 0.
    auto take_value = [&](const std::string &flag, std::string &out) -> bool {
        if (inline_value) {
            out = *inline_value;
            if (out.empty()) {
                error = "option " + flag + " needs a value, not an empty one";
                return false;
            }
            return true;
        }
        if (i + 1 >= args.size()) {
            error = "option " + flag + " needs a value";
            return false;
        }
        out = args[++i];
        if (out.empty()) {
            error = "option " + flag + " needs a value, not an empty one";
            return false;
        }
        // The next option is not a value: `--write-blif --quiet` lacks its file.
        if (out.rfind("--", 0) == 0 || is_option(out) || out == "-h") {
            error = "option " + flag + " needs a value, not the option '" + out + "'";
            return false;
        }
        return true;
    };

    // A design file (or another positional argument).
    auto take_file = [&](const std::string &a) -> bool {
        if (opts.command == "options" || opts.command == "help" || opts.command == "version") {
            error = "vexel " + opts.command + " takes no design ('" + a + "')";
            return false;
        } else if (opts.design.empty()) {
            // The first file becomes the design and also the first source, whatever its kind;
            // sources is emptied after the loop if the design turns out not to be Verilog. tcl and
            // report use the same field for their script and their report.
            opts.design = a;
            opts.sources.push_back(a);
        } else if (opts.command == "prove") {
            // ORIGINAL (a design, or the Verilog files of one) and REVISED, the last.
            if (!opts.revised.empty()) {
                // The newest file is held as REVISED until another comes: with a.v b.v c.v, b.v is
                // first taken as revised, then moved to the sources when c.v arrives. The new file
                // itself is not tested, so a Verilog original in two files may be followed by a
                // BLIF revision.
                if (!synth_is_verilog_name(opts.design) || !synth_is_verilog_name(opts.revised)) {
                    error = "vexel prove compares two designs ('" + opts.design + "', '" + opts.revised + "' and '" + a +
                            "' given; only Verilog comes in several files)";
                    return false;
                }
                opts.sources.push_back(opts.revised);
            }
            opts.revised = a;
        } else if (synth_is_verilog_name(opts.design) && synth_is_verilog_name(a)) {
            opts.sources.push_back(a); // Verilog comes in as many files as it takes
        } else {
            error = "more than one design given ('" + opts.design + "' and '" + a + "')";
            return false;
        }
        return true;
    };

    // After "--" every argument is a file, also one whose name begins with '-'.
    bool options_ended = false;
    for (; i < args.size(); ++i) {
        std::string a = args[i];
        if (!options_ended && a == "--") {
            options_ended = true;
            continue;
        }
        // --OPTION=VALUE as GNU programs take it (a long option only: -o and -ini take theirs apart).
        inline_value.reset();
        // Splits at the first '=' only, so --param=W=8 yields the value W=8. A known option that
        // takes no value is refused here, as in --json=1, while an unknown name keeps its '=' and
        // is reported whole further down.
        if (const size_t eq = a.find('='); !options_ended && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            if (is_option(a.substr(0, eq)) && !takes_value(a.substr(0, eq))) {
                error = "option " + a.substr(0, eq) + " takes no value ('" + a + "')";
                return std::nullopt;
            }
            if (takes_value(a.substr(0, eq))) {
                inline_value = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        }
        // Records the option under its bare name and refuses one the command does not use before
        // its value is read. An unknown option passes this test, so that the end of the chain can
        // suggest a near one; the help flags are exempt, as they are not in the table.
        if (!options_ended && !a.empty() && a[0] == '-' && a != "-h" && a != "--help") {
            opts.given.push_back(a);
            // info, fit and sta write no files of their own: -o only names where the netlist of
            // Verilog sources goes (checked once the design is known).
            const bool output_of_synthesis =
                a == "-o" && (opts.command == "info" || opts.command == "fit" || opts.command == "sta");
            if (is_option(a) && !vexel_command_uses(opts.command, a) && !output_of_synthesis) {
                error = "vexel " + opts.command + " does not use " + a;
                return std::nullopt;
            }
        }
        // Tested ahead of the file branch, so an empty name is refused after "--" as well.
        if (a.empty()) {
            error = "an empty argument where a design file or an option was expected";
            return std::nullopt;
        } else if (options_ended) {
            if (!take_file(a))
                return std::nullopt;
        } else if (a == "--sdc") {
            if (!take_value(a, opts.sdc))
                return std::nullopt;
        } else if (a == "--clock") {
            std::string kv;
            if (!take_value(a, kv))
                return std::nullopt;
            const size_t eq = kv.find('=');
            const std::string name = kv.substr(0, eq), period = eq == std::string::npos ? "" : kv.substr(eq + 1);
            char *end = nullptr;
            const double ns = std::strtod(period.c_str(), &end);
            if (eq == std::string::npos || name.empty() || period.empty()) {
                error = "--clock takes NAME=PERIOD (the input port and its period in ns), not '" + kv + "'";
                return std::nullopt;
            }
            // The name is later placed inside braces in the Tcl text of vexel_clock_sdc, where a
            // brace could end the word early and a blank could make it a list of two.
            if (name.find_first_of(" \t\r\n{}[]\"\\$;") != std::string::npos) {
                error = "--clock: '" + name + "' is no port name (a blank, a bracket, a brace, a quote, '$', ';' or '\\' in it)";
                return std::nullopt;
            }
            // strtod alone would accept a hexadecimal number or inf, and the period goes into the
            // SDC as typed, so its characters are limited as well. "10ns" fails because end stops
            // at the n.
            if (end == period.c_str() || *end != '\0' || period.find_first_not_of("0123456789.eE+-") != std::string::npos ||
                !(ns > 0) || ns > 1e6) {
                error = "--clock " + name + ": the period is in ns, above 0, not '" + period + "'";
                return std::nullopt;
            }
            // A repeated --sdc or --top replaces the earlier value, but two periods for the same
            // port are an error.
            for (const auto &c : opts.clocks)
                if (c.first == name) {
                    error = "--clock " + name + " given twice";
                    return std::nullopt;
                }
            opts.clocks.emplace_back(name, period);
        } else if (a == "--top") {
            if (!take_value(a, opts.top))
                return std::nullopt;
        } else if (a == "--settings") {
            if (!take_value(a, opts.settings))
                return std::nullopt;
        } else if (a == "--family") {
            if (!take_value(a, opts.family))
                return std::nullopt;
            if (opts.family != "fm" && opts.family != "nd") {
                error = "--family must be fm or nd, not '" + opts.family + "'";
                return std::nullopt;
            }
        } else if (a == "--delays") {
            if (!take_value(a, opts.delays))
                return std::nullopt;
            if (opts.delays != "default" && opts.delays != "unit") {
                error = "--delays must be default or unit, not '" + opts.delays + "'";
                return std::nullopt;
            }
        } else if (a == "-ini" || a == "--ini") {
            std::string kv;
            if (!take_value(a, kv))
                return std::nullopt;
            size_t eq = kv.find('=');
            // The first '=' splits the text, so the value may hold more of them or be empty;
            // whether the key exists and the value suits it is left to vexel_check_ini.
            if (eq == std::string::npos || eq == 0) {
                error = "-ini takes KEY=VALUE, not '" + kv + "'";
                return std::nullopt;
            }
            opts.ini.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "-o") {
            if (!take_value(a, opts.output_dir))
                return std::nullopt;
        } else if (a == "-I") {
            // emplace_back appends an empty string and returns a reference to it, which take_value
            // fills in place. The folder has to be an argument of its own: -Idir matches no branch
            // and is reported as an unknown option.
            if (!take_value(a, opts.include_dirs.emplace_back()))
                return std::nullopt;
        } else if (a == "-D") {
            if (!take_value(a, opts.defines.emplace_back()))
                return std::nullopt;
        } else if (a == "--param") {
            std::string kv;
            if (!take_value(a, kv))
                return std::nullopt;
            const size_t eq = kv.find('=');
            // Unlike with -ini, an empty value is refused too: eq + 1 == kv.size() means nothing
            // follows the '='.
            if (eq == std::string::npos || eq == 0 || eq + 1 == kv.size()) {
                error = "--param takes NAME=VALUE, not '" + kv + "'";
                return std::nullopt;
            }
            opts.params.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--write-blif") {
            if (!take_value(a, opts.write_blif))
                return std::nullopt;
        } else if (a == "--html") {
            if (!take_value(a, opts.html))
                return std::nullopt;
        } else if (a == "--json") {
            opts.json = true;
        } else if (a == "--quiet") {
            opts.quiet = true;
        } else if (a == "--retiming-aware") {
            opts.retiming_aware = true;
        } else if (a == "--depop") {
            opts.depop = true;
        } else if (a == "--early-retime") {
            opts.early_retime = true;
        } else if (a == "--all") {
            opts.all = true;
        } else if (a == "--prove") {
            opts.prove = true;
        } else if (a == "--time-limit") {
            std::string v;
            if (!take_value(a, v))
                return std::nullopt;
            char *end = nullptr;
            // The number serves the check alone and the option keeps the text. !(x > 0) is also
            // true for nan, which a plain x <= 0 would let through.
            const double x = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(x > 0) || x > 1e9) {
                error = a + " takes seconds above 0, not '" + v + "'";
                return std::nullopt;
            }
            opts.time_limit = v;
        } else if (a == "--prove-timeout" || a == "--reset-cycles") {
            std::string v;
            if (!take_value(a, v))
                return std::nullopt;
            char *end = nullptr;
            const double x = std::strtod(v.c_str(), &end);
            const bool whole = a == "--reset-cycles";
            // Cycles start at 0 and must be whole, so 2.5 fails on floor; seconds may be
            // fractional but not 0. The bound of 1e6 keeps the cast to int below in range.
            if (end == v.c_str() || *end != '\0' || !(whole ? x >= 0 : x > 0) || x > 1e6 || (whole && x != std::floor(x))) {
                error = a + (whole ? " takes a whole number of cycles from 0, not '" : " takes seconds above 0, not '") +
                        v + "'";
                return std::nullopt;
            }
            if (whole)
                opts.reset_cycles = static_cast<int>(x);
            else
                opts.prove_timeout = x;
        } else if (a == "-h" || a == "--help") {
            // The command moves to help_topic before help takes its place, so "vexel sta --help"
            // ends as help with the topic sta. The return skips the combination checks, so a
            // missing design or --top is not complained of.
            opts.help_topic = opts.command;
            opts.command = "help";
            return opts;
        } else if (!a.empty() && a[0] == '-') {
            // --help is added by hand since k_options lacks it. When no option is near and the
            // name has a dot in it, it may well be a file, and the message points to "--".
            std::vector<const char *> names(std::begin(k_options), std::end(k_options));
            names.push_back("--help");
            const std::string hint = did_you_mean(a, names);
            error = "unknown option '" + a + "'" +
                    (!hint.empty() || a.find('.') == std::string::npos ? hint : " (a file of that name: put -- before it)");
            return std::nullopt;
        } else if (!take_file(a)) {
            return std::nullopt;
        }
    }
    // From here on a non-empty sources means a Verilog design: a BLIF design, a script or a report
    // leaves it empty.
    if (!opts.design.empty() && !synth_is_verilog_name(opts.design))
        opts.sources.clear();
    // prove counts as Verilog also when only REVISED is, so -I, -D and --param are then accepted
    // and --top is required.
    const bool verilog = !opts.sources.empty() || (opts.command == "prove" && synth_is_verilog_name(opts.revised));
    if (!verilog && (!opts.include_dirs.empty() || !opts.defines.empty() || !opts.params.empty())) {
        error = std::string(!opts.include_dirs.empty() ? "-I" : !opts.defines.empty() ? "-D" : "--param") +
                " serves a Verilog design (.v or .sv files), which this run does not have";
        return std::nullopt;
    }
    // The loop let -o through for these three commands because the design might still have come
    // later. given is searched since it shows that the option itself was typed.
    if (!verilog && (opts.command == "info" || opts.command == "fit" || opts.command == "sta") &&
        std::find(opts.given.begin(), opts.given.end(), "-o") != opts.given.end()) {
        error = "vexel " + opts.command + " does not use -o (but for the netlist of Verilog sources)";
        return std::nullopt;
    }
    if (verilog && opts.top.empty()) {
        error = "a Verilog design needs its top module: --top NAME";
        return std::nullopt;
    }
    if (opts.command == "synth" && !verilog) {
        error = "vexel synth needs Verilog sources (.v or .sv files) and --top NAME";
        return std::nullopt;
    }
    if (!opts.clocks.empty() && !opts.sdc.empty()) {
        error = "--clock stands in for an SDC file: give --sdc or --clock, not both";
        return std::nullopt;
    }
    // A plain fit times nothing: the constraints and settings serve the depopulation and the
    // retiming-aware prediction.
    if (opts.command == "fit" && (!opts.sdc.empty() || !opts.clocks.empty() || !opts.settings.empty()) &&
        !opts.retiming_aware && !opts.depop && !opts.early_retime) {
        // --sdc and --clock can no longer be present together, so the message names the one given,
        // or --settings when neither is; with both --sdc and --settings it names --sdc.
        error = std::string("vexel fit uses ") +
                (!opts.clocks.empty() ? "--clock" : opts.sdc.empty() ? "--settings" : "--sdc") +
                " only with --retiming-aware or --depop (or --early-retime)";
        return std::nullopt;
    }
    // --depop or --early-retime is enough for constraints but not for the page, which is built
    // from the prediction.
    if (opts.command == "fit" && !opts.html.empty() && !opts.retiming_aware) {
        error = "vexel fit writes --html only with --retiming-aware";
        return std::nullopt;
    }
    if (opts.command == "report" && opts.design.empty()) {
        error = "vexel report needs a report FILE (.rpt or .json)";
        return std::nullopt;
    }
    if (opts.command == "prove" && opts.revised.empty()) {
        error = "vexel prove needs two designs: ORIGINAL REVISED (BLIF or Verilog)";
        return std::nullopt;
    }
    if (opts.command == "retime" && opts.prove && opts.write_blif.empty()) {
        error = "vexel retime --prove proves the written design: add --write-blif FILE";
        return std::nullopt;
    }
    if (opts.command == "tcl" && opts.design.empty()) {
        error = "vexel tcl needs a SCRIPT.tcl";
        return std::nullopt;
    }
    return opts;
}

// Writes a line of Tcl per clock: clk=10 gives create_clock -name {clk} -period 10 [get_ports
// {clk}]. The braces keep Tcl from substituting in the name, and the parser has refused names with
// braces in them. With no clocks the text is the comment line alone.
std::string vexel_clock_sdc(const VEXEL_OPTIONS &opts)
{
    std::string sdc = "# The clocks given with --clock.\n";
    for (const auto &[name, period] : opts.clocks)
        sdc += "create_clock -name {" + name + "} -period " + period + " [get_ports {" + name + "}]\n";
    return sdc;
}

bool vexel_run_may_be_large(const VEXEL_OPTIONS &opts)
{
    // The designs a script compiles cannot be told from the command line, so a script counts as
    // large.
    if (opts.command == "tcl")
        return true;
    static const char *const k_design_commands[] = {"info", "fit", "sta", "retime", "fast-forward", "hold-paths", "synth"};
    bool reads_design = false;
    for (const char *c : k_design_commands)
        reads_design = reads_design || opts.command == c;
    if (!reads_design || opts.design.empty()) // the bundled sample is small
        return false;
    struct stat st{};
    // Only the first file is measured, so further Verilog sources do not count. A path that stat
    // fails on or that is no regular file gives false, and a size equal to the limit gives true.
    return ::stat(opts.design.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= VEXEL_LARGE_DESIGN_BYTES;
}
