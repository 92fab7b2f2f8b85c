// Message-id registry of the host's message library.
//
// A library registers the ids of its messages, with their kinds, through a static
// MSG_ID_REGISTRAR that lives as long as the library is loaded. The default index answers
// whether an id is registered and whether the user suppressed it; ids listed in the INI key
// "msg_suppress" (read at the first suppression query) start suppressed.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "host/support/msg/msg_constants.h"

class MSG_INDEX
{
public:
    static MSG_INDEX &get_default_index();

    // Registration is counted: an id stays registered until every registration is withdrawn.
    void register_id(unsigned id, MSG_POST_TYPE type);
    void unregister_id(unsigned id);
    bool is_registered(unsigned id) const;
    // The registered kind of id; none when it is not registered.
    std::optional<MSG_POST_TYPE> get_type(unsigned id) const;
    // Number of ids registered now.
    size_t registered_count() const;

    bool is_suppressed(unsigned id) const;
    void set_suppressed(unsigned id, bool suppressed);

private:
    MSG_INDEX();
    struct ENTRY
    {
        MSG_POST_TYPE type;
        int registrations;
    };
    mutable std::mutex m_lock;
    std::map<unsigned, ENTRY> m_ids;
    mutable std::map<unsigned, bool> m_suppressed;
    mutable bool m_suppression_loaded = false;
    void load_suppression_locked() const;
};

class MSG_ID_REGISTRAR
{
public:
    // Registers count ids with the kinds of the parallel array.
    MSG_ID_REGISTRAR(const unsigned *ids, const MSG_POST_TYPE *types, int count);
    // Withdraws the registration.
    ~MSG_ID_REGISTRAR();
    MSG_ID_REGISTRAR(const MSG_ID_REGISTRAR &) = delete;
    MSG_ID_REGISTRAR &operator=(const MSG_ID_REGISTRAR &) = delete;

private:
    const unsigned *m_ids;
    int m_count;
};
