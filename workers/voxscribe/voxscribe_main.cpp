// Voxscribe: the speech worker the program starts for dictation (see voxscribe.h).

#include "workers/voxscribe/voxscribe.h"

int main()
{
    return kv::voxscribe::run();
}
