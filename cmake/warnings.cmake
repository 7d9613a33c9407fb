# Project-wide warning set, applied through the zentrova_warnings interface target.
add_library(zentrova_warnings INTERFACE)
target_compile_options(zentrova_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wcast-align -Wno-missing-field-initializers)
if(ZENTROVA_WERROR)
    target_compile_options(zentrova_warnings INTERFACE -Werror)
endif()
# GCC 12 at -O3 reports overlaps inside std::string's own copies that cannot happen (its
# -Wrestrict false positive); a Release build must not fail on them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(zentrova_warnings INTERFACE -Wno-restrict)
endif()
