# Reads facts back from a built Quillmark.exe with the cross binutils and fails on any mismatch.
#   -DCHECK=version -DEXE=... -DWINDRES=...   the version record, manifest and icon
#   -DCHECK=pe -DEXE=... -DOBJDUMP=... -DFORMAT=pei-i386|pei-x86-64 -DMAGIC=PE32|PE32+
#                                            file format, GUI subsystem, only system DLLs imported
cmake_minimum_required(VERSION 3.25)
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

if(CHECK STREQUAL "version")
  execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${WINDRES} could not read ${EXE}: ${err}")
  endif()
  foreach(line
      "FILEVERSION 1, 1, 0, 3"
      "PRODUCTVERSION 1, 1, 0, 3"
      "FILETYPE 0x1")
    string(FIND "${rc}" "\n ${line}\n" at)
    if(at EQUAL -1)
      fail("version record lacks: ${line}")
    endif()
  endforeach()
  # Exactly these string entries, with exactly these values.
  string(REGEX MATCHALL "VALUE \"[A-Za-z]+\", \"[^\"]*\"" values "${rc}")
  list(SORT values)
  set(expected
    "VALUE \"FileDescription\", \"CRC32 Calculator\""
    "VALUE \"FileVersion\", \"1.1.0.3\""
    "VALUE \"InternalName\", \"Quillmark\""
    "VALUE \"OriginalFilename\", \"Quillmark.exe\""
    "VALUE \"ProductName\", \"Quillmark\""
    "VALUE \"ProductVersion\", \"1.1\"")
  if(NOT values STREQUAL expected)
    string(REPLACE ";" "\n    " got "${values}")
    fail("string entries differ; found:\n    ${got}")
  endif()
  # The manifest: the process's own (ID 1), with each setting the program relies on.
  string(FIND "${rc}" "\n1 24 /* RT_MANIFEST */" manifest)
  if(manifest EQUAL -1)
    fail("no manifest with ID 1")
  else()
    string(SUBSTRING "${rc}" ${manifest} -1 manifestText)
    string(REPLACE "\"\"" "\"" manifestText "${manifestText}")
    foreach(pattern
        "requestedExecutionLevel level=\"asInvoker\""
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
        ">PerMonitorV2"
        "<longPathAware [^>]*>true</longPathAware>")
      if(NOT manifestText MATCHES "${pattern}")
        fail("manifest lacks: ${pattern}")
      endif()
    endforeach()
  endif()
  if(NOT rc MATCHES "\n1 14 /\\* RT_GROUP_ICON \\*/")
    fail("no icon group with ID 1")
  endif()
elseif(CHECK STREQUAL "pe")
  execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE pe RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}: ${err}")
  endif()
  if(NOT pe MATCHES "file format ${FORMAT}\n")
    fail("file format is not ${FORMAT}")
  endif()
  string(REPLACE "+" "\\+" magicPattern "${MAGIC}")
  if(NOT pe MATCHES "\nMagic[\t ]+[0-9a-f]+[\t ]+\\(${magicPattern}\\)")
    fail("optional header is not ${MAGIC}")
  endif()
  if(NOT pe MATCHES "\nSubsystem[\t ]+00000002[\t ]+\\(Windows GUI\\)")
    fail("subsystem is not Windows GUI")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${pe}")
  if(NOT imports)
    fail("no imports found: the objdump output changed?")
  endif()
  # DLLs every Windows installation has. Anything else (libgcc_s_*, libstdc++-6, libwinpthread-1,
  # or any DLL of our own) would have to be shipped beside the program.
  set(system advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32
      uxtheme version)
  foreach(entry ${imports})
    string(REGEX REPLACE "^DLL Name: (.*)\\.[dD][lL][lL]$" "\\1" dll "${entry}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system)
      fail("imports a DLL that is not part of Windows: ${entry}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "CHECK must be version or pe")
endif()

if(failures)
  message(FATAL_ERROR "${EXE}:\n${failures}")
endif()
message(STATUS "${EXE}: ${CHECK} checks passed")
