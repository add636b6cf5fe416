add_library(kvt_warnings INTERFACE)
target_compile_options(kvt_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
