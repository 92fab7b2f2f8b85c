// The host's compiler framework: the compile that is running now. The compile flow makes its
// compiler facade current for the duration of a compile; Tcl commands that act on "the current
// compile" (the engine's package) find it here.
#pragma once

#include <string>

class CMP_FACADE;

class ZCU_FRAMEWORK
{
public:
    // The facade of the running compile; null outside a compile.
    static CMP_FACADE *get_facade();
    static void set_facade(CMP_FACADE *facade);
};

// Makes a facade current for a scope and puts back the one found.
class ZCU_SCOPED_FACADE
{
public:
    explicit ZCU_SCOPED_FACADE(CMP_FACADE *facade) : m_saved(ZCU_FRAMEWORK::get_facade())
    {
        ZCU_FRAMEWORK::set_facade(facade);
    }
    ~ZCU_SCOPED_FACADE() { ZCU_FRAMEWORK::set_facade(m_saved); }
    ZCU_SCOPED_FACADE(const ZCU_SCOPED_FACADE &) = delete;
    ZCU_SCOPED_FACADE &operator=(const ZCU_SCOPED_FACADE &) = delete;

private:
    CMP_FACADE *m_saved;
};

// The database directory of the current design ("<output dir>/db" of the compile that made it);
// "db" in the project directory when there is no design.
std::string gen_get_db_dir_path_string();
