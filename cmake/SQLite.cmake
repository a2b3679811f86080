# SQLite, compiled into the application from the amalgamation that
# scripts/setup.sh unpacks (third_party/sqlite/sqlite.pin says which), and
# SQLiteCpp's static library from Debian linked against it. The system
# libsqlite3 is never linked: Debian 12's 3.40 has the write-ahead-log reset
# race (mended in 3.51.3), and the store checkpoints and restarts its log
# beside other connections' commits all the time.

set(CORVENAL_SQLITE_PIN ${CMAKE_SOURCE_DIR}/third_party/sqlite/sqlite.pin)
file(STRINGS ${CORVENAL_SQLITE_PIN} pin_lines REGEX "^[A-Z0-9_]+=")
foreach(line ${pin_lines})
  string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${line}")
  set(CORVENAL_PIN_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(CORVENAL_SQLITE_DIR ${CMAKE_SOURCE_DIR}/third_party/sqlite/src)
set(sqlite_missing_hint
    "Run 'bash scripts/setup.sh' as root to fetch SQLite ${CORVENAL_PIN_SQLITE_VERSION} (${CORVENAL_PIN_SQLITE_PACKAGE}) into third_party/sqlite/src.")
foreach(pair "sqlite3.c;SQLITE_C_SHA256" "sqlite3.h;SQLITE_H_SHA256")
  list(GET pair 0 file)
  list(GET pair 1 key)
  if(NOT EXISTS ${CORVENAL_SQLITE_DIR}/${file})
    message(FATAL_ERROR "SQLite's ${file} is missing. ${sqlite_missing_hint}")
  endif()
  file(SHA256 ${CORVENAL_SQLITE_DIR}/${file} sum)
  if(NOT sum STREQUAL CORVENAL_PIN_${key})
    message(FATAL_ERROR "third_party/sqlite/src/${file} is not the pinned one. ${sqlite_missing_hint}")
  endif()
endforeach()
# Reconfigure when the pin or the unpacked files change.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVENAL_SQLITE_PIN}
             ${CORVENAL_SQLITE_DIR}/sqlite3.c ${CORVENAL_SQLITE_DIR}/sqlite3.h)

enable_language(C)
add_library(corvenal_sqlite3 STATIC ${CORVENAL_SQLITE_DIR}/sqlite3.c)
# Ahead of /usr/include, so no file of ours or of SQLiteCpp's sees the system header.
target_include_directories(corvenal_sqlite3 BEFORE PUBLIC ${CORVENAL_SQLITE_DIR})
target_compile_definitions(corvenal_sqlite3
  PRIVATE
    # Serialized: a store connection is opened on one thread and used on
    # another (a deletion's parts, the folding thread), as with Debian's build.
    SQLITE_THREADSAFE=1
    # Deleted chat history is overwritten in the file, not left in free pages,
    # as the store has always done.
    SQLITE_SECURE_DELETE
    # What SQLiteCpp and the store's schema checks call.
    SQLITE_ENABLE_COLUMN_METADATA
    SQLITE_LIKE_DOESNT_MATCH_BLOBS
    # Nothing here reads SQLite's memory statistics, shares a cache between
    # connections, or calls a deprecated interface.
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_OMIT_SHARED_CACHE
    SQLITE_OMIT_DEPRECATED
    # What configure would find on Debian 12. Without HAVE_USLEEP a busy
    # connection's waits round up to whole seconds.
    HAVE_USLEEP=1
    HAVE_FDATASYNC=1
    HAVE_LOCALTIME_R=1
    HAVE_GMTIME_R=1
    HAVE_POSIX_FALLOCATE=1
    HAVE_MALLOC_H=1
    HAVE_MALLOC_USABLE_SIZE=1
    HAVE_ISNAN=1
    HAVE_STRCHRNUL=1
  INTERFACE
    SQLITE_ENABLE_COLUMN_METADATA)
# Optimised in every build type: a debug build of the store's tests spends
# most of its time inside SQLite.
target_compile_options(corvenal_sqlite3 PRIVATE -O2 -w)
# SQLite is tested by its authors under the sanitizers; ours check our code,
# and a report from inside SQLite's own code would end every test with it.
if(CORVENAL_SANITIZE)
  target_compile_options(corvenal_sqlite3 PRIVATE -fno-sanitize=all)
endif()
set_target_properties(corvenal_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(corvenal_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
target_compile_definitions(corvenal_sqlite3 INTERFACE
  "CORVENAL_SQLITE_PINNED_SOURCE_ID=\"${CORVENAL_PIN_SQLITE_SOURCE_ID}\"")

# Debian's SQLiteCpp package config pulls in the system libsqlite3; its static
# library and headers are taken on their own instead.
find_library(CORVENAL_SQLITECPP_LIBRARY NAMES libSQLiteCpp.a SQLiteCpp REQUIRED)
find_path(CORVENAL_SQLITECPP_INCLUDE SQLiteCpp/Database.h REQUIRED)
add_library(SQLiteCpp STATIC IMPORTED GLOBAL)
set_target_properties(SQLiteCpp PROPERTIES
  IMPORTED_LOCATION ${CORVENAL_SQLITECPP_LIBRARY}
  INTERFACE_LINK_LIBRARIES corvenal_sqlite3)
if(NOT CORVENAL_SQLITECPP_INCLUDE STREQUAL "/usr/include")
  set_target_properties(SQLiteCpp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CORVENAL_SQLITECPP_INCLUDE})
endif()
