# Loaded by project() after CMake's own compiler and platform defaults, so these replace them.
# Setting the *_INIT values before project() is not enough: CMake appends its "-O2 -g -DNDEBUG"
# to them, and the later -g wins.
#
# Line tables and function names, not full variable info: enough for backtraces and stepping
# through lines, at about two thirds of the compile time of -g and a fraction of the disk
# (configure with -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" for a full debugging build).
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
