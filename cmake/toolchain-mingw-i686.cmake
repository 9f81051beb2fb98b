# Cross build for i686 Windows, the deliverable; test programs run under Wine's 32-bit loader, in the
# same prefix as the x86_64 build's.
set(QM_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run32)
