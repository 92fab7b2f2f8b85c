// The environment the host hands the retiming engine when it creates it: the compiler facade, the
// atom netlist, the depopulation context and a few flags of the compile flow. Abstract; the host's
// compile flow (and tests) implement it, the engine only calls it.
#pragma once

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

class RTM_ENV
{
public:
    // Ids of get_bool_data.
    enum BOOL_DATA_ID : int {
        FIT_ROUTE_STAGE_PRE_EXPANDED_LABS = 0,
        SPAR_FLOW__RUN_RELAXED_RETIMER = 1,
        SPAR_FLOW__RUN_STRICT_RETIMER = 2,
    };

    virtual ~RTM_ENV() = default;
    virtual CMP_FACADE *get_facade() const = 0;
    virtual CDB_ATOM_NETLIST *get_atom_netlist() const = 0;
    virtual void *get_depop_context() const = 0;
    virtual bool get_bool_data(int id) const = 0;
    // The engine made new_atom from template_atom (a register of the atom write-back); extra and
    // flag are the caller's. The plain environment does nothing with it.
    virtual void atom_created_from_template(CDB_ATOM_NODE * /*template_atom*/, CDB_ATOM_NODE * /*new_atom*/,
                                            void * /*extra*/, bool /*flag*/)
    {
    }
};

// A plain environment: the values it was given.
class CMP_RTM_ENV final : public RTM_ENV
{
public:
    CMP_RTM_ENV(CMP_FACADE *facade, CDB_ATOM_NETLIST *netlist) : m_facade(facade), m_netlist(netlist) {}
    CMP_FACADE *get_facade() const override { return m_facade; }
    CDB_ATOM_NETLIST *get_atom_netlist() const override { return m_netlist; }
    void *get_depop_context() const override { return m_depop_context; }
    bool get_bool_data(int id) const override { return id >= 0 && id < 3 && m_flags[id]; }

    void set_depop_context(void *context) { m_depop_context = context; }
    void set_bool_data(int id, bool value)
    {
        if (id >= 0 && id < 3)
            m_flags[id] = value;
    }

private:
    CMP_FACADE *m_facade;
    CDB_ATOM_NETLIST *m_netlist;
    void *m_depop_context = nullptr;
    bool m_flags[3] = {false, false, false};
};
