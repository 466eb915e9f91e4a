# Warnings are errors for every target of ours, in every configuration, the cross build included.
function(quellmark_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wformat=2
    -Wnon-virtual-dtor -Wold-style-cast -Werror)
endfunction()
