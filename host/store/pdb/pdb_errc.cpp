// Error category of the persistence layer.
#include "host/store/pdb/pdb_errc.h"

namespace {

// Ties VELMORA_ERRC to the standard error codes: make_error_code pairs an enum value with the one
// category object, message turns the number back into text, and pdb_is_pdb_error tests both parts.
class VELMORA_CATEGORY final : public std::error_category
{
public:
    const char *name() const noexcept override { return "velmora"; }
    std::string message(int code) const override
    {
        switch (static_cast<VELMORA_ERRC>(code)) {
        case VELMORA_ERRC::OK: return "success";
        case VELMORA_ERRC::PDB_ERRC: return "persistence error";
        case VELMORA_ERRC::PDB_INVALID_PATH_ERRC: return "archive file not found";
        case VELMORA_ERRC::PDB_IO_ERRC: return "archive file could not be read or written";
        case VELMORA_ERRC::PDB_TRUNCATED_ERRC: return "archive file is truncated";
        case VELMORA_ERRC::PDB_CORRUPT_ERRC: return "archive file is corrupt";
        case VELMORA_ERRC::PDB_VERSION_ERRC: return "archive format version mismatch";
        case VELMORA_ERRC::PDB_TYPE_ERRC: return "archive holds an object of another class";
        }
        return "unknown error";
    }
};

} // namespace

const std::error_category &velmora_category()
{
    // Error categories compare equal by address, so every code must refer to this single object.
    static const VELMORA_CATEGORY category;
    return category;
}

std::error_code make_error_code(VELMORA_ERRC e) { return {static_cast<int>(e), velmora_category()}; }

bool pdb_is_pdb_error(const std::error_code &code)
{
    // The number alone proves nothing, since another category may also use 102; with this
    // category, 100 to 106 pass and OK (0) does not.
    return code.category() == velmora_category() && code.value() >= static_cast<int>(VELMORA_ERRC::PDB_ERRC) &&
           code.value() <= static_cast<int>(VELMORA_ERRC::PDB_ERRC_LAST);
}
