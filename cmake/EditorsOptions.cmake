# Warnings, hardening and sanitizers for the project's own targets, as one INTERFACE
# target, editors::options, rather than directory-wide flags: what a target builds with is
# then a usage requirement that shows in its link list, and code from elsewhere built in
# the same tree (a fetched dependency, say) keeps its own flags.
#
# editors_use_options(<dir>) links it into every target defined under <dir>, so a new
# library or test binary cannot be left out by forgetting a line.

add_library(editors_options INTERFACE)
add_library(editors::options ALIAS editors_options)

# _FORTIFY_SOURCE needs the optimizer (glibc warns without it, an error under -Werror), and
# AddressSanitizer checks the same calls better itself.
set(editors_fortify "$<AND:$<NOT:$<CONFIG:Debug>>,$<NOT:$<BOOL:${EDITORS_SANITIZE}>>>")

# g++ and clang++ take the same flags; both build the tree warning-free.
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    target_compile_options(editors_options INTERFACE
        -Wall -Wextra -Wpedantic
        $<$<BOOL:${EDITORS_WERROR}>:-Werror>
        # Debian's hardening of its packages, and the stack clash check of newer releases.
        -Wformat -Werror=format-security
        -fstack-protector-strong -fstack-clash-protection)
    target_compile_definitions(editors_options INTERFACE $<${editors_fortify}:_FORTIFY_SOURCE=2>)
    target_link_options(editors_options INTERFACE LINKER:-z,relro,-z,now)
    if(EDITORS_SANITIZE)
        set(sanitizers -fsanitize=address,undefined)
        target_compile_options(editors_options INTERFACE
            ${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(editors_options INTERFACE ${sanitizers})
    endif()
else()
    message(WARNING "No warning, hardening or sanitizer flags are known for "
                    "${CMAKE_CXX_COMPILER_ID}: the project is built with GCC or Clang")
endif()

# Links editors::options into each compiled target defined in <dir> and the folders
# below it. Targets of folders inside the build tree (fetched code) are left alone.
function(editors_use_options dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            target_link_libraries(${target} PRIVATE editors::options)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${sub}" NORMALIZE in_build_tree)
        if(NOT in_build_tree)
            editors_use_options(${sub})
        endif()
    endforeach()
endfunction()
