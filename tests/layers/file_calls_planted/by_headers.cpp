// Calls that stand in headers of every ending, compiled into this object.
#include "planted.hh"
#include "planted.hxx"
#include "planted.inl"
#include "planted.ipp"
#include "planted.tcc"

namespace planted {

int use_the_headers(const char* a, const char* b) {
    const bool gone = planted_tcc_remove(std::filesystem::path(a));
    return planted_inl_make(a) + planted_ipp_link(a, b) + planted_hh_mode(a) +
           (planted_hxx_list(a) != nullptr ? 1 : 0) + (gone ? 1 : 0);
}

}  // namespace planted
