# One interface target that every target links: warnings and, when asked for, the sanitizers.
add_library(quorvel_standard INTERFACE)
target_compile_options(quorvel_standard INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
if(QUORVEL_WERROR)
  target_compile_options(quorvel_standard INTERFACE -Werror)
endif()
if(QUORVEL_SANITIZE)
  target_compile_options(quorvel_standard INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quorvel_standard INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(QUORVEL_FUZZ)
  # Coverage for libFuzzer in every library, and the sanitizers that turn faults into crashes.
  target_compile_options(quorvel_standard INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quorvel_standard INTERFACE -fsanitize=address,undefined)
endif()
