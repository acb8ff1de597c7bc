// quirn_app: the host program. See host_main.cpp.
#include "host_main.h"

int main(int argc, char** argv) {
    return quirn::host::hostMain(argc, argv);
}
