# Sanitizer builds apply to every target of the build folder.
if(ZENTROVA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ZENTROVA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT ZENTROVA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZENTROVA_SANITIZE must be empty, address or thread")
endif()
