# zentrova_module_for(<out-var> <target-name> <prefix>): the module library a bench or fuzz
# target named <prefix><module>... exercises, or zentrova_core when none matches. Longest
# module names are tried first (video_core before video).
function(zentrova_module_for out name prefix)
    set(lib zentrova_core)
    foreach(module video_core video audio mux verify disc avi app decode)
        if(name MATCHES "^${prefix}${module}" AND TARGET zentrova_${module})
            set(lib zentrova_${module})
            break()
        endif()
    endforeach()
    set(${out} ${lib} PARENT_SCOPE)
endfunction()
