# PostgreSQL's client library for the Windows build, which has no system libpq to link: scripts/libpq-windows
# cross-builds it from Debian's postgresql-15 source (pinned, checked by SHA-256) into the build folder, once;
# configuring again finds its stamp and does nothing. Linked statically, as the rest of the Windows build is.
# It has no OpenSSL: the records server is reached without TLS there (records::LineServerTls says so at run
# time, and the host's --check-setup and --help with it).
set(PELKAN_LIBPQ_DIR ${PROJECT_BINARY_DIR}/libpq)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/libpq-windows ${PELKAN_LIBPQ_DIR}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "PostgreSQL's client library could not be built for Windows (scripts/libpq-windows): "
                        "see above")
endif()

add_library(pelkan_libpq STATIC IMPORTED GLOBAL)
# What libpq itself calls of Windows: Winsock, the security support provider (SSPI), the user's folders
# (SHGetFolderPath) and the cryptographic provider behind its random numbers.
set_target_properties(pelkan_libpq PROPERTIES
    IMPORTED_LOCATION ${PELKAN_LIBPQ_DIR}/lib/libpq.a
    INTERFACE_INCLUDE_DIRECTORIES ${PELKAN_LIBPQ_DIR}/include
    INTERFACE_LINK_LIBRARIES "ws2_32;secur32;shell32;advapi32")
