# Warnings and sanitizers as INTERFACE targets, so CMAKE_CXX_FLAGS stays the user's.
# No -march=native and no -ffast-math: both change the bits of results (FMA
# contraction, reordered sums, vectorised log/exp) and so every later draw.
add_library(kelvo_warnings INTERFACE)
target_compile_options(kelvo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -ffp-contract=off)
if(KELVO_WERROR)
  target_compile_options(kelvo_warnings INTERFACE -Werror)
endif()

if(KELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
