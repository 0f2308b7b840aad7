/*
 * Gives the calling thread a copy of the process locale with C numerics and later puts its former
 * locale back.
 */
#include "common/c_locale.hpp"

namespace qlr {

ScopedCNumericLocale::ScopedCNumericLocale() noexcept {
  const locale_t base = duplocale(LC_GLOBAL_LOCALE);
  if (base == static_cast<locale_t>(0)) return;
  own_ = newlocale(LC_NUMERIC_MASK, "C", base);
  // newlocale takes over base only when it succeeds, so a failure frees it here.
  if (own_ == static_cast<locale_t>(0)) {
    freelocale(base);
    return;
  }
  previous_ = uselocale(own_);
}

ScopedCNumericLocale::~ScopedCNumericLocale() {
  if (own_ == static_cast<locale_t>(0)) return;
  uselocale(previous_);
  freelocale(own_);
}

}  // namespace qlr
