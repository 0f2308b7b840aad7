#include "common/numeric.hpp"
