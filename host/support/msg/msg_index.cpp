/*
 * Keeps two independent tables under one mutex: how often each message id is registered and with
 * which kind, and which ids are suppressed. Registrars add their ids when built and withdraw them
 * when destroyed. Suppression can be set or asked for ids that are not registered. The splitter
 * for list-valued INI keys is here too and feeds the suppression list.
 */
#include "host/support/msg/msg_index.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/support/cfg/cfg.h"

MSG_INDEX &MSG_INDEX::get_default_index()
{
    static MSG_INDEX s_index; // built on first use, also during static initialisation
    return s_index;
}

std::vector<std::string> msg_ini_list(const char *key)
{
    std::string list = cfg_get_value(key);
    for (char &c : list)
        if (c == ',' || c == ';')
            c = ' ';
    std::istringstream in(list);
    std::vector<std::string> entries;
    std::string entry;
    // Extraction skips runs of blanks, so no entry is ever empty; load_suppression_locked relies
    // on this when it reads token[0].
    while (in >> entry)
        entries.push_back(entry);
    return entries;
}

MSG_INDEX::MSG_INDEX() = default;

// Read at the first suppression query rather than at construction: libraries register their
// ids during static initialisation, before the process may have set its INI values.
void MSG_INDEX::load_suppression_locked() const
{
    if (m_suppression_loaded)
        return;
    // Set before the work, so the list is read once and its warnings are printed once.
    m_suppression_loaded = true;
    // Ids the user suppressed in the INI: decimal numbers separated by commas or blanks.
    for (const std::string &token : msg_ini_list(MSG_INI_SUPPRESS)) {
        char *end = nullptr;
        errno = 0;
        unsigned long id = std::strtoul(token.c_str(), &end, 10);
        // The digit test refuses "-1", which strtoul would accept and wrap to a large number. The
        // upper limit keeps the cast from turning 4294967297 into 1.
        if (std::isdigit(static_cast<unsigned char>(token[0])) && errno == 0 && *end == '\0' && id <= 0xffffffffUL)
            m_suppressed[static_cast<unsigned>(id)] = true;
        else
            std::fprintf(stderr, "Warning: INI %s: '%s' is not a message id (ignored)\n", MSG_INI_SUPPRESS, token.c_str());
    }
}

void MSG_INDEX::register_id(unsigned id, MSG_POST_TYPE type)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A new entry starts at 0 so that the increment below serves new and known ids alike. The
    // latest registration decides the kind.
    auto [it, inserted] = m_ids.try_emplace(id, ENTRY{type, 0});
    it->second.type = type;
    ++it->second.registrations;
}

void MSG_INDEX::unregister_id(unsigned id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_ids.find(id);
    // An id registered twice survives the first withdrawal; withdrawing an unknown id does
    // nothing.
    if (it != m_ids.end() && --it->second.registrations <= 0)
        m_ids.erase(it);
}

bool MSG_INDEX::is_registered(unsigned id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ids.count(id) != 0;
}

std::optional<MSG_POST_TYPE> MSG_INDEX::get_type(unsigned id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_ids.find(id);
    if (it == m_ids.end())
        return std::nullopt;
    return it->second.type;
}

size_t MSG_INDEX::registered_count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ids.size();
}

bool MSG_INDEX::is_suppressed(unsigned id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    load_suppression_locked();
    auto it = m_suppressed.find(id);
    return it != m_suppressed.end() && it->second;
}

void MSG_INDEX::set_suppressed(unsigned id, bool suppressed)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Loading first keeps a later query from reading the INI and overwriting the choice made here.
    load_suppression_locked();
    m_suppressed[id] = suppressed;
}

// Keeps the pointer to ids for the destructor, so that array must outlive the registrar; types is
// read only here.
MSG_ID_REGISTRAR::MSG_ID_REGISTRAR(const unsigned *ids, const MSG_POST_TYPE *types, int count)
    : m_ids(ids), m_count(count)
{
    // Using the index here completes its construction before that of a static registrar, so at
    // exit it is destroyed after the registrar, whose destructor still needs it.
    MSG_INDEX &index = MSG_INDEX::get_default_index();
    for (int i = 0; i < count; ++i)
        index.register_id(ids[i], types[i]);
}

MSG_ID_REGISTRAR::~MSG_ID_REGISTRAR()
{
    MSG_INDEX &index = MSG_INDEX::get_default_index();
    for (int i = 0; i < m_count; ++i)
        index.unregister_id(m_ids[i]);
}
