// The names the atom manager writes into the verification files: Verilog identifiers of instance
// names (no two names give the same identifier), Tcl escapes that read back in Tcl 8.6 as the
// text they escape (quotes and control characters included), and port suffixes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/design/hdb/hdb_instance_name.h"
#include "resolution/rtm_atom_mgr.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
#include "tests/support/test_support.h"

namespace {

HDB_INSTANCE_NAME *name_at(const std::string &path)
{
    static HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("names");
    return root->get_or_create_path(path);
}

HDB_INSTANCE_NAME *child_named(const std::string &unit)
{
    static HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("units");
    return root->get_or_create_child(unit);
}

} // namespace

TEST(AtomMgrText, VerilogNames)
{
    // Simple identifiers stay; everything else is an escaped identifier ended by one blank.
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(name_at("abc_1$")), "abc_1$");
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(name_at("top|reg")), "\\top|reg ");
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(name_at("a|b[0]")), "\\a|b[0] ");
    // A name cannot start with a digit or "$" as a simple identifier.
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(child_named("1abc")), "\\1abc ");
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(child_named("$x")), "\\$x ");
    // A backslash stays part of the name (doubled); blanks, control characters and non-ASCII
    // bytes, which end or break an escaped identifier, are written in octal.
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(name_at("a|b\\c")), "\\a|b\\\\c ");
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(child_named("a b\nc")), "\\a\\040b\\012c ");
    EXPECT_EQ(RTM_ATOM_MGR::verilog_name(child_named("\xc3\xa9")), "\\\\303\\251 ");
}

// Names that differ give different identifiers (dropping backslashes, or writing a blank into an
// escaped identifier, would make several of these one).
TEST(AtomMgrText, VerilogNamesNeverCollide)
{
    const std::vector<std::string> units = {"ab", "a\\b", "a\\\\b", "a b", "a\\040b", "a\tb", "a\nb", "\\ab",
                                            "ab ", "a]b", "a\\]b", "1ab", "\\1ab", "a$b", "a\"b", "a\\\"b"};
    std::set<std::string> seen;
    for (const std::string &u : units) {
        const std::string v = RTM_ATOM_MGR::verilog_name(child_named(u));
        EXPECT_TRUE(seen.insert(v).second) << "'" << u << "' gives '" << v << "' like another name";
        if (v[0] == '\\') {
            // One escaped identifier: printable characters only, up to its one closing blank.
            EXPECT_EQ(v.back(), ' ');
            for (size_t i = 0; i + 1 < v.size(); ++i)
                EXPECT_TRUE(v[i] > 0x20 && v[i] < 0x7f) << u;
        }
    }
}

TEST(AtomMgrText, TclEscapes)
{
    EXPECT_EQ(RTM_ATOM_MGR::tcl_escape("a{b}[c]$d\\e"), "a\\{b\\}\\[c\\]\\$d\\\\e");
    EXPECT_EQ(RTM_ATOM_MGR::tcl_escape("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_EQ(RTM_ATOM_MGR::tcl_escape("a\nb\tc\rd\x7f"), "a\\012b\\011c\\015d\\177");
    EXPECT_EQ(RTM_ATOM_MGR::tcl_escape("plain_text|a.b"), "plain_text|a.b");
    // A bare word also escapes its separators.
    EXPECT_EQ(RTM_ATOM_MGR::tcl_escape_word("my design;x"), "my\\ design\\;x");
}

// Every escaped text reads back in Tcl 8.6, inside a quoted word and as a bare word, as the text
// itself: no substitution, no command, no early end of the word or the line.
TEST(AtomMgrText, TclEscapesReadBackInTcl)
{
    if (!std::filesystem::exists(wb_test::k_tclsh))
        GTEST_SKIP() << "tclsh 8.6 not installed";
    const std::vector<std::string> texts = {"[exec echo pwned]", "$env(HOME)", "a\"b", "a\\", "{unbalanced",
                                            "}", "line1\nline2", "tab\there", "semi;colon", "#hash", "a b  c",
                                            "\\ab", "x\\\"]]$[["};
    std::string script = "set n 0\n";
    for (const std::string &t : texts) {
        script += "set q \"" + RTM_ATOM_MGR::tcl_escape(t) + "\"\n";
        script += "set w " + RTM_ATOM_MGR::tcl_escape_word(t) + "\n";
        // The expected text as a list of character codes.
        std::string codes;
        for (unsigned char c : t)
            codes += " " + std::to_string(c);
        script += "set want [list" + codes + "]\n";
        script += "foreach v [list $q $w] { set got {}; foreach ch [split $v {}] { lappend got [scan $ch %c] };"
                  " if {$got ne $want} { puts \"mismatch [incr n]: $got\" } }\n";
    }
    script += "puts \"done $n\"\n";
    const std::string out = wb_test::run_tcl(vexel_test::scratch_dir(), script);
    EXPECT_EQ(out, "done 0\n") << out;
}
