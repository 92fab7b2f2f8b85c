// The engine of one step of the vexel program's flows: made for the host's facade (current for the
// scope) with an interpreter for its life when the host has none, destroyed at the end.
// Used by the depopulation steps, early retiming and the prediction's router calls.
#pragma once

#include <memory>

#include "host/support/atcl/atcl_package.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/flow/zcu/zcu_framework.h"
#include "flow/rtm_utility.h"

#include <tcl.h> // after the headers above: it defines CONST

class VEXEL_ENGINE_SCOPE
{
public:
    explicit VEXEL_ENGINE_SCOPE(CMP_FACADE &facade) : m_current(&facade), m_env(&facade, facade.get_atom_netlist())
    {
        if (atcl_get_interpreter() == nullptr) {
            m_interp = Tcl_CreateInterp();
            atcl_set_interpreter(m_interp);
            sta_register_sdc_commands(m_interp);
        }
        m_engine.reset(rtm_utility_factory(&m_env));
    }
    ~VEXEL_ENGINE_SCOPE()
    {
        m_engine.reset();
        if (m_interp) {
            atcl_set_interpreter(nullptr);
            Tcl_DeleteInterp(m_interp);
        }
    }
    VEXEL_ENGINE_SCOPE(const VEXEL_ENGINE_SCOPE &) = delete;
    VEXEL_ENGINE_SCOPE &operator=(const VEXEL_ENGINE_SCOPE &) = delete;
    RTM_UTILITY &engine() { return *m_engine; }
    CMP_RTM_ENV &env() { return m_env; }

private:
    ZCU_SCOPED_FACADE m_current;
    CMP_RTM_ENV m_env;
    Tcl_Interp *m_interp = nullptr;
    std::unique_ptr<RTM_UTILITY> m_engine;
};
