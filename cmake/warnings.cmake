# Project-wide warning set, applied through the zentrova_warnings interface target.
add_library(zentrova_warnings INTERFACE)
target_compile_options(zentrova_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wcast-align -Wno-missing-field-initializers)
if(ZENTROVA_WERROR)
    target_compile_options(zentrova_warnings INTERFACE -Werror)
endif()
