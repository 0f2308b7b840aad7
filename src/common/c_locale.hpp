#pragma once
// Numbers in the C form on the calling thread for as long as the object lives: the toolkit formats and
// reads typed numbers through the C library, whose decimal separator follows the process locale, which a
// host may have set to a comma. The other categories stay as the process has them.

#include <locale.h>

namespace qlr {

class ScopedCNumericLocale {
 public:
  ScopedCNumericLocale() noexcept;
  ~ScopedCNumericLocale();
  ScopedCNumericLocale(const ScopedCNumericLocale&) = delete;
  ScopedCNumericLocale& operator=(const ScopedCNumericLocale&) = delete;

 private:
  locale_t own_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace qlr
