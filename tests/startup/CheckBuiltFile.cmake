# Reads facts back from a built Quillmark.exe with the cross binutils and fails on any mismatch.
#   -DCHECK=version -DEXE=... -DWINDRES=...   the version record, manifest and icon
#   -DCHECK=pe -DEXE=... -DOBJDUMP=... -DFORMAT=pei-i386|pei-x86-64 -DMAGIC=PE32|PE32+
#                                            file format, GUI subsystem, only system DLLs imported
#   -DCHECK=hardening -DEXE=... -DOBJDUMP=... -DWINDRES=... -DBITS=32|64 -DLAA=ON|OFF
#                                            address-space and loader flags, subsystem version,
#                                            no link time, asInvoker manifest, only system DLLs
cmake_minimum_required(VERSION 3.25)
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# The resources of EXE as a resource script, in Out; empty, and a failure noted, if it has none.
macro(read_resources Out)
  execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc OUTPUT_VARIABLE ${Out} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${WINDRES} could not read the resources: ${err}")
    set(${Out} "")
  endif()
endmacro()

# The process's own manifest (ID 1) from a resource script, its quotes undoubled; empty if none.
function(manifest_of Out Rc)
  set(text "")
  string(FIND "${Rc}" "\n1 24 /* RT_MANIFEST */" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${Rc}" ${at} -1 text)
    string(REPLACE "\"\"" "\"" text "${text}")
  endif()
  set(${Out} "${text}" PARENT_SCOPE)
endfunction()

# The headers and imports as objdump -p prints them, in Out.
function(read_headers Out)
  execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE pe RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}: ${err}")
  endif()
  set(${Out} "${pe}" PARENT_SCOPE)
endfunction()

# Fails for every imported DLL that is not part of every Windows installation. Anything else
# (libgcc_s_*, libstdc++-6, libwinpthread-1, libssp-0, or any DLL of our own) would have to be
# shipped beside the program, where it could also be swapped.
macro(check_system_imports Pe)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${Pe}")
  if(NOT imports)
    fail("no imports found: the objdump output changed?")
  endif()
  set(system advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32
      uxtheme version)
  foreach(entry ${imports})
    string(REGEX REPLACE "^DLL Name: (.*)\\.[dD][lL][lL]$" "\\1" dll "${entry}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system)
      fail("imports a DLL that is not part of Windows: ${entry}")
    endif()
  endforeach()
endmacro()

if(CHECK STREQUAL "version")
  read_resources(rc)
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
  manifest_of(manifestText "${rc}")
  if(NOT manifestText)
    fail("no manifest with ID 1")
  else()
    foreach(pattern
        "requestedExecutionLevel level=\"asInvoker\""
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
        ">PerMonitorV2"
        "<longPathAware [^>]*>true</longPathAware>"
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")
      if(NOT manifestText MATCHES "${pattern}")
        fail("manifest lacks: ${pattern}")
      endif()
    endforeach()
  endif()
  if(NOT rc MATCHES "\n1 14 /\\* RT_GROUP_ICON \\*/")
    fail("no icon group with ID 1")
  endif()
elseif(CHECK STREQUAL "pe")
  read_headers(pe)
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
  check_system_imports("${pe}")
elseif(CHECK STREQUAL "hardening")
  read_headers(pe)
  # DllCharacteristics: ASLR, DEP, no terminal-server shims; on 64-bit, ASLR over the whole
  # address space. objdump prints the value, then one flag name per line.
  if(NOT pe MATCHES "\nDllCharacteristics[\t ]+([0-9a-fA-F]+)\n")
    fail("no DllCharacteristics found: the objdump output changed?")
  else()
    math(EXPR dll "0x${CMAKE_MATCH_1}")
    set(wanted "DYNAMIC_BASE=0x40" "NX_COMPAT=0x100" "TERMINAL_SERVICE_AWARE=0x8000")
    if(BITS EQUAL 64)
      list(APPEND wanted "HIGH_ENTROPY_VA=0x20")
    endif()
    foreach(flag ${wanted})
      string(REPLACE "=" ";" flag "${flag}")
      list(GET flag 0 name)
      list(GET flag 1 bit)
      math(EXPR on "${dll} & ${bit}")
      if(on EQUAL 0)
        fail("DllCharacteristics 0x${CMAKE_MATCH_1} lacks ${name}")
      endif()
    endforeach()
  endif()
  if(NOT pe MATCHES "\nMajorSubsystemVersion[\t ]+6\n" OR NOT pe MATCHES "\nMinorSubsystemVersion[\t ]+0\n")
    fail("subsystem version is not 6.0")
  endif()
  # IMAGE_FILE_LARGE_ADDRESS_AWARE in the file header's Characteristics.
  if(LAA)
    if(NOT pe MATCHES "\nCharacteristics 0x([0-9a-fA-F]+)\n")
      fail("no Characteristics found: the objdump output changed?")
    else()
      math(EXPR laa "0x${CMAKE_MATCH_1} & 0x20")
      if(laa EQUAL 0)
        fail("not large-address aware (Characteristics 0x${CMAKE_MATCH_1})")
      endif()
    endif()
  endif()
  # A link time in the header would make every build of the same sources differ.
  if(NOT pe MATCHES "\nTime/Date[\t ]+Thu Jan  1 00:00:00 1970\n")
    fail("the header carries a link time")
  endif()
  check_system_imports("${pe}")
  read_resources(rc)
  manifest_of(manifest "${rc}")
  if(NOT manifest MATCHES "requestedExecutionLevel level=\"asInvoker\"")
    fail("no manifest asking to run asInvoker")
  endif()
else()
  message(FATAL_ERROR "CHECK must be version or pe")
endif()

if(failures)
  message(FATAL_ERROR "${EXE}:\n${failures}")
endif()
message(STATUS "${EXE}: ${CHECK} checks passed")
