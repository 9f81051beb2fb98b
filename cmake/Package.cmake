# Makes the release zip from the built programs, byte for byte the same on every build of the
# same sources: fixed file times and modes, no extra fields, files in a fixed order.
#   cmake -DZIP=<zip> -DOUT=<file.zip> -DSTAGE=<folder> -DFILES=<a|b|...> -DEPOCH=<seconds> -P Package.cmake
# (FILES is split at "|": a ";" does not survive the build tool's command line.)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" FILES "${FILES}")
string(REGEX REPLACE "\\.zip$" "" top "${OUT}")
get_filename_component(top ${top} NAME)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${top})
set(sums "")
set(entries "")
foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  file(COPY_FILE ${path} ${STAGE}/${top}/${name})
  file(SHA256 ${path} hash)
  string(APPEND sums "${hash}  ${name}\n")
  list(APPEND entries ${top}/${name})
endforeach()
# The format sha256sum -c reads.
file(WRITE ${STAGE}/${top}/SHA256SUMS "${sums}")
list(APPEND entries ${top}/SHA256SUMS)

foreach(entry ${entries})
  # zip keeps the Unix mode, which the umask would otherwise decide.
  if(entry MATCHES "\\.exe$")
    file(CHMOD ${STAGE}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${STAGE}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND touch -d @${EPOCH} ${STAGE}/${entry} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE ${OUT})
# -X: no uid/gid or extra time fields; -D: no folder entries. zip stores local time: UTC here.
set(ENV{TZ} UTC)
execute_process(COMMAND ${ZIP} -X -D -q ${OUT} ${entries} WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND touch -d @${EPOCH} ${OUT})
message(STATUS "Package: ${OUT}")
