# One warning set for every target of the project; third-party code does not get it.
function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion)
endfunction()
