# SQLite for a build with no system SQLite to link (Windows): the amalgamation that scripts/sqlite-amalgamation
# fetches (pinned, checked by SHA-256) into the build folder, compiled once into the static library
# pelkan_sqlite3. The script does nothing when the files are already there, so configuring again neither
# downloads nor touches them, and the build compiles them only once per build folder.
set(PELKAN_SQLITE_DIR ${PROJECT_BINARY_DIR}/sqlite)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/sqlite-amalgamation ${PELKAN_SQLITE_DIR}
                RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The SQLite amalgamation could not be had (scripts/sqlite-amalgamation): see above")
endif()

add_library(pelkan_sqlite3 STATIC ${PELKAN_SQLITE_DIR}/sqlite3.c)
target_include_directories(pelkan_sqlite3 SYSTEM PUBLIC ${PELKAN_SQLITE_DIR})
# SQLite's own defaults but two: SQLITE_THREADSAFE=1 (serialized, the default, said outright: the window and
# its worker thread each have connections) and SQLITE_OMIT_LOAD_EXTENSION (the store never loads code from a
# file). No debug information for it: it would double the compile time for a library we never step into.
target_compile_definitions(pelkan_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION=1)
target_compile_options(pelkan_sqlite3 PRIVATE -g0)
