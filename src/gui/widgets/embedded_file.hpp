#pragma once
// Links a file into the program as it is: QLR_EMBED_FILE(symbol, "path") puts the file's bytes in
// read-only data, 16-byte aligned, between the hidden symbols symbol_begin and symbol_end. The path is
// a string literal, read by the assembler at build time. Use it at namespace scope.

#include <cstdint>

// clang-format off
#define QLR_EMBED_FILE(symbol, path)                  \
  asm(".section .rodata\n"                            \
      ".balign 16\n"                                  \
      ".hidden " #symbol "_begin\n"                   \
      ".hidden " #symbol "_end\n"                     \
      #symbol "_begin:\n"                             \
      ".incbin \"" path "\"\n"                        \
      #symbol "_end:\n"                               \
      ".previous\n");                                 \
  extern "C" const std::uint8_t symbol##_begin[];     \
  extern "C" const std::uint8_t symbol##_end[];
// clang-format on
