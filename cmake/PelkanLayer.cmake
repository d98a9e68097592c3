# Layers as targets, so that the build refuses an include the layering does not allow.
#
# pelkan_layer(<target> FOLDERS <folder>... [BACKEND <folder>...] [SOURCES <file>...] [LINKS <target>...])
#
# Makes <target>, a static library, from one layer of the tree.
#   FOLDERS  the folders the layer owns, relative to the project root ("platform", "ui/qt"). Their *.cpp files
#            (not those of folders below them) are its sources unless SOURCES names them, and their *.h files
#            are what its users may include.
#   BACKEND  the folders of the layer that hold what one kind of system needs ("platform/posix"): compiled
#            into <target> like the others, but their headers are seen only by the layer's own sources and by
#            whoever links <target>_backend (the backend's tests, a program that only runs on that system).
#            The backend may use the backends of the layers it links.
#   SOURCES  the sources, when not all of the folders' files belong to the library (a folder that also holds
#            a program's main.cpp); relative to the folder of the calling CMakeLists.txt.
#   LINKS    what this layer may use; linked publicly, so a user of <target> may use it too.
#
# A layer does not export the project root as its include directory but a folder of the build tree
# (build/.../layers/<target>) that mirrors exactly the headers of its FOLDERS, each as a one-line forwarding
# header ("platform/Clock.h" includes the source's platform/Clock.h by its full path). A header of a folder
# the target does not link is therefore not found, nor is one of a folder below an exposed one
# ("platform/posix/..." for a user of pelkan_platform); a wrong include fails to compile, and tests/layering
# proves it. Forwarding headers rather than links: they need no privilege on any system, and compiler
# messages name the real file.
function(pelkan_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FOLDERS;BACKEND;SOURCES;LINKS")
    if(NOT LAYER_FOLDERS)
        message(FATAL_ERROR "pelkan_layer(${target}): FOLDERS is required")
    endif()

    set(sources ${LAYER_SOURCES})
    if(NOT LAYER_SOURCES)
        foreach(folder IN LISTS LAYER_FOLDERS LAYER_BACKEND)
            file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
            list(APPEND sources ${found})
        endforeach()
    endif()

    set(includeDir ${PROJECT_BINARY_DIR}/layers/${target})
    pelkan_forward_headers(${includeDir} ${LAYER_FOLDERS})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${includeDir})
    target_link_libraries(${target} PUBLIC ${LAYER_LINKS} PRIVATE pelkan_warnings)

    if(LAYER_BACKEND)
        set(linkedBackends)
        foreach(linked IN LISTS LAYER_LINKS)
            if(TARGET ${linked}_backend)
                list(APPEND linkedBackends ${linked}_backend)
            endif()
        endforeach()
        set(backendDir ${PROJECT_BINARY_DIR}/layers/${target}_backend)
        pelkan_forward_headers(${backendDir} ${LAYER_BACKEND})
        target_include_directories(${target} PRIVATE ${backendDir})
        target_link_libraries(${target} PRIVATE ${linkedBackends})
        add_library(${target}_backend INTERFACE)
        target_include_directories(${target}_backend INTERFACE ${backendDir})
        target_link_libraries(${target}_backend INTERFACE ${target} ${linkedBackends})
    endif()
endfunction()

# Fills <dir> with one forwarding header per *.h of each folder, at the same relative path, and removes those
# whose header has gone. A forwarding header is rewritten only when its text changes, so configuring again
# does not rebuild what includes it.
function(pelkan_forward_headers dir)
    # A build tree made when layers were links to the source folders: writing through one of those would
    # overwrite the sources.
    file(GLOB links ${dir}/*)
    foreach(link IN LISTS links)
        if(IS_SYMLINK ${link})
            file(REMOVE ${link})
        endif()
    endforeach()

    set(wanted)
    foreach(folder IN LISTS ARGN)
        file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
        foreach(header IN LISTS headers)
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
            file(CONFIGURE OUTPUT ${dir}/${relative}
                 CONTENT "// Made by cmake/PelkanLayer.cmake: the layer exposes this header.\n#include \"${header}\"\n")
            list(APPEND wanted ${dir}/${relative})
        endforeach()
    endforeach()
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${dir}/*)
    foreach(file IN LISTS present)
        if(NOT file IN_LIST wanted)
            file(REMOVE ${file})
        endif()
    endforeach()
    file(MAKE_DIRECTORY ${dir})
endfunction()
