#pragma once
// Everything of the JSON layer: value tree, writers, text reader and record declarations.

#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
