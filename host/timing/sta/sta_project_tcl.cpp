// The project file is plain text, one "key value" a line: "design NAME", "sdc PATH" (absolute, or
// empty for none) and "snapshot retimed FILE" (relative to the project file's folder). The saved
// timing netlist is the timing netlist's own serialised form; atoms are not part of it, so the
// reopened netlist serves timing analysis and reports only.
#include "host/timing/sta/sta_project_tcl.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <tcl.h>

#include "host/support/gen/gen_file_io.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace fs = std::filesystem;

namespace {

// Reopens a saved run inside a Tcl interpreter and writes the files that make this possible. The
// commands share one PROJECT: project_open fills it from the project file, create_timing_netlist
// looks a snapshot up in it and installs that netlist in TDB_MANAGER, and project_close empties
// it. update_timing_netlist works on the installed netlist alone and needs no open project. The
// writing side must keep to the keys and the snapshot path form that project_open parses, since an
// unknown key makes opening fail.
struct PROJECT
{
    bool open = false;
    std::string name;
    fs::path dir;
    std::map<std::string, std::string> snapshots;
};

// The project lives in a function-local static, so it is built at first use and lasts between Tcl
// commands. Callers get a reference and replace the whole value by assignment.
PROJECT &project()
{
    static PROJECT s_project;
    return s_project;
}

int error(Tcl_Interp *interp, const std::string &text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

// Parses into a local PROJECT and installs it only after the last line, so a file that cannot be
// read or holds an unknown entry leaves the project opened before, and its default SDC file, in
// place. When a key is repeated, the last entry wins.
int cmd_project_open(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return error(interp, "project_open: expected a project name");
    const std::string name = Tcl_GetString(objv[1]);
    fs::path file(name);
    // Both "top" and "top.zpf" open top.zpf, while "top.v2" opens top.v2.zpf.
    if (file.extension() != ".zpf")
        file += ".zpf";
    std::ifstream in(file);
    if (!in)
        return error(interp, "project_open: cannot read " + file.string());
    PROJECT p;
    p.open = true;
    // Snapshot paths are joined to this folder, so a project opened from another working directory
    // still finds its netlist.
    p.dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string line, sdc;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string rest;
        // Takes the remainder of the line rather than one word, so values may contain spaces. A
        // key with nothing after it gives an empty value, which for sdc means no constraints file.
        std::getline(words >> std::ws, rest);
        if (key == "design")
            p.name = rest;
        else if (key == "sdc")
            sdc = rest;
        else if (key == "snapshot") {
            std::istringstream s(rest);
            std::string snapshot, path;
            s >> snapshot;
            std::getline(s >> std::ws, path);
            p.snapshots[snapshot] = (p.dir / path).string();
        } else if (!key.empty() && key[0] != '#')
            return error(interp, "project_open: " + file.string() + ": unknown entry " + key);
    }
    project() = p;
    sta_set_default_sdc_file(sdc);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(p.name.c_str(), -1));
    return TCL_OK;
}

int cmd_project_close(ClientData, Tcl_Interp *, int, Tcl_Obj *const[])
{
    project() = PROJECT();
    sta_set_default_sdc_file("");
    return TCL_OK;
}

// Needs an open project. A missing snapshot or an unreadable file returns before TDB_MANAGER is
// touched, so the netlist already installed survives a failed call.
int cmd_create_timing_netlist(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // sta_write_project saves its snapshot as "retimed", so its projects need the -snapshot
    // option.
    std::string snapshot = "final";
    for (int i = 1; i < objc; ++i) {
        const std::string a = Tcl_GetString(objv[i]);
        if (a == "-snapshot" && i + 1 < objc)
            snapshot = Tcl_GetString(objv[++i]);
        else
            return error(interp, "create_timing_netlist: unexpected argument " + a);
    }
    if (!project().open)
        return error(interp, "create_timing_netlist: no project is open");
    auto it = project().snapshots.find(snapshot);
    if (it == project().snapshots.end())
        return error(interp, "create_timing_netlist: the project has no snapshot " + snapshot);
    std::ifstream in(it->second, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::unique_ptr<TDB_NETLIST> nl = in ? TDB_MANAGER::deserialize(bytes.str()) : nullptr;
    if (!nl)
        return error(interp, "create_timing_netlist: " + it->second + " is not a saved timing netlist");
    TDB_MANAGER::get()->forget_saved_netlist();
    TDB_MANAGER::get()->set_tdb_netlist(std::move(nl));
    sta_initialize_after_tdb_build();
    // Constraints set for the previous netlist do not carry over, so read_sdc has to come after
    // this command.
    tdc_get_constraints().clear();
    return TCL_OK;
}

int cmd_update_timing_netlist(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    if (TDB_MANAGER::get()->get_tdb_netlist() == nullptr)
        return error(interp, "update_timing_netlist: no timing netlist (create_timing_netlist first)");
    // Both timing models get long and short path analysis, so setup and hold are each checked in
    // the slow and the fast corner.
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    sta_set_corners_for_analysis({slow, fast}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    return TCL_OK;
}

} // namespace

std::string sta_project_name(const std::string &design)
{
    // The timing script finds the project file with `glob *.zpf` and takes the result as one name,
    // so the name holds no character that Tcl would quote in a list.
    std::string name = design;
    // For example, "my core;1" becomes "my_core_1". The cast matters because isspace is undefined
    // for negative char values.
    for (char &c : name)
        if (std::isspace(static_cast<unsigned char>(c)) || std::strchr("{}[]$\\\";", c) != nullptr)
            c = '_';
    return name;
}

std::string sta_write_project(const std::string &dir, const std::string &design, const std::string &sdc)
{
    const TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (nl == nullptr)
        return "no timing netlist to save";
    const std::string snapshot = design + ".retimed.tdb";
    // The netlist goes first, so a failed write of it returns before a project file naming it is
    // written.
    std::string error = gen_write_file((fs::path(dir) / snapshot).string(), TDB_MANAGER::serialize(*nl));
    if (!error.empty())
        return error;
    std::error_code ec;
    // The path is made absolute because a later session may run in another directory. The
    // error_code overload keeps a failure from throwing.
    const std::string sdc_path = sdc.empty() ? std::string() : fs::absolute(sdc, ec).string();
    const std::string text = "# vexel project: the retimed design's timing netlist and its constraints\n"
                             "design " + design + "\nsdc " + sdc_path + "\nsnapshot retimed " + snapshot + "\n";
    return gen_write_file((fs::path(dir) / (sta_project_name(design) + ".zpf")).string(), text);
}

void sta_register_project_commands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "project_open", cmd_project_open, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "project_close", cmd_project_close, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "create_timing_netlist", cmd_create_timing_netlist, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "update_timing_netlist", cmd_update_timing_netlist, nullptr, nullptr);
}
