#pragma once
// Locale-free number text for the sound panels' readouts: the program's own formatter.

#include "common/number_text.hpp"
