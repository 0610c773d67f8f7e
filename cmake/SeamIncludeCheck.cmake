# Fails when the daemon's or the pane's own code includes anything but the seam's headers, its own
# files and the C++ standard library. Include paths alone cannot keep a backend header out: an
# absolute path, a relative climb or a system header (<X11/Xlib.h>, <glib.h>) would still compile.
#
#   cmake -DSOURCE_DIR=<project root> -P cmake/SeamIncludeCheck.cmake

cmake_minimum_required(VERSION 3.25)

set(seam_dir "${SOURCE_DIR}/platform/include")
set(own_dirs "${SOURCE_DIR}/Tandrel" "${SOURCE_DIR}/Tandrel_Preference_Pane")

# C++20's standard headers, and the C library as C++ offers it.
set(standard_headers
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
  condition_variable coroutine deque exception execution expected filesystem format forward_list
  fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
  limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
  random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
  sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
  tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
  vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype)

set(violations "")
foreach(dir IN LISTS own_dirs)
  file(GLOB_RECURSE sources "${dir}/*.h" "${dir}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        string(APPEND violations "\n  ${source}: unreadable include: ${line}")
        continue()
      endif()
      set(header "${CMAKE_MATCH_2}")
      set(allowed FALSE)
      if(NOT header MATCHES "\\.\\." AND NOT IS_ABSOLUTE "${header}")
        if(header IN_LIST standard_headers OR EXISTS "${seam_dir}/${header}")
          set(allowed TRUE)
        else()
          foreach(own IN LISTS own_dirs)
            if(EXISTS "${own}/${header}")
              set(allowed TRUE)
            endif()
          endforeach()
        endif()
      endif()
      if(NOT allowed)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND violations "\n  ${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "The daemon and the pane may include only the seam (platform/include), "
                      "their own files and the C++ standard library:${violations}")
endif()
