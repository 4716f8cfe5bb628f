# Sourced by the sanitizer scripts. configure_sanitized DIR "FLAGS" [OPT]: configures a build directory of
# its own, optimised at OPT (default -O2) with line tables, with FLAGS given to the compiler and every
# linker, and the core and processor tests registered with CTest one process per suite.
configure_sanitized() {
    local dir="$1" flags="$2" opt="${3:--O2}"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
        -DTOLVO_TEST_PROCESS_PER_SUITE=ON
}
